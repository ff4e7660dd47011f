#!/usr/bin/python3
"""Checks the window's .ts files: every text translated and sound, none missing from the
sources as they are now, and lrelease compiling them without a warning."""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

# Names, units and format names that stay as they are in every language.
KEPT = ["Tunevert", "Quorvel Software", "Quorvel Soft", "ReplayGain", "LUFS", "LU", "dBTP", "dB",
        "Opus", "FAT", "exFAT", "NTFS", "Hz", "MP3", "PCM", "MPEG-4"]
PLACEHOLDER = re.compile(r"%(?:\d+|n)")
FIELD = re.compile(r"\{\{|\}\}|\{[a-z|:0-9]+\}")
ACCELERATOR = re.compile(r"&(?!&)")


def message_problems(source, translation):
    problems = []
    if sorted(PLACEHOLDER.findall(source)) != sorted(PLACEHOLDER.findall(translation)):
        problems.append("placeholders differ")
    if sorted(FIELD.findall(source)) != sorted(FIELD.findall(translation)):
        problems.append("name template fields differ")
    if len(ACCELERATOR.findall(source)) != len(ACCELERATOR.findall(translation)):
        problems.append("accelerator (&) count differs")
    if source.count("\n") != translation.count("\n"):
        problems.append("line count differs")
    for kept in KEPT:
        pattern = r"(?<![\w-])" + re.escape(kept) + r"(?!\w)"
        if re.search(pattern, source) and not re.search(pattern, translation):
            problems.append("'%s' must stay as it is" % kept)
    if source.rstrip().endswith(":") and not translation.rstrip().endswith(":"):
        problems.append("a label keeps its colon")
    return problems


def check_ts(path):
    """Problems of one .ts file, each a line of text."""
    problems = []
    root = ET.parse(path).getroot()
    language = os.path.basename(path)[len("tunevert_"):-len(".ts")]
    if root.get("language") != language:
        problems.append("%s: language is %r, the name says %r" % (path, root.get("language"), language))
    count = 0
    for context in root.iter("context"):
        name = context.findtext("name")
        for message in context.iter("message"):
            count += 1
            source = message.findtext("source") or ""
            where = "%s: %s: %r" % (os.path.basename(path), name, source[:60])
            translation = message.find("translation")
            if translation is None:
                problems.append(where + ": no translation")
                continue
            if translation.get("type"):
                problems.append(where + ": translation is " + translation.get("type"))
            forms = [f.text or "" for f in translation.iter("numerusform")] or [translation.text or ""]
            for text in forms:
                if not text.strip():
                    problems.append(where + ": empty translation")
                    continue
                problems.extend(where + ": " + p for p in message_problems(source, text))
    if count == 0:
        problems.append(path + ": no messages")
    return problems, count


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--lupdate", required=True)
    parser.add_argument("--lrelease", required=True)
    parser.add_argument("--include", required=True)
    parser.add_argument("--sources", nargs="+", required=True)
    parser.add_argument("--ts", nargs="+", required=True)
    args = parser.parse_args()

    problems = []
    with tempfile.TemporaryDirectory() as work:
        for ts in args.ts:
            found, count = check_ts(ts)
            problems.extend(found)
            # The sources as they are now: a text added or changed since appears unfinished, a
            # text removed disappears.
            fresh = os.path.join(work, os.path.basename(ts))
            shutil.copyfile(ts, fresh)
            run = subprocess.run([args.lupdate, "-locations", "none", "-no-obsolete", "-I",
                                  args.include] + args.sources + ["-ts", fresh],
                                 capture_output=True, text=True)
            if run.returncode != 0:
                problems.append("lupdate failed: " + run.stdout + run.stderr)
                continue
            fresh_found, fresh_count = check_ts(fresh)
            stale = [p.replace(fresh, ts) for p in fresh_found if p not in found]
            if fresh_count != count:
                stale.append("%s: %d texts, the sources have %d" % (ts, count, fresh_count))
            if stale:
                problems.extend(stale)
                problems.append("run the build's update_translations target, then translate")
            qm = os.path.join(work, os.path.basename(ts)[:-3] + ".qm")
            run = subprocess.run([args.lrelease, ts, "-qm", qm], capture_output=True, text=True)
            said = run.stdout + run.stderr
            if run.returncode != 0 or re.search(r"warning|ignored|untranslated", said, re.I):
                problems.append("lrelease on %s: %s" % (ts, said.strip()))
            elif not re.search(r"\(\d+ finished and 0 unfinished\)", said):
                problems.append("lrelease on %s left texts unfinished: %s" % (ts, said.strip()))
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
