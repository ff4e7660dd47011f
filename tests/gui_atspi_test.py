#!/usr/bin/python3
# The running window, read over AT-SPI as a screen reader reads it. Every control is found by
# its role and name (a list by the text it is labelled with) and has a description; the menus
# and the status line are there; a batch started with the Convert button's action is heard on
# the row's status cell until "Done", and its output is what ffprobe calls an MP3 of the
# source's length; File > Exit ends the program. Usage: gui_atspi_test.py WORK_FOLDER, where
# the program runs with WORK_FOLDER/Music/Low Tide.wav listed and WORK_FOLDER/out/ as output.
import json
import os
import subprocess
import sys

import pyatspi
from gi.repository import Atspi, GLib

APP_NAME = "Tunevert"
SOURCE = "Low Tide.wav"
SOURCE_SECONDS = 3.0
# Caps on waiting: the program's start under a sanitizer, and a batch of one short file.
START_CAP_SECONDS = 60
BATCH_CAP_SECONDS = 120

BUTTONS = ["Add files", "Add folder", "Clear list", "Convert", "Select output folder",
           "Open output folder", "Delete selected from list", "Clear file names"]
CHECK_BOXES = ["Keep folder tree", "Carry tags", "Read back outputs", "Portable names",
               "Split disc images by cue sheet", "Mirror into the output folder", "Normalize"]
SPIN_BUTTONS = ["Parallel jobs", "Normalize to, in LUFS"]
EDITS = ["Output folder", "File names", "Copy as is"]
# A list is named by its current choice; its label is what says what it is.
LISTS_LABELLED = ["Convert to:", "Bitrate:", "Existing outputs:", "Max. rate:", "ReplayGain:"]
MENUS = {
    "File": ["Add Folder...", "Open Output Folder", "Show Log", "Notify When a Batch Ends",
             "Exit"],
    "Quorvel Software Menu": ["Donate", "Update", "Quorvel Soft Web Site"],
}
# What a user operates: each needs a name and a description.
CONTROL_ROLES = {pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_SPIN_BUTTON,
                 pyatspi.ROLE_TEXT, pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_PROGRESS_BAR,
                 pyatspi.ROLE_TREE, pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE,
                 pyatspi.ROLE_RADIO_BUTTON, pyatspi.ROLE_SLIDER}

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def wait_until(condition, cap_seconds):
    """Runs the main loop, so events arrive, until condition() holds or the cap passes."""
    loop = GLib.MainLoop()
    result = [condition()]
    if result[0]:
        return True

    def poll():
        result[0] = condition()
        if result[0]:
            loop.quit()
        return not result[0]

    def give_up():
        loop.quit()
        return False

    GLib.timeout_add(100, poll)
    cap = GLib.timeout_add_seconds(cap_seconds, give_up)
    loop.run()
    if result[0]:
        GLib.source_remove(cap)
    return result[0]


def the_application():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == APP_NAME:
            return app
    return None


def descendants(node):
    found = []
    stack = [node]
    while stack:
        current = stack.pop()
        for child in current:
            if child is not None:
                found.append(child)
                stack.append(child)
    return found


def labelled_by(node):
    for relation in node.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            return [relation.getTarget(i).name for i in range(relation.getNTargets())]
    return []


def press(node):
    action = node.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    check("Press" in names, f"{node.name!r} offers no Press action: {names}")
    if "Press" in names:
        action.doAction(names.index("Press"))


def the_window():
    """The program's frame once it is on the bus with its contents, or None after the cap."""
    window = [None]

    def window_is_up():
        app = the_application()
        frames = [] if app is None else [w for w in app if w is not None and
                                         w.getRole() == pyatspi.ROLE_FRAME]
        window[0] = frames[0] if frames else None
        return window[0] is not None and window[0].childCount > 0

    return window[0] if wait_until(window_is_up, START_CAP_SECONDS) else None


def check_window(frame, work):
    nodes = descendants(frame)

    def named(role, name):
        return [n for n in nodes if n.getRole() == role and n.name == name]

    # Controls by role and name.
    for role, names in [(pyatspi.ROLE_PUSH_BUTTON, BUTTONS), (pyatspi.ROLE_CHECK_BOX, CHECK_BOXES),
                        (pyatspi.ROLE_SPIN_BUTTON, SPIN_BUTTONS), (pyatspi.ROLE_TEXT, EDITS),
                        (pyatspi.ROLE_PROGRESS_BAR, ["Batch progress"])]:
        for name in names:
            count = len(named(role, name))
            check(count == 1, f"{count} of {Atspi.role_get_name(role)} named {name!r}, not one")
    lists = [n for n in nodes if n.getRole() == pyatspi.ROLE_COMBO_BOX]
    labels = sorted(label for n in lists for label in labelled_by(n))
    check(len(lists) == len(LISTS_LABELLED) and labels == sorted(LISTS_LABELLED),
          f"{len(lists)} lists, labelled {labels}")

    # Whatever a user can operate says what it is and what it does.
    for node in nodes:
        if node.getRole() in CONTROL_ROLES:
            role = node.getRoleName()
            check(node.name.strip() != "", f"a {role} without a name (described {node.description!r})")
            check(node.description.strip() != "", f"the {role} {node.name!r} has no description")

    # The menus, each item under its menu.
    bar = [n for n in nodes if n.getRole() == pyatspi.ROLE_MENU_BAR]
    check(len(bar) == 1, "one menu bar")
    if bar:
        menus = {m.name: m for m in bar[0] if m is not None}
        check(sorted(menus) == sorted(MENUS), f"the menus are {sorted(menus)}")
        for menu, items in MENUS.items():
            if menu in menus:
                found = [n.name for n in descendants(menus[menu])
                         if n.getRole() in (pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_CHECK_MENU_ITEM)]
                check(found == items, f"the {menu} menu holds {found}")

    # The status line: the text itself, inside the status bar.
    status_bars = [n for n in nodes if n.getRole() == pyatspi.ROLE_STATUS_BAR]
    status_texts = [n for bar in status_bars for n in bar
                    if n is not None and n.getRole() == pyatspi.ROLE_LABEL]
    check(len(status_texts) == 1, "one status text in the status bar")

    # The file list as a table: its columns by their headers, the source's row.
    tables = [n for n in nodes if n.getRole() in (pyatspi.ROLE_TREE, pyatspi.ROLE_TREE_TABLE,
                                                  pyatspi.ROLE_TABLE)
              and n.name == "Files to convert"]
    check(len(tables) == 1, "one table named 'Files to convert'")
    if len(tables) != 1:
        return
    table = tables[0].queryTable()
    columns = [table.getColumnHeader(c).name for c in range(table.nColumns)]
    check(table.nRows == 1, f"the table has {table.nRows} rows")
    if "File" not in columns or "Status" not in columns or table.nRows != 1:
        check(False, f"the table's columns are {columns}")
        return
    check(table.getAccessibleAt(0, columns.index("File")).name == SOURCE,
          "the row names the source")
    status_cell = table.getAccessibleAt(0, columns.index("Status"))
    status_cell_index = status_cell.getIndexInParent()

    # The batch, started as a screen reader user starts it, heard as it goes.
    cell_names, status_names = [], []

    def on_name_change(event):
        source = event.source
        if source.getRole() == pyatspi.ROLE_TABLE_CELL:
            if source.getIndexInParent() == status_cell_index:
                cell_names.append(source.name)
        elif source.getRole() == pyatspi.ROLE_LABEL:
            status_names.append(source.name)

    pyatspi.Registry.registerEventListener(on_name_change, "object:property-change:accessible-name")
    press(named(pyatspi.ROLE_PUSH_BUTTON, "Convert")[0])
    heard_done = wait_until(lambda: cell_names[-1:] == ["Done"] and "Done!" in status_names,
                            BATCH_CAP_SECONDS)
    pyatspi.Registry.deregisterEventListener(on_name_change,
                                             "object:property-change:accessible-name")
    check(heard_done, f"the status cell was heard as {cell_names}, the status text as "
                      f"{status_names}")
    check(any(name.startswith("Converting") for name in cell_names),
          f"no 'Converting' heard before 'Done': {cell_names}")
    check(status_cell.name == "Done", f"the status cell reads {status_cell.name!r}")
    progress = named(pyatspi.ROLE_PROGRESS_BAR, "Batch progress")[0].queryValue()
    check(progress.currentValue == progress.maximumValue,
          f"the progress bar stands at {progress.currentValue} of {progress.maximumValue}")

    output = os.path.join(work, "out", "Low Tide.mp3")
    probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries",
                            "format=format_name,duration", "-of", "json", output],
                           capture_output=True, text=True)
    check(probe.returncode == 0, f"ffprobe cannot read {output}: {probe.stderr.strip()}")
    if probe.returncode == 0:
        probed = json.loads(probe.stdout)["format"]
        check(probed["format_name"] == "mp3", f"the output is {probed['format_name']}")
        check(abs(float(probed["duration"]) - SOURCE_SECONDS) < 0.1,
              f"the output lasts {probed['duration']} s")


def quit_through_menu(frame):
    """File > Exit through the menu item's own action; true once the program left the bus."""
    exits = [n for n in descendants(frame) if n.getRole() == pyatspi.ROLE_MENU_ITEM and
             n.name == "Exit"]
    check(len(exits) == 1, "one Exit menu item")
    if exits:
        press(exits[0])
    return wait_until(lambda: the_application() is None, START_CAP_SECONDS)


def main():
    frame = the_window()
    if frame is None:
        print(f"FAIL: no {APP_NAME} window on the accessibility bus")
        return 1
    try:
        check_window(frame, sys.argv[1])
    except Exception as error:  # a control missing where one is used: still quit
        check(False, f"{type(error).__name__}: {error}")
    check(quit_through_menu(frame), "the program is still on the bus after File > Exit")
    print(f"{len(failures)} failed" if failures else "all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
