// Disc images with cue sheets, as batch entries: one per track.
#include "app/CueSources.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "cue/EmbeddedCue.h"
#include "pipeline/FormatSpec.h"
#include "platform/CaseFold.h"
#include "platform/Exception.h"
#include "platform/Text.h"

namespace fs = std::filesystem;

namespace tunevert {

namespace {

// Sheets are a few KiB; anything far larger is no sheet and is not read into memory.
constexpr std::uintmax_t kMaxSheetBytes = 4 << 20;

std::string BaseName(const std::string& Path) {
  const size_t slash = Path.rfind('/');
  return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

std::string Stem(const std::string& Path) {
  std::string name = BaseName(Path);
  return name.erase(name.size() - FileExtension(name).size());
}

// One file however it was named: ".", "..", links and letter case in the names given.
std::string FileKey(const std::string& Path) {
  std::error_code error;
  const fs::path canonical = fs::weakly_canonical(Path, error);
  return error ? Path : canonical.string();
}

std::string ReadSheetBytes(const std::string& Path) {
  std::error_code error;
  const auto size = fs::file_size(Path, error);
  if (error) throw EAuException("The cue sheet " + Path + " could not be read: " + error.message());
  if (size > kMaxSheetBytes)
    throw EAuException("The cue sheet " + Path + " is too large to be a cue sheet");
  std::ifstream in(Path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (!in && !in.eof()) throw EAuException("The cue sheet " + Path + " could not be read");
  return bytes.str();
}

// The audio file a FILE line names, relative to the sheet's folder. Rips are often
// re-encoded after the sheet was written, so a name not found is looked for in another
// letter case and then with another audio extension.
std::string FindSheetFile(const fs::path& Folder, const TCueFile& File) {
  std::string name = File.Name;
  std::replace(name.begin(), name.end(), '\\', '/');
  fs::path given = Folder / name;
  // A sheet written with the ripper's own path ("C:/Rips/album.wav") names the file beside it.
  if (fs::path(name).is_absolute() || (name.size() > 1 && name[1] == ':'))
    given = Folder / fs::path(name).filename();
  std::error_code error;
  if (fs::is_regular_file(given, error)) return given.string();
  const std::string wantedName = FoldCase(given.filename().string());
  const std::string wantedStem = FoldCase(Stem(given.filename().string()));
  std::string sameStem;
  fs::directory_iterator it(given.parent_path(), error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    if (!it->is_regular_file(error)) continue;
    const std::string found = it->path().filename().string();
    if (FoldCase(found) == wantedName) return it->path().string();
    if (sameStem.empty() && IsSupportedSource(found) && FoldCase(Stem(found)) == wantedStem)
      sameStem = it->path().string();
  }
  return sameStem;
}

struct TFileShape {
  int64_t Frames = 0;
  uint32_t Rate = 0;
};

TFileShape ProbeFile(const std::string& File) {
  const TFormatSpec* format = FormatForFile(File);
  if (format == nullptr || !format->Readable())
    throw EAuException("\"" + BaseName(File) + "\" is not in a format this program reads");
  TComponentPtr<TAuFileIn> input(format->MakeInput(nullptr));
  input->SetFileName(File);
  if (!input->Valid())
    throw EAuException("\"" + BaseName(File) + "\" is not a valid or supported audio file");
  TFileShape shape{input->TotalSamples(), input->SampleRate()};
  if (shape.Frames <= 0)
    throw EAuException("The length of \"" + BaseName(File) + "\" is not known");
  return shape;
}

// The sheet's files found and measured, its tracks cut; raises saying why not.
std::vector<TCueTrackSource> SplitDisc(std::shared_ptr<TCueDisc> Disc) {
  std::vector<int64_t> frames;
  for (const std::string& file : Disc->Files) {
    const TFileShape shape = ProbeFile(file);
    if (Disc->SampleRate != 0 && shape.Rate != Disc->SampleRate)
      throw EAuException("Cue sheet " + Disc->Sheet.Name +
                         ": its files differ in sample rate, so they cannot be cut as one disc");
    Disc->SampleRate = shape.Rate;
    frames.push_back(shape.Frames);
  }
  std::vector<TCueTrackSource> tracks;
  for (TCueTrackSpan& span : CueTrackSpans(Disc->Sheet, frames, Disc->SampleRate))
    tracks.push_back({Disc, std::move(span), {}});
  return tracks;
}

// A disc read from a .cue file: its FILE lines name the images.
std::vector<TCueTrackSource> DiscFromSheetFile(const std::string& SheetFile) {
  auto disc = std::make_shared<TCueDisc>();
  disc->SheetFile = SheetFile;
  disc->Sheet = ReadCueSheet(ReadSheetBytes(SheetFile), BaseName(SheetFile));
  const fs::path folder = fs::path(SheetFile).parent_path();
  for (const TCueFile& file : disc->Sheet.Files) {
    std::string found = FindSheetFile(folder, file);
    if (found.empty())
      throw EAuException("Cue sheet " + disc->Sheet.Name + ", line " + std::to_string(file.Line) +
                         ": the file \"" + file.Name + "\" is not there");
    disc->Files.push_back(std::move(found));
  }
  return SplitDisc(std::move(disc));
}

// A disc whose sheet is in (or beside) Image and describes it alone, whatever its FILE line
// calls it.
std::vector<TCueTrackSource> DiscOfImage(const std::string& Image, const std::string& SheetFile,
                                         const std::string& Bytes) {
  auto disc = std::make_shared<TCueDisc>();
  disc->SheetFile = SheetFile;
  disc->Sheet = ReadCueSheet(Bytes, BaseName(SheetFile));
  if (disc->Sheet.Files.size() != 1)
    throw EAuException("Cue sheet " + disc->Sheet.Name + " names " +
                       std::to_string(disc->Sheet.Files.size()) +
                       " files, but describes the one image " + BaseName(Image));
  disc->Files = {Image};
  return SplitDisc(std::move(disc));
}

// The sheets in each folder, listed once: a library of thousands of files in one folder
// would otherwise be listed once per file.
class TSheetsBeside {
 public:
  // "Album.cue" or "Album.flac.cue" in the image's folder, letter case ignored.
  std::string For(const std::string& Image) {
    const std::string folder = fs::path(Image).parent_path().string();
    auto [it, added] = FSheets.try_emplace(folder);
    if (added) {
      std::error_code error;
      fs::directory_iterator entry(folder.empty() ? "." : folder, error);
      for (; !error && entry != fs::directory_iterator(); entry.increment(error))
        if (IsCueSheetName(entry->path().string()) && entry->is_regular_file(error))
          it->second.push_back(entry->path().string());
      // The same choice whatever order the folder lists its files in.
      std::sort(it->second.begin(), it->second.end());
    }
    const std::string stem = FoldCase(Stem(Image)), whole = FoldCase(BaseName(Image));
    for (const std::string& sheet : it->second) {
      const std::string base = FoldCase(Stem(sheet));
      if (base == stem || base == whole) return sheet;
    }
    return {};
  }

 private:
  std::map<std::string, std::vector<std::string>> FSheets;
};

// The disc an entry stands for, read once per sheet.
struct TDiscEntry {
  std::vector<TCueTrackSource> Tracks;
  std::string Failure;
  std::string FailedFile;  // what the failing entry is named by
  bool Emitted = false;
};

}  // namespace

std::vector<TAuFilePiece> TCueTrackSource::Pieces() const {
  std::vector<TAuFilePiece> pieces;
  for (const TCuePiece& piece : Span.Pieces)
    pieces.push_back({Disc->Files.at(piece.FileIndex), piece.FirstSample, piece.SampleCount});
  return pieces;
}

TCarriedTags TCueTrackSource::Tags() const {
  if (!Failure.empty() || Span.Pieces.empty()) return {};
  TCarriedTags image;
  try {
    image = ReadCarriedTags(Disc->Files.at(Span.Pieces.front().FileIndex));
  } catch (const std::exception&) {
    // The sheet still names the track.
  }
  return MergeCueTags(image, CueTrackTags(Disc->Sheet, Span.Track));
}

std::string TrackLabel(const TCueTrackSource& Track) {
  char number[16];
  std::snprintf(number, sizeof number, "%02d", Track.Span.Number);
  std::string label = number;
  if (Track.Disc && Track.Span.Track < Track.Disc->Sheet.Tracks.size()) {
    const std::string& title = Track.Disc->Sheet.Tracks[Track.Span.Track].Title;
    if (!title.empty()) label += " " + title;
  }
  return label;
}

std::string SourceCaption(const TBatchSource& Source) {
  if (!Source.Track || !Source.Track->Failure.empty()) return BaseName(Source.File);
  return BaseName(Source.File) + " \u2014 " + TrackLabel(*Source.Track);
}

TCarriedTags SourceCarriedTags(const TBatchSource& Source) {
  return Source.Track ? Source.Track->Tags() : ReadCarriedTags(Source.File);
}

std::vector<TBatchSource> SplitCueImages(std::vector<TBatchSource> Sources) {
  std::map<std::string, TDiscEntry> discs;     // by the sheet's key
  std::map<std::string, std::string> sheetOf;  // an image's key -> its sheet's key
  auto load = [&](const std::string& key, const std::string& named, auto read) -> TDiscEntry& {
    auto [it, added] = discs.try_emplace(key);
    if (!added) return it->second;
    try {
      it->second.Tracks = read();
    } catch (const std::exception& e) {
      it->second.Failure = e.what();
      it->second.FailedFile = named;
    }
    return it->second;
  };
  // The sheets given claim the images they name, wherever those are in the list.
  for (const TBatchSource& source : Sources) {
    if (!IsCueSheetName(source.File)) continue;
    const std::string key = FileKey(source.File);
    const TDiscEntry& disc = load(key, source.File, [&] { return DiscFromSheetFile(source.File); });
    for (const TCueTrackSource& track : disc.Tracks)
      for (const std::string& file : track.Disc->Files) sheetOf.emplace(FileKey(file), key);
  }
  std::vector<TBatchSource> out;
  TSheetsBeside sheetsBeside;
  auto emit = [&](TDiscEntry& disc, const TBatchSource& at) {
    if (disc.Emitted) return;
    disc.Emitted = true;
    if (!disc.Failure.empty()) {
      auto failed = std::make_shared<TCueTrackSource>();
      failed->Failure = disc.Failure;
      out.push_back({disc.FailedFile, at.SubFolder, std::move(failed)});
      return;
    }
    for (TCueTrackSource& track : disc.Tracks) {
      std::string image = track.Disc->Files.at(track.Span.Pieces.front().FileIndex);
      out.push_back(
          {std::move(image), at.SubFolder, std::make_shared<TCueTrackSource>(std::move(track))});
    }
  };
  for (TBatchSource& source : Sources) {
    if (source.Track) {
      out.push_back(std::move(source));
      continue;
    }
    const std::string key = FileKey(source.File);
    if (IsCueSheetName(source.File)) {
      emit(discs.at(key), source);
      continue;
    }
    if (const auto claimed = sheetOf.find(key); claimed != sheetOf.end()) {
      emit(discs.at(claimed->second), source);
      continue;
    }
    // An image with its sheet beside it, else inside it; a sheet beside it that names
    // several files is that sheet's, as if it had been given.
    if (const std::string beside = sheetsBeside.For(source.File); !beside.empty()) {
      const std::string sheetKey = FileKey(beside);
      TDiscEntry& disc = load(sheetKey, source.File, [&] {
        const std::string bytes = ReadSheetBytes(beside);
        const TCueSheet sheet = ReadCueSheet(bytes, BaseName(beside));
        return sheet.Files.size() == 1 ? DiscOfImage(source.File, beside, bytes)
                                       : DiscFromSheetFile(beside);
      });
      for (const TCueTrackSource& track : disc.Tracks)
        for (const std::string& file : track.Disc->Files) sheetOf.emplace(FileKey(file), sheetKey);
      emit(disc, source);
      continue;
    }
    if (const std::optional<std::string> embedded = EmbeddedCueSheet(source.File)) {
      emit(load(key + "\ninside", source.File,
                [&] { return DiscOfImage(source.File, source.File, *embedded); }),
           source);
      continue;
    }
    out.push_back(std::move(source));
  }
  return out;
}

std::vector<TBatchSource> WithoutCueSheets(std::vector<TBatchSource> Sources) {
  std::set<std::string> listed;
  for (const TBatchSource& source : Sources)
    if (!IsCueSheetName(source.File)) listed.insert(FileKey(source.File));
  std::vector<TBatchSource> out;
  for (TBatchSource& source : Sources) {
    if (!IsCueSheetName(source.File)) {
      out.push_back(std::move(source));
      continue;
    }
    TCueSheet sheet;
    try {
      sheet = ReadCueSheet(ReadSheetBytes(source.File), BaseName(source.File));
    } catch (const std::exception&) {
      continue;
    }
    const fs::path folder = fs::path(source.File).parent_path();
    for (const TCueFile& file : sheet.Files) {
      std::string found = FindSheetFile(folder, file);
      if (!found.empty() && listed.insert(FileKey(found)).second)
        out.push_back({std::move(found), source.SubFolder});
    }
  }
  return out;
}

}  // namespace tunevert
