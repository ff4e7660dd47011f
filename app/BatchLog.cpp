#include "app/BatchLog.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <type_traits>
#include <utility>

#include "app/BatchConverter.h"
#include "app/CueSources.h"
#include "pipeline/FormatSpec.h"

namespace fs = std::filesystem;

namespace tunevert {

namespace {

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (const passwd* user = getpwuid(getuid()); user != nullptr && user->pw_dir != nullptr)
    return user->pw_dir;
  return {};
}

std::string LocalTime(std::chrono::system_clock::time_point Time, const char* Format) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(Time);
  std::tm parts{};
  localtime_r(&seconds, &parts);
  char text[64];
  return std::string(text, std::strftime(text, sizeof text, Format, &parts));
}

constexpr const char* kNameTime = "%Y-%m-%d %H-%M-%S";

// A log's place among the others, from its name: its start, then its number within that
// second (a plain name is the first). Names of other files give nothing.
std::optional<std::pair<std::string, long>> LogOrder(const std::string& Name) {
  constexpr size_t kStamp = 19;  // "2026-12-11 18-02-07"
  if (Name.size() < kStamp + 4 || !Name.ends_with(".log")) return std::nullopt;
  for (size_t i = 0; i < kStamp; ++i) {
    const char c = Name[i];
    const bool separator = i == 4 || i == 7 || i == 13 || i == 16;
    if (i == 10 ? c != ' ' : separator ? c != '-' : (c < '0' || c > '9')) return std::nullopt;
  }
  const std::string rest = Name.substr(kStamp, Name.size() - kStamp - 4);
  long number = 1;
  if (!rest.empty()) {
    char* end = nullptr;
    if (!rest.starts_with(" (") || !rest.ends_with(")")) return std::nullopt;
    number = std::strtol(rest.c_str() + 2, &end, 10);
    if (end != rest.c_str() + rest.size() - 1 || number < 2) return std::nullopt;
  }
  return std::make_pair(Name.substr(0, kStamp), number);
}

// The logs in Folder, newest first.
std::vector<std::string> LogsNewestFirst(const std::string& Folder) {
  std::vector<std::pair<std::pair<std::string, long>, std::string>> logs;
  std::error_code ec;
  for (fs::directory_iterator it(Folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (const auto order = LogOrder(name); order && it->is_regular_file(ec))
      logs.push_back({*order, name});
  }
  std::sort(logs.begin(), logs.end(), [](const auto& a, const auto& b) { return a > b; });
  std::vector<std::string> names;
  for (auto& log : logs) names.push_back(std::move(log.second));
  return names;
}

// One line per entry, whatever a message holds.
std::string OneLine(std::string Text) {
  std::replace_if(
      Text.begin(), Text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  return Text;
}

std::string Level(double Value, const char* Unit) {
  if (std::isinf(Value)) return std::string(Value < 0 ? "-inf " : "inf ") + Unit;
  char text[48];
  std::snprintf(text, sizeof text, "%.2f %s", Value, Unit);
  return text;
}

std::string Number(double Value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", Value);
  return text;
}

std::string QualityText(const TFormatSpec& Format, const TQualityChoice& Choice) {
  const TQualityControl* control =
      Choice.Kind == TQualityKind::None ? Format.DefaultControl() : Format.Control(Choice.Kind);
  if (control == nullptr) return "";
  const std::string value = Choice.Kind == TQualityKind::None ? control->Default : Choice.Value;
  switch (control->Kind) {
    case TQualityKind::Bitrate:
      return "bitrate " + value + " kbps";
    case TQualityKind::VBRLevel:
      return "VBR level " + value;
    case TQualityKind::CompressionLevel:
      return "compression level " + value;
    default:
      return "quality " + value;
  }
}

// What the batch was asked for beyond its format, in words; the defaults left out.
std::string SettingsText(const TBatchConverter& C) {
  std::vector<std::string> words;
  words.push_back(std::to_string(C.Jobs > 0 ? C.Jobs : TBatchConverter::DefaultJobs()) +
                  " files at once");
  const char* existing[] = {"overwritten", "skipped", "renamed"};
  words.push_back(std::string("existing outputs ") + existing[static_cast<int>(C.Existing)]);
  if (C.SkipNewer) words.push_back("newer outputs left");
  if (C.KeepTree) words.push_back("folder tree kept");
  if (!C.CarryTags) words.push_back("no tags");
  if (!C.Verify) words.push_back("not read back");
  if (!C.NameTemplate.empty()) words.push_back("names \"" + C.NameTemplate + "\"");
  if (C.PortableNames) words.push_back("portable names");
  if (!C.CopyFormats.empty()) {
    std::string formats;
    for (const std::string& id : C.CopyFormats) formats += (formats.empty() ? "" : ",") + id;
    words.push_back("copying " + formats);
  }
  if (C.Mirror) words.push_back("mirror");
  if (C.Playlist) words.push_back("playlists");
  if (C.ShardCount > 1)
    words.push_back("shard " + std::to_string(C.ShardIndex + 1) + "/" +
                    std::to_string(C.ShardCount));
  const TOutputSettings& s = C.Settings;
  if (s.SampleRate != 0) words.push_back(std::to_string(s.SampleRate) + " Hz");
  if (s.MaxSampleRate != 0) words.push_back("at most " + std::to_string(s.MaxSampleRate) + " Hz");
  if (s.Channels != 0) words.push_back(s.Channels == 1 ? "mono" : "stereo");
  if (s.BitsPerSample != 0) words.push_back(std::to_string(s.BitsPerSample) + " bits");
  if (s.MaxBitsPerSample != 0)
    words.push_back("at most " + std::to_string(s.MaxBitsPerSample) + " bits");
  if (s.CoverMaxPixels != 0)
    words.push_back("pictures at most " + std::to_string(s.CoverMaxPixels) + " px");
  if (C.ReplayGain != TReplayGain::Off)
    words.push_back(std::string("ReplayGain ") +
                    (C.ReplayGain == TReplayGain::Track ? "track" : "album"));
  if (C.NormalizeLufs) words.push_back("normalized to " + Number(*C.NormalizeLufs) + " LUFS");
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : ", ") + word;
  return text;
}

}  // namespace

std::string BatchLogFolder() {
  // A relative one counts as unset.
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/')
    return (fs::path(state) / "tunevert/logs/").string();
  const std::string home = HomeFolder();
  return home.empty() ? std::string() : (fs::path(home) / ".local/state/tunevert/logs/").string();
}

std::string LatestBatchLog(const std::string& Folder) {
  if (Folder.empty()) return {};
  const std::vector<std::string> logs = LogsNewestFirst(Folder);
  return logs.empty() ? std::string() : (fs::path(Folder) / logs.front()).string();
}

std::string LoudnessText(const TOutputLoudness& Loudness) {
  std::string text = Loudness.Track.Silent() ? "silent" : Level(Loudness.Track.Integrated, "LUFS");
  text += ", true peak " + Level(PeakDecibels(Loudness.Track.TruePeak), "dBTP");
  if (Loudness.AppliedGainDb != 0)
    text += ", gain " + std::string(Loudness.AppliedGainDb > 0 ? "+" : "") +
            Level(Loudness.AppliedGainDb, "dB") +
            (Loudness.PeakLimited ? ", held back by the peak" : "");
  return text;
}

TBatchLog::~TBatchLog() {
  if (FOpen) {
    Write("ended: " + LocalTime(Clock(), "%Y-%m-%d %H:%M:%S") + " (not finished)", false);
    for (TSink& sink : FSinks) Close(sink, false);
  }
}

void TBatchLog::BatchStarted(const TBatchConverter& Converter) {
  if (FOpen) BatchEnded();
  FConverter = &Converter;
  FSinks.clear();
  FNotes.clear();
  FCounts.clear();
  FPath.clear();
  FOpen = true;
  const auto start = Clock();
  if (!Folder.empty()) {
    std::error_code ec;
    fs::create_directories(Folder, ec);
    const std::string stamp = LocalTime(start, kNameTime);
    std::string path;
    int descriptor = -1, error = 0;
    // Two batches started within one second get a name each.
    for (int number = 1; number < 1000 && descriptor < 0; ++number) {
      path = (fs::path(Folder) /
              (stamp + (number == 1 ? "" : " (" + std::to_string(number) + ")") + ".log"))
                 .string();
      descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      error = descriptor >= 0 ? 0 : errno;
      if (error != EEXIST) break;
    }
    FSinks.push_back({path, TFileDescriptor(descriptor)});
    if (descriptor >= 0)
      FPath = path;
    else
      Failed(FSinks.back(), error, true);
  }
  if (!File.empty()) {
    const int descriptor = ::open(File.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int error = errno;
    FSinks.push_back({File, TFileDescriptor(descriptor)});
    if (descriptor < 0) Failed(FSinks.back(), error, true);
  }
  Write("started: " + LocalTime(start, "%Y-%m-%d %H:%M:%S"));
  if (const TFormatSpec* format = Converter.OutputFormat()) {
    const std::string quality = QualityText(*format, Converter.Quality());
    Write("format: " + format->Name + (quality.empty() ? "" : ", " + quality));
  }
  Write("output folder: " + Converter.OutputDir());
  Write("settings: " + SettingsText(Converter));
  Write("entries: " + std::to_string(Converter.OwnEntryCount()));
}

void TBatchLog::EntryNoted(int Index, const std::string& Note) {
  std::string& notes = FNotes[Index];
  notes += (notes.empty() ? "" : "; ") + OneLine(Note);
}

void TBatchLog::EntryPlaced(int Index, const std::string& Result, const std::string& Output) {
  std::string line = Result + ": " + LabelOf(Index) + " -> " + OneLine(Output);
  if (const auto notes = FNotes.find(Index); notes != FNotes.end()) {
    line += " (" + notes->second + ")";
    FNotes.erase(notes);
  }
  ++FCounts[Result];
  Write(line);
}

void TBatchLog::EntryLeft(int Index, const std::string& Result, const std::string& Reason) {
  std::string line =
      Result + ": " + LabelOf(Index) + (Reason.empty() ? "" : ": " + OneLine(Reason));
  if (const auto notes = FNotes.find(Index); notes != FNotes.end()) {
    line += " (" + notes->second + ")";
    FNotes.erase(notes);
  }
  ++FCounts[Result];
  Write(line);
}

void TBatchLog::OutputRemoved(const std::string& Output) {
  ++FCounts["removed"];
  Write("removed: " + OneLine(Output));
}

void TBatchLog::BatchEnded() {
  if (!FOpen) return;
  std::string counts;
  for (const char* result :
       {"done", "copied", "unchanged", "removed", "skipped", "failed", "not converted"})
    if (const int count = FCounts[result]; count > 0)
      counts += (counts.empty() ? "" : ", ") + std::to_string(count) + " " + result;
  Write("ended: " + LocalTime(Clock(), "%Y-%m-%d %H:%M:%S") +
        (FCounts["not converted"] > 0 ? " (stopped)" : ""));
  Write("result: " + (counts.empty() ? std::string("nothing to do") : counts));
  for (TSink& sink : FSinks) Close(sink, true);
  FOpen = false;
  // Only a complete new log makes room by removing old ones.
  if (!FPath.empty()) RemoveOldLogs();
}

void TBatchLog::Write(const std::string& Line, bool Report) {
  const std::string text = Line + "\n";
  for (TSink& sink : FSinks)
    if (sink.Descriptor.Valid())
      if (const int error = WriteAll(sink.Descriptor.Get(), text.data(), text.size()); error != 0)
        Failed(sink, error, Report);
}

void TBatchLog::Close(TSink& Sink, bool Report) {
  if (!Sink.Descriptor.Valid()) return;
  if (const int error = Sink.Descriptor.Close(); error != 0) Failed(Sink, error, Report);
}

void TBatchLog::Failed(TSink& Sink, int Error, bool Report) {
  if (Sink.Descriptor.Valid()) Sink.Descriptor.Close();
  if (Sink.Path == FPath) FPath.clear();
  if (Report && OnFailed)
    OnFailed("The batch log " + Sink.Path + " could not be written: " + std::strerror(Error));
}

void TBatchLog::RemoveOldLogs() const {
  const std::vector<std::string> logs = LogsNewestFirst(Folder);
  const std::string written = fs::path(FPath).filename().string();
  // The one just written stays even when a clock set wrong dates it before the rest.
  int kept = 1;
  for (const std::string& name : logs) {
    if (name == written) continue;
    if (kept < kKept) {
      ++kept;
      continue;
    }
    // One left behind is tried again after the next batch.
    std::error_code ec;
    fs::remove(fs::path(Folder) / name, ec);
  }
}

std::string TBatchLog::LabelOf(int Index) const {
  if (Label) return OneLine(Label(Index));
  if (FConverter == nullptr || Index < 0 ||
      static_cast<size_t>(Index) >= FConverter->Files().size())
    return "entry " + std::to_string(Index + 1);
  const std::string& file = FConverter->Files()[static_cast<size_t>(Index)];
  const TCueTrackSource* track = FConverter->Track(Index);
  if (track == nullptr || !track->Failure.empty()) return OneLine(file);
  return OneLine(file + " \u2014 " + TrackLabel(*track));
}

namespace {

// Runs Before, then what Callback did already.
template <typename... TArgs>
void Chain(std::function<void(TArgs...)>& Callback,
           std::type_identity_t<std::function<void(TArgs...)>> Before) {
  Callback = [before = std::move(Before), after = std::move(Callback)](TArgs... args) {
    before(args...);
    if (after) after(args...);
  };
}

}  // namespace

std::shared_ptr<TBatchLog> AttachBatchLog(TBatchConverter& Converter) {
  auto log = std::make_shared<TBatchLog>();
  TBatchConverter& c = Converter;
  // The converter turns its controls off once a batch is planned and on when it ends or
  // stops; a mirror's removals come before, and open the log themselves.
  Chain(c.OnControlsEnabled, [log, &c](bool Enabled) {
    if (!Enabled && !log->Open())
      log->BatchStarted(c);
    else if (Enabled)
      log->BatchEnded();
  });
  Chain(c.OnOutputRemoved, [log, &c](const std::string& Output) {
    if (!log->Open()) log->BatchStarted(c);
    log->OutputRemoved(Output);
  });
  Chain(c.OnEntryNumbered, [log, &c](int Index, const std::string&) {
    log->EntryNoted(Index, "numbered: " + c.Planned(Index).Plain + " is taken");
  });
  Chain(c.OnEntryWarning, [log](int Index, const std::string& Warning) {
    log->EntryNoted(Index, "warning: " + Warning);
  });
  Chain(c.OnEntryLoudness, [log](int Index, const TOutputLoudness& Loudness) {
    log->EntryNoted(Index, LoudnessText(Loudness));
  });
  Chain(c.OnEntryDone,
        [log](int Index, const std::string& Output) { log->EntryPlaced(Index, "done", Output); });
  Chain(c.OnEntryCopied,
        [log](int Index, const std::string& Output) { log->EntryPlaced(Index, "copied", Output); });
  Chain(c.OnEntryUnchanged, [log](int Index, const std::string& Output) {
    log->EntryPlaced(Index, "unchanged", Output);
  });
  Chain(c.OnEntryFailed,
        [log](int Index, const std::string& Reason) { log->EntryLeft(Index, "failed", Reason); });
  Chain(c.OnEntrySkipped,
        [log](int Index, const std::string& Reason) { log->EntryLeft(Index, "skipped", Reason); });
  Chain(c.OnEntryNotConverted, [log](int Index) { log->EntryLeft(Index, "not converted", ""); });
  return log;
}

}  // namespace tunevert
