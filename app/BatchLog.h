#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/FileDescriptor.h"

namespace tunevert {

class TBatchConverter;
struct TOutputLoudness;

// Where batch logs are kept: $XDG_STATE_HOME/tunevert/logs/, else
// ~/.local/state/tunevert/logs/; ends with "/". "" when there is no home folder.
std::string BatchLogFolder();
// The newest log in Folder, or "" when it holds none.
std::string LatestBatchLog(const std::string& Folder = BatchLogFolder());
// "-16.60 LUFS, true peak -1.02 dBTP, gain +1.40 dB": an output's loudness as measured.
std::string LoudnessText(const TOutputLoudness& Loudness);

// A plain-text record of each batch: when it ran, with which settings, and one line per entry
// ("done: SOURCE -> OUTPUT (warning: ...)", "failed: SOURCE: reason"). Lines are written as
// the entries settle, so a batch that never ends still leaves what it did. A log that cannot
// be written is said once through OnFailed and dropped; the batch goes on.
class TBatchLog {
 public:
  // The newest logs kept in Folder; older ones go once a new one is written.
  static constexpr int kKept = 20;

  // Each batch gets a new file here, named by its start ("2026-12-11 18-02-07.log"); "" for
  // none.
  std::string Folder = BatchLogFolder();
  // When given, each batch writes the same lines here as well, replacing the file.
  std::string File;
  // An entry as the lines name it; by default its source, with the track of a disc.
  std::function<std::string(int Index)> Label;
  // For each log of a batch that cannot be written, once.
  std::function<void(const std::string& Message)> OnFailed;
  // Stands in for the system clock in tests.
  std::function<std::chrono::system_clock::time_point()> Clock = std::chrono::system_clock::now;

  TBatchLog() = default;
  TBatchLog(const TBatchLog&) = delete;
  TBatchLog& operator=(const TBatchLog&) = delete;
  // A batch still open (its converter went first) gets its end line, without OnFailed.
  ~TBatchLog();

  // The converter's reports, as AttachBatchLog passes them on.
  void BatchStarted(const TBatchConverter& Converter);
  void EntryNoted(int Index, const std::string& Note);
  // Result: "done", "copied", "unchanged"; Output the file written or left.
  void EntryPlaced(int Index, const std::string& Result, const std::string& Output);
  // Result: "failed", "skipped"; Reason may be empty.
  void EntryLeft(int Index, const std::string& Result, const std::string& Reason);
  void OutputRemoved(const std::string& Output);
  void BatchEnded();

  bool Open() const { return FOpen; }
  // The file the last batch wrote in Folder, or "".
  const std::string& Path() const { return FPath; }

 private:
  struct TSink {
    std::string Path;
    TFileDescriptor Descriptor;
  };
  void Write(const std::string& Line, bool Report = true);
  void Close(TSink& Sink, bool Report);
  void Failed(TSink& Sink, int Error, bool Report);
  void RemoveOldLogs() const;
  std::string LabelOf(int Index) const;

  const TBatchConverter* FConverter = nullptr;
  std::vector<TSink> FSinks;
  std::map<int, std::string> FNotes;  // per entry, until it settles
  std::map<std::string, int> FCounts;
  std::string FPath;
  bool FOpen = false;
};

// Chains a new log onto Converter's callbacks, keeping those already set (which run after the
// log's), and returns it for the front end to set up. The log lives as long as the callbacks.
// Callbacks set later replace the chain.
std::shared_ptr<TBatchLog> AttachBatchLog(TBatchConverter& Converter);

}  // namespace tunevert
