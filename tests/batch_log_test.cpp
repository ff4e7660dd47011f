// The batch log: a line for what became of each entry of a real batch, a file per batch kept
// to the newest twenty, and a log that cannot be written never touching the batch.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "AppTestFiles.h"
#include "CliRun.h"
#include "PipelineFakes.h"
#include "app/BatchConverter.h"
#include "app/BatchLog.h"

using namespace tunevert;
using namespace tunevert::testing;
namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

// Names and the head's times are local: the tests pin the zone.
class BatchLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
};

system_clock::time_point At(int Year, unsigned Month, unsigned Day, int Hour, int Minute,
                            int Second) {
  return sys_days{year{Year} / Month / Day} + hours{Hour} + minutes{Minute} + seconds{Second};
}

std::vector<std::string> Lines(const std::string& Path) {
  const std::vector<uint8_t> bytes = ReadAll(Path);
  std::istringstream text(std::string(bytes.begin(), bytes.end()));
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

// The entry lines: those between the head (up to "entries:") and "ended:".
std::vector<std::string> EntryLines(const std::vector<std::string>& Log) {
  std::vector<std::string> entries;
  bool inside = false;
  for (const std::string& line : Log) {
    if (line.starts_with("ended: ")) break;
    if (inside) entries.push_back(line);
    if (line.starts_with("entries: ")) inside = true;
  }
  return entries;
}

std::set<std::string> FileNames(const std::string& Folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(Folder))
    names.insert(entry.path().filename().string());
  return names;
}

void Tone(const std::string& Path, const std::string& Gain) {
  fs::create_directories(fs::path(Path).parent_path());
  int status = -1;
  CommandOutput("sox -n -r 44100 -c 2 -b 16 " + Quoted(Path) + " synth 1 sine 440 gain " + Gain,
                &status);
  ASSERT_EQ(status, 0) << Path;
}

// ffmpeg's integrated loudness of a file (its summary gives one decimal).
double FfmpegLufs(const std::string& Path) {
  const std::string out = CommandOutput("ffmpeg -nostdin -hide_banner -i " + Quoted(Path) +
                                        " -af ebur128 -f null - 2>&1");
  const size_t summary = out.rfind("Integrated loudness:");
  const size_t at = summary == std::string::npos ? summary : out.find("I:", summary);
  return at == std::string::npos ? NAN : std::strtod(out.c_str() + at + 2, nullptr);
}

std::string Between(const std::string& Text, const std::string& Before, const std::string& After) {
  const size_t start = Text.find(Before);
  if (start == std::string::npos) return {};
  const size_t end = Text.find(After, start + Before.size());
  return end == std::string::npos ? std::string()
                                  : Text.substr(start + Before.size(), end - start - Before.size());
}

}  // namespace

TEST_F(BatchLogTest, EachEntryGetsALineSayingWhatBecameOfIt) {
  TempDir dir;
  const std::string in = dir / "in/", out = dir / "out/", logs = dir / "logs/";
  Tone(in + "a.wav", "-12");
  Tone(in + "sub/a.wav", "-24");  // same name: numbered
  Tone(in + "kept.wav", "-12");
  WriteAll(in + "broken.wav", {'n', 'o', 't', ' ', 'a', 'u', 'd', 'i', 'o'});
  // A picture that is no image cannot be scaled down: the output is made, with a tag warning.
  WriteAll(dir / "junk.bin", {'n', 'o', ' ', 'i', 'm', 'a', 'g', 'e'});
  int status = -1;
  CommandOutput("ffmpeg -nostdin -v error -f lavfi -i sine=duration=1 " +
                    Quoted(in + "tagged.flac") + " && metaflac --import-picture-from=" +
                    Quoted("3|image/png||1x1x24/0|" + dir / "junk.bin") + " " +
                    Quoted(in + "tagged.flac"),
                &status);
  ASSERT_EQ(status, 0);
  fs::create_directories(out);
  WriteAll(out + "kept.opus", {'o', 'l', 'd'});

  auto c = MakeComponent<TBatchConverter>(nullptr);
  c->Jobs = 2;
  c->Existing = TExistingOutput::Skip;
  c->ReplayGain = TReplayGain::Track;
  c->Settings.CoverMaxPixels = 100;
  // The front end's own callbacks, set before the log, still run.
  std::map<int, std::string> done, failed, skipped, warnings;
  c->OnEntryDone = [&](int i, const std::string& f) { done[i] = f; };
  c->OnEntryFailed = [&](int i, const std::string& m) { failed[i] = m; };
  c->OnEntrySkipped = [&](int i, const std::string& r) { skipped[i] = r; };
  c->OnEntryWarning = [&](int i, const std::string& w) { warnings[i] = w; };
  const auto log = AttachBatchLog(*c);
  log->Folder = logs;
  log->Clock = [] { return At(2030, 12, 11, 18, 2, 7); };
  std::vector<std::string> logFailures;
  log->OnFailed = [&](const std::string& m) { logFailures.push_back(m); };

  const std::vector<std::string> files = {in + "a.wav", in + "sub/a.wav", in + "broken.wav",
                                          in + "kept.wav", in + "tagged.flac"};
  ASSERT_TRUE(c->Convert(files, "opus", "", out));
  ASSERT_TRUE(PumpUntil([&] { return !c->Running(); }, 60000));
  ASSERT_EQ(done.size(), 3u);
  ASSERT_EQ(failed.size(), 1u);
  ASSERT_EQ(skipped.size(), 1u);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(logFailures.empty());

  const std::string path = logs + "2030-12-11 18-02-07.log";
  EXPECT_EQ(log->Path(), path);
  EXPECT_EQ(LatestBatchLog(logs), path);
  const std::vector<std::string> lines = Lines(path);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines.front(), "started: 2030-12-11 18:02:07");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "output folder: " + out), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "entries: 5"), lines.end());
  EXPECT_EQ(lines[lines.size() - 2], "ended: 2030-12-11 18:02:07");
  EXPECT_EQ(lines.back(), "result: 3 done, 1 skipped, 1 failed");

  // One line per entry, each naming its own source, output and notes.
  std::map<std::string, std::string> byStart;
  for (const std::string& line : EntryLines(lines))
    byStart[line.substr(0, line.find(" -> "))] = line;
  ASSERT_EQ(byStart.size(), 5u) << ::testing::PrintToString(lines);
  EXPECT_EQ(byStart.count("failed: " + in + "broken.wav: " + failed.at(2)), 1u);
  EXPECT_EQ(byStart.count("skipped: " + in + "kept.wav: " + skipped.at(3)), 1u);
  const std::string first = byStart["done: " + in + "a.wav"];
  const std::string numbered = byStart["done: " + in + "sub/a.wav"];
  const std::string tagged = byStart["done: " + in + "tagged.flac"];
  EXPECT_TRUE(first.starts_with("done: " + in + "a.wav -> " + done.at(0) + " (")) << first;
  EXPECT_TRUE(numbered.starts_with("done: " + in + "sub/a.wav -> " + out +
                                   "a (2).opus (numbered: " + out + "a.opus is taken; "))
      << numbered;
  EXPECT_TRUE(tagged.starts_with("done: " + in + "tagged.flac -> " + done.at(4) +
                                 " (warning: " + warnings.at(4) + "; "))
      << tagged;
  // Each line's loudness is its own output's.
  for (const auto& [line, output] :
       {std::pair{first, done.at(0)}, {numbered, done.at(1)}, {tagged, done.at(4)}}) {
    const std::string lufs = Between(line, " (", " LUFS");
    const std::string value =
        lufs.substr(lufs.rfind(' ') == std::string::npos ? 0 : lufs.rfind(' ') + 1);
    EXPECT_NEAR(std::strtod(value.c_str(), nullptr), FfmpegLufs(output), 0.15) << line;
  }
}

TEST_F(BatchLogTest, AStoppedBatchSaysSoAndTwoInOneSecondKeepTheirOwnFiles) {
  TempDir dir;
  const std::string logs = dir / "logs/";
  for (const char* name : {"a.wav", "b.wav", "c.wav"}) Tone(dir / name, "-12");
  auto c = MakeComponent<TBatchConverter>(nullptr);
  c->Jobs = 1;
  const auto log = AttachBatchLog(*c);
  log->Folder = logs;
  log->Clock = [] { return At(2030, 1, 2, 3, 4, 5); };

  ASSERT_TRUE(c->Convert({dir / "a.wav"}, "flac", "", dir / "whole"));
  ASSERT_TRUE(PumpUntil([&] { return !c->Running(); }, 60000));
  c->OnEntryStarted = [&](int i) {
    if (i == 1) c->Cancel();
  };
  ASSERT_TRUE(c->Convert({dir / "a.wav", dir / "b.wav", dir / "c.wav"}, "flac", "", dir / "cut"));
  ASSERT_TRUE(PumpUntil([&] { return !c->Running(); }, 60000));
  EXPECT_FALSE(log->Open());

  const std::string firstPath = logs + "2030-01-02 03-04-05.log";
  const std::string secondPath = logs + "2030-01-02 03-04-05 (2).log";
  EXPECT_EQ(FileNames(logs),
            (std::set<std::string>{"2030-01-02 03-04-05.log", "2030-01-02 03-04-05 (2).log"}));
  EXPECT_EQ(LatestBatchLog(logs), secondPath);
  const std::vector<std::string> first = Lines(firstPath);
  EXPECT_EQ(EntryLines(first),
            std::vector<std::string>{"done: " + dir / "a.wav" + " -> " + dir / "whole/a.flac"});
  const std::vector<std::string> second = Lines(secondPath);
  EXPECT_EQ(EntryLines(second),
            (std::vector<std::string>{"done: " + dir / "a.wav" + " -> " + dir / "cut/a.flac",
                                      "not converted: " + dir / "b.wav",
                                      "not converted: " + dir / "c.wav"}));
  ASSERT_GE(second.size(), 2u);
  EXPECT_EQ(second[second.size() - 2], "ended: 2030-01-02 03:04:05 (stopped)");
  EXPECT_EQ(second.back(), "result: 1 done, 2 not converted");
}

// A mirror's removals come before anything else of its batch, and belong in its log.
TEST_F(BatchLogTest, AMirrorLogsWhatItLeftAndRemoved) {
  TempDir dir;
  Tone(dir / "in/a.wav", "-12");
  Tone(dir / "in/b.wav", "-12");
  const std::string out = dir / "out/";
  auto c = MakeComponent<TBatchConverter>(nullptr);
  c->Mirror = true;
  const auto log = AttachBatchLog(*c);
  log->Folder = dir / "logs/";
  ASSERT_TRUE(c->Convert({dir / "in/a.wav", dir / "in/b.wav"}, "flac", "", out));
  ASSERT_TRUE(PumpUntil([&] { return !c->Running(); }, 60000));
  const std::string firstLog = log->Path();
  ASSERT_TRUE(c->Convert({dir / "in/a.wav"}, "flac", "", out));
  ASSERT_TRUE(PumpUntil([&] { return !c->Running(); }, 60000));
  ASSERT_NE(log->Path(), firstLog);
  const std::vector<std::string> lines = Lines(log->Path());
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines.front().starts_with("started: "));
  EXPECT_EQ(EntryLines(lines),
            (std::vector<std::string>{"removed: " + out + "b.flac",
                                      "unchanged: " + dir / "in/a.wav" + " -> " + out + "a.flac"}));
  EXPECT_EQ(lines.back(), "result: 1 unchanged, 1 removed");
}

TEST_F(BatchLogTest, KeepsTheNewestTwentyLogsAndNothingElseGoes) {
  TempDir dir;
  const std::string logs = dir / "logs/";
  fs::create_directories(logs);
  // 25 older logs, two of them in one second: "(2)" is the later, though it sorts first.
  std::vector<std::string> old;
  for (int second = 0; second < 24; ++second) {
    char name[64];
    std::snprintf(name, sizeof name, "2000-01-01 00-00-%02d.log", second);
    old.push_back(name);
  }
  old.push_back("2000-01-01 00-00-05 (2).log");
  for (const std::string& name : old) WriteAll(logs + name, {'x'});
  for (const char* other : {"notes.txt", "2000-01-01 00-00-00 copy.log"})
    WriteAll(logs + other, {'x'});
  Tone(dir / "a.wav", "-12");

  auto c = MakeComponent<TBatchConverter>(nullptr);
  const auto log = AttachBatchLog(*c);
  log->Folder = logs;
  log->Clock = [] { return At(2030, 6, 1, 12, 0, 0); };
  ASSERT_TRUE(c->Convert({dir / "a.wav"}, "flac", "", dir / "out"));
  ASSERT_TRUE(PumpUntil([&] { return !c->Running(); }, 60000));

  std::set<std::string> expected = {"notes.txt", "2000-01-01 00-00-00 copy.log",
                                    "2030-06-01 12-00-00.log", "2000-01-01 00-00-05 (2).log"};
  for (int second = 6; second < 24; ++second) expected.insert(old[static_cast<size_t>(second)]);
  EXPECT_EQ(FileNames(logs), expected);
  EXPECT_EQ(LatestBatchLog(logs), logs + "2030-06-01 12-00-00.log");

  // A clock set back: the log just written stays, and the oldest other one makes room.
  log->Clock = [] { return At(1999, 1, 1, 0, 0, 0); };
  ASSERT_TRUE(c->Convert({dir / "a.wav"}, "flac", "", dir / "out"));
  ASSERT_TRUE(PumpUntil([&] { return !c->Running(); }, 60000));
  expected.erase("2000-01-01 00-00-05 (2).log");
  expected.insert("1999-01-01 00-00-00.log");
  EXPECT_EQ(FileNames(logs), expected);
  EXPECT_EQ(LatestBatchLog(logs), logs + "2030-06-01 12-00-00.log");
}

TEST_F(BatchLogTest, ALogThatCannotBeWrittenIsSaidOnceAndTheBatchGoesOn) {
  TempDir dir;
  Tone(dir / "a.wav", "-12");
  Tone(dir / "b.wav", "-12");
  WriteAll(dir / "plain-file", {'x'});
  auto c = MakeComponent<TBatchConverter>(nullptr);
  const auto log = AttachBatchLog(*c);
  std::vector<std::string> said;
  log->OnFailed = [&](const std::string& m) { said.push_back(m); };

  // A folder below a file cannot be made; every write to /dev/full fails.
  log->Folder = dir / "plain-file/logs/";
  log->File = "/dev/full";
  ASSERT_TRUE(c->Convert({dir / "a.wav", dir / "b.wav"}, "flac", "", dir / "out1"));
  ASSERT_TRUE(PumpUntil([&] { return !c->Running(); }, 60000));
  EXPECT_EQ(c->ConvertedCount(), 2);
  EXPECT_EQ(c->FailedCount(), 0);
  ASSERT_EQ(said.size(), 2u) << ::testing::PrintToString(said);
  EXPECT_NE(said[0].find(dir / "plain-file/logs/"), std::string::npos) << said[0];
  EXPECT_NE(said[1].find("/dev/full"), std::string::npos) << said[1];
  EXPECT_EQ(log->Path(), "");

  // The other log of the batch is whole.
  said.clear();
  log->Folder = dir / "logs/";
  ASSERT_TRUE(c->Convert({dir / "a.wav", dir / "b.wav"}, "flac", "", dir / "out2"));
  ASSERT_TRUE(PumpUntil([&] { return !c->Running(); }, 60000));
  EXPECT_EQ(said.size(), 1u);
  ASSERT_NE(log->Path(), "");
  EXPECT_EQ(Lines(log->Path()).back(), "result: 2 done");
}

TEST_F(BatchLogTest, TheCommandLineWritesTheSameLogToItsFileAndFailsNothingForALog) {
  TempDir dir;
  Tone(dir / "a.wav", "-12");
  setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
  CliRun run(dir, {"-f", "flac", "-o", dir / "out", "--log", dir / "run.log", dir / "a.wav"});
  ASSERT_EQ(run.Wait(), 0) << run.Err();
  const std::string kept = LatestBatchLog(dir / "state/tunevert/logs/");
  ASSERT_NE(kept, "");
  EXPECT_EQ(ReadAll(kept), ReadAll(dir / "run.log"));
  EXPECT_EQ(EntryLines(Lines(kept)),
            std::vector<std::string>{"done: " + dir / "a.wav" + " -> " + dir / "out/a.flac"});

  // Neither log can be written: each is said once, and the run succeeds.
  WriteAll(dir / "blocked", {'x'});
  setenv("XDG_STATE_HOME", (dir / "blocked").c_str(), 1);
  CliRun blocked(dir, {"-q", "-f", "flac", "-o", dir / "out2", "--log", dir / "missing/run.log",
                       dir / "a.wav"});
  EXPECT_EQ(blocked.Wait(), 0) << blocked.Err();
  unsetenv("XDG_STATE_HOME");
  EXPECT_TRUE(fs::is_regular_file(dir / "out2/a.flac"));
  const std::vector<std::string> errors = Lines(dir / "stderr.txt");
  ASSERT_EQ(errors.size(), 2u) << blocked.Err();
  EXPECT_NE(errors[0].find(dir / "blocked/tunevert/logs/"), std::string::npos) << errors[0];
  EXPECT_NE(errors[1].find(dir / "missing/run.log"), std::string::npos) << errors[1];
}
