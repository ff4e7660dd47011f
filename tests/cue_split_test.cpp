// Disc images cut into tracks by tunevert-cli: samples against shnsplit and the image itself,
// names and tags read back by mutagen, sheets beside, embedded, in other character sets or
// broken, and lossy tracks that decode to their exact lengths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "AppTestFiles.h"
#include "CliRun.h"
#include "MutagenTags.h"

using namespace tunevert::testing;
namespace fs = std::filesystem;

namespace {

void Sh(const std::string& Command) {
  int status = -1;
  CommandOutput(Command + " >/dev/null 2>&1", &status);
  if (status != 0) throw std::runtime_error("failed: " + Command);
}

void WriteText(const std::string& File, const std::string& Text) {
  fs::create_directories(fs::path(File).parent_path());
  std::ofstream out(File, std::ios::binary);
  out << Text;
  if (!out.flush()) throw std::runtime_error("cannot write " + File);
}

// Text in another character set, encoded by Python's codecs.
void WriteEncoded(const std::string& File, const std::string& Utf8, const std::string& Codec) {
  WriteText(File + ".utf8", Utf8);
  Sh("/usr/bin/python3 -c 'import sys; open(sys.argv[2], \"wb\").write(open(sys.argv[1], "
     "encoding=\"utf-8\").read().encode(sys.argv[3]))' " +
     Quoted(File + ".utf8") + " " + Quoted(File) + " " + Codec);
  fs::remove(File + ".utf8");
}

// A stereo WAV made by sox of one tone per stretch of Lengths samples, so that a cut in the
// wrong place moves audio of one tone into the next track.
void MakeTones(const std::string& File, int Rate, int Bits, const std::vector<int64_t>& Lengths) {
  fs::create_directories(fs::path(File).parent_path());
  std::string command = "sox";
  int tone = 300 + static_cast<int>(Lengths.size() * 37 % 200);
  for (const int64_t length : Lengths) {
    command += " '|sox -r " + std::to_string(Rate) + " -c 2 -n -p synth " + std::to_string(length) +
               "s sine " + std::to_string(tone) + " sine " + std::to_string(tone * 3 / 2) +
               " gain -8'";
    tone += 173;
  }
  Sh(command + " -b " + std::to_string(Bits) + " " + Quoted(File));
}

void MakeFlacOf(const std::string& Wav, const std::string& Flac) {
  fs::create_directories(fs::path(Flac).parent_path());
  Sh("flac -s -f -o " + Quoted(Flac) + " " + Quoted(Wav));
}

// The samples ffmpeg decodes from a file, interleaved little-endian at Bits (16 or 24).
std::string Pcm(const std::string& File, int Bits = 16) {
  const std::string codec = Bits == 16 ? "s16le" : "s24le";
  int status = -1;
  std::string pcm = CommandOutput(
      "ffmpeg -nostdin -v error -i " + Quoted(File) + " -f " + codec + " -c:a pcm_" + codec + " -",
      &status);
  if (status != 0) throw std::runtime_error("ffmpeg cannot decode " + File);
  return pcm;
}

// Frames First to First + Count of stereo PCM at Bits.
std::string Slice(const std::string& Pcm, int64_t First, int64_t Count, int Bits = 16) {
  const size_t frame = 2 * static_cast<size_t>(Bits / 8);
  return Pcm.substr(static_cast<size_t>(First) * frame, static_cast<size_t>(Count) * frame);
}

::testing::AssertionResult SamePcm(const std::string& Got, const std::string& Want, int Bits = 16) {
  if (Got == Want) return ::testing::AssertionSuccess();
  const size_t frame = 2 * static_cast<size_t>(Bits / 8);
  if (Got.size() != Want.size())
    return ::testing::AssertionFailure()
           << Got.size() / frame << " sample frames, not " << Want.size() / frame;
  const auto at = std::mismatch(Got.begin(), Got.end(), Want.begin()).first - Got.begin();
  return ::testing::AssertionFailure() << "samples differ from frame " << at / frame;
}

// The sample frames a track plays: what ffmpeg decodes, but for MP4, whose padding after the
// last sample ffmpeg 5 decodes too, the length its edit list gives.
size_t PlayedFrames(const std::string& File) {
  const size_t decoded = DecodedFrames(File, 2);
  if (!File.ends_with(".m4a")) return decoded;
  const size_t listed = std::stoul("0" + CommandOutput("ffprobe -v error -select_streams a:0 "
                                                       "-show_entries stream=duration_ts "
                                                       "-of csv=p=0 " +
                                                       Quoted(File)));
  EXPECT_TRUE(decoded >= listed && decoded < listed + 1024) << decoded << " decoded of " << listed;
  return listed;
}

// The files below Dir, relative to it, sorted.
std::vector<std::string> FilesIn(const std::string& Dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(Dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file()) names.push_back(fs::relative(it->path(), Dir).string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> Named(const std::vector<std::string>& Stems, const std::string& Ext) {
  std::vector<std::string> names;
  for (const std::string& stem : Stems) names.push_back(stem + "." + Ext);
  std::sort(names.begin(), names.end());
  return names;
}

struct Finished {
  int Status = -1;
  std::string Out, Err;
};

Finished Convert(const TempDir& Dir, const std::vector<std::string>& Arguments) {
  CliRun run(Dir, Arguments);
  Finished result;
  result.Status = run.Wait();
  result.Out = run.Out();
  result.Err = run.Err();
  return result;
}

size_t LinesStarting(const std::string& Text, const std::string& Start) {
  std::istringstream lines(Text);
  size_t count = 0;
  for (std::string line; std::getline(lines, line);) count += line.starts_with(Start);
  return count;
}

std::string LineWith(const std::string& Text, const std::string& Needle) {
  std::istringstream lines(Text);
  for (std::string line; std::getline(lines, line);)
    if (line.find(Needle) != std::string::npos) return line;
  return "";
}

// An album of four tracks off second boundaries, with pregaps and every kind of line a
// ripper writes, as an image of each lossless format.
struct AlbumTrack {
  const char* Title;
  const char* Artist;
  const char* Composer;
};
const AlbumTrack kAlbum[] = {{"First Light", "Ann Artist", "Sam Writer"},
                             {"Second Wind", "Ben Artist", "Disc Writer"},
                             {"Third Rail", "Disc Performer", "Disc Writer"},
                             {"Fourth Wall", "Ann Artist", "Disc Writer"}};
// INDEX 01 of each track in samples (00:05:17, 00:11:03, 00:16:74), and the image's length:
// 21 s and a stretch shorter than a CD frame.
const std::vector<int64_t> kAlbumStarts = {0, 392 * 588, 828 * 588, 1274 * 588};
constexpr int64_t kAlbumLength = 21 * 44100 + 77;

const char* const kImageFormats[] = {"wav", "flac", "wv", "aiff", "ape"};

std::string AlbumSheet(const std::string& Image) {
  return "REM GENRE \"Chamber Pop\"\n"
         "REM DATE 2003\n"
         "REM DISCID 2A0B3C04\n"
         "REM COMMENT \"ripped for a test\"\n"
         "REM DISCNUMBER 1\n"
         "REM TOTALDISCS 2\n"
         "CATALOG 0123456789012\n"
         "PERFORMER \"Disc Performer\"\n"
         "SONGWRITER \"Disc Writer\"\n"
         "TITLE \"Test Album\"\n"
         "FILE \"" +
         Image +
         "\" WAVE\n"
         "  TRACK 01 AUDIO\n"
         "    TITLE \"First Light\"\n"
         "    PERFORMER \"Ann Artist\"\n"
         "    SONGWRITER \"Sam Writer\"\n"
         "    ISRC USABC0300001\n"
         "    FLAGS DCP\n"
         "    INDEX 01 00:00:00\n"
         "  TRACK 02 AUDIO\n"
         "    TITLE \"Second Wind\"\n"
         "    PERFORMER \"Ben Artist\"\n"
         "    FLAGS DCP PRE\n"
         "    INDEX 00 00:04:50\n"
         "    INDEX 01 00:05:17\n"
         "  TRACK 03 AUDIO\n"
         "    TITLE \"Third Rail\"\n"
         "    ISRC USABC0300003\n"
         "    INDEX 01 00:11:03\n"
         "  TRACK 04 AUDIO\n"
         "    TITLE \"Fourth Wall\"\n"
         "    PERFORMER \"Ann Artist\"\n"
         "    INDEX 00 00:15:60\n"
         "    INDEX 01 00:16:74\n";
}

int64_t AlbumTrackLength(size_t Track) {
  return (Track + 1 < kAlbumStarts.size() ? kAlbumStarts[Track + 1] : kAlbumLength) -
         kAlbumStarts[Track];
}

std::vector<std::string> AlbumStems() {
  std::vector<std::string> stems;
  for (size_t i = 0; i < std::size(kAlbum); ++i)
    stems.push_back("0" + std::to_string(i + 1) + " " + kAlbum[i].Title);
  return stems;
}

struct Album {
  TempDir Dir;
  // The image in each format, in a folder of its own with its sheet; only the FLAC one has a
  // cover.
  std::string Image(const std::string& Ext) const { return Dir / (Ext + "/album." + Ext); }
  std::string Sheet(const std::string& Ext) const { return Dir / (Ext + "/album.cue"); }
  std::string CoverSha1;
  std::string ImagePcm;
  std::vector<std::string> Shnsplit;  // each track's samples as shnsplit cuts them

  Album() {
    std::vector<int64_t> lengths;
    for (size_t i = 0; i < kAlbumStarts.size(); ++i) lengths.push_back(AlbumTrackLength(i));
    const std::string wav = Image("wav");
    MakeTones(wav, 44100, 16, lengths);
    MakeFlacOf(wav, Image("flac"));
    for (const char* ext : {"wv", "aiff", "ape"}) fs::create_directories(Dir / ext);
    Sh("ffmpeg -nostdin -v error -i " + Quoted(wav) + " -c:a wavpack " + Quoted(Image("wv")));
    Sh("ffmpeg -nostdin -v error -i " + Quoted(wav) + " -c:a pcm_s16be " + Quoted(Image("aiff")));
    Sh("jmac c2 " + Quoted(wav) + " " + Quoted(Image("ape")));
    for (const char* ext : kImageFormats)
      WriteText(Sheet(ext), AlbumSheet("album." + std::string(ext)));
    const std::string cover = Dir / "cover.png";
    Sh("ffmpeg -nostdin -v error -f lavfi -i color=c=0x3366aa:s=48x48 -frames:v 1 " +
       Quoted(cover));
    Sh("metaflac --import-picture-from=" + Quoted(cover) + " " + Quoted(Image("flac")));
    CoverSha1 = CommandOutput("sha1sum " + Quoted(cover)).substr(0, 40);
    ImagePcm = Pcm(wav);
    Sh("mkdir " + Quoted(Dir / "shn") + " && cd " + Quoted(Dir / "shn") +
       " && shnsplit -q -O always -o wav -f " + Quoted(Sheet("wav")) + " " + Quoted(wav));
    for (const std::string& track : FilesIn(Dir / "shn"))
      Shnsplit.push_back(Pcm(Dir / ("shn/" + track)));
  }
};

const Album& TheAlbum() {
  static const Album album;
  return album;
}

// Each output track of the album has the image's samples where shnsplit cuts them, and the
// tracks joined are the image.
void ExpectAlbumSamples(const std::string& OutDir, const std::string& Ext) {
  const Album& album = TheAlbum();
  ASSERT_EQ(FilesIn(OutDir), Named(AlbumStems(), Ext));
  ASSERT_EQ(album.Shnsplit.size(), std::size(kAlbum));
  std::string joined;
  for (size_t i = 0; i < std::size(kAlbum); ++i) {
    const std::string pcm = Pcm(OutDir + "/" + AlbumStems()[i] + "." + Ext);
    EXPECT_TRUE(SamePcm(pcm, album.Shnsplit[i])) << "track " << i + 1 << " in " << OutDir;
    joined += pcm;
  }
  EXPECT_TRUE(SamePcm(joined, album.ImagePcm)) << "the tracks of " << OutDir << " joined";
}

}  // namespace

// Images of every lossless format to FLAC and WAV tracks: the samples shnsplit cuts, the names
// from the sheet, and a done line for each track that names its image.
TEST(CueSplit, LosslessTracksMatchShnsplit) {
  const Album& album = TheAlbum();
  // The test's own arithmetic against shnsplit's, before the program's against both.
  ASSERT_EQ(album.Shnsplit.size(), std::size(kAlbum));
  for (size_t i = 0; i < std::size(kAlbum); ++i)
    ASSERT_EQ(static_cast<int64_t>(album.Shnsplit[i].size() / 4), AlbumTrackLength(i));

  TempDir dir;
  const auto split = [&](const std::string& From, const std::string& To) {
    const std::string image = album.Image(From), out = dir / (From + "-to-" + To);
    SCOPED_TRACE(image + " to " + To);
    const Finished run = Convert(dir, {"-f", To, "-o", out, album.Sheet(From)});
    ASSERT_EQ(run.Status, 0) << run.Err;
    ExpectAlbumSamples(out, To);
    EXPECT_NE(run.Out.find("done: " + image + " — 03 Third Rail -> " + out + "/03 Third Rail." +
                           To + "\n"),
              std::string::npos)
        << run.Out;
  };
  for (const char* image : kImageFormats) split(image, "flac");
  split("wav", "wav");
  split("flac", "wav");
}

// Audio before track 1 longer than 2 s is a track 00; shorter, it opens track 1.
TEST(CueSplit, AudioBeforeTheFirstTrack) {
  TempDir dir;
  // 00:05:00 and 00:07:30; 00:01:00 and 00:04:00.
  MakeTones(dir / "long/disc.wav", 44100, 16, {220500, 105840, 114660});
  WriteText(dir / "long/disc.cue",
            "TITLE \"Long\"\nFILE \"disc.wav\" WAVE\n"
            "  TRACK 01 AUDIO\n    TITLE \"Long A\"\n    INDEX 01 00:05:00\n"
            "  TRACK 02 AUDIO\n    TITLE \"Long B\"\n    INDEX 01 00:07:30\n");
  MakeTones(dir / "short/disc.wav", 44100, 16, {44100, 132300, 264600});
  WriteText(dir / "short/disc.cue",
            "TITLE \"Short\"\nFILE \"disc.wav\" WAVE\n"
            "  TRACK 01 AUDIO\n    TITLE \"Short A\"\n    INDEX 01 00:01:00\n"
            "  TRACK 02 AUDIO\n    TITLE \"Short B\"\n    INDEX 01 00:04:00\n");
  const Finished run = Convert(
      dir, {"-q", "-f", "flac", "-o", dir / "out", dir / "long/disc.cue", dir / "short/disc.cue"});
  ASSERT_EQ(run.Status, 0) << run.Err;

  const std::vector<std::string> names = FilesIn(dir / "out");
  ASSERT_EQ(names.size(), 5u) << ::testing::PrintToString(names);
  EXPECT_TRUE(names[0].starts_with("00")) << names[0];
  EXPECT_EQ(std::vector<std::string>(names.begin() + 1, names.end()),
            Named({"01 Long A", "02 Long B", "01 Short A", "02 Short B"}, "flac"));
  const std::string longPcm = Pcm(dir / "long/disc.wav"), shortPcm = Pcm(dir / "short/disc.wav");
  EXPECT_TRUE(SamePcm(Pcm(dir / ("out/" + names[0])), Slice(longPcm, 0, 220500)));
  EXPECT_TRUE(SamePcm(Pcm(dir / "out/01 Long A.flac"), Slice(longPcm, 220500, 105840)));
  EXPECT_TRUE(SamePcm(Pcm(dir / "out/02 Long B.flac"), Slice(longPcm, 326340, 114660)));
  EXPECT_TRUE(SamePcm(Pcm(dir / "out/01 Short A.flac"), Slice(shortPcm, 0, 176400)));
  EXPECT_TRUE(SamePcm(Pcm(dir / "out/02 Short B.flac"), Slice(shortPcm, 176400, 264600)));
}

// A track that starts in one file runs on into the next up to the following track's INDEX 01,
// and is listed under the file that holds its first sample. A sheet of one file a track, in
// two formats, its pregaps at the ends of the files before, gives the files back.
TEST(CueSplit, SheetsOfSeveralFiles) {
  TempDir dir;
  MakeTones(dir / "disc/part1.wav", 44100, 16, {308811});
  // Track 2's INDEX 01 at 00:02:30, track 3's at 00:05:00 of part2.
  MakeTones(dir / "disc/part2.wav", 44100, 16, {105840, 114660, 176400});
  WriteText(dir / "disc/disc.cue",
            "PERFORMER \"Two Files\"\nTITLE \"Split Set\"\n"
            "FILE \"part1.wav\" WAVE\n"
            "  TRACK 01 AUDIO\n    TITLE \"Across\"\n    INDEX 01 00:00:00\n"
            "FILE \"part2.wav\" WAVE\n"
            "  TRACK 02 AUDIO\n    TITLE \"Beyond\"\n    INDEX 00 00:00:00\n"
            "    INDEX 01 00:02:30\n"
            "  TRACK 03 AUDIO\n    TITLE \"Closing\"\n    INDEX 01 00:05:00\n");
  MakeTones(dir / "files/1.wav", 44100, 16, {200003});
  MakeTones(dir / "files/2.wav", 44100, 16, {150001});
  MakeFlacOf(dir / "files/2.wav", dir / "files/2.flac");
  fs::remove(dir / "files/2.wav");
  WriteText(dir / "files/files.cue",
            "FILE \"1.wav\" WAVE\n"
            "  TRACK 01 AUDIO\n    TITLE \"Own One\"\n    INDEX 01 00:00:00\n"
            "  TRACK 02 AUDIO\n    TITLE \"Own Two\"\n    INDEX 00 00:04:10\n"
            "FILE \"2.flac\" WAVE\n    INDEX 01 00:00:00\n");
  const Finished run = Convert(
      dir, {"-f", "flac", "-o", dir / "out", dir / "disc/disc.cue", dir / "files/files.cue"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  ASSERT_EQ(FilesIn(dir / "out"),
            Named({"01 Across", "02 Beyond", "03 Closing", "01 Own One", "02 Own Two"}, "flac"));
  const std::string part1 = Pcm(dir / "disc/part1.wav"), part2 = Pcm(dir / "disc/part2.wav");
  EXPECT_TRUE(SamePcm(Pcm(dir / "out/01 Across.flac"), part1 + Slice(part2, 0, 105840)));
  EXPECT_TRUE(SamePcm(Pcm(dir / "out/02 Beyond.flac"), Slice(part2, 105840, 114660)));
  EXPECT_TRUE(SamePcm(Pcm(dir / "out/03 Closing.flac"), Slice(part2, 220500, 176400)));
  EXPECT_NE(run.Out.find("done: " + dir / "disc/part1.wav" + " — 01 Across -> "), std::string::npos)
      << run.Out;
  EXPECT_NE(run.Out.find("done: " + dir / "disc/part2.wav" + " — 02 Beyond -> "), std::string::npos)
      << run.Out;
  EXPECT_TRUE(SamePcm(Pcm(dir / "out/01 Own One.flac"), Pcm(dir / "files/1.wav")));
  EXPECT_TRUE(SamePcm(Pcm(dir / "out/02 Own Two.flac"), Pcm(dir / "files/2.flac")));
}

// 48 kHz frames are 640 samples; 24 bits stay 24; Opus tracks (48 kHz, no resampling)
// decode to exactly their lengths.
TEST(CueSplit, HighRateImage) {
  TempDir dir;
  // 00:03:41 and 00:07:07 at 640 samples a frame; 12 s and 333 samples in all.
  const std::vector<int64_t> lengths = {170240, 170240, 235853};
  MakeTones(dir / "src/hires.wav", 48000, 24, lengths);
  MakeFlacOf(dir / "src/hires.wav", dir / "disc/hires.flac");
  WriteText(dir / "disc/hires.cue",
            "TITLE \"Hi Res\"\nFILE \"hires.flac\" WAVE\n"
            "  TRACK 01 AUDIO\n    TITLE \"One\"\n    INDEX 01 00:00:00\n"
            "  TRACK 02 AUDIO\n    TITLE \"Two\"\n    INDEX 01 00:03:41\n"
            "  TRACK 03 AUDIO\n    TITLE \"Three\"\n    INDEX 01 00:07:07\n");
  const std::vector<std::string> stems = {"01 One", "02 Two", "03 Three"};
  const std::string image = Pcm(dir / "src/hires.wav", 24);
  for (const std::string ext : {"flac", "opus"}) {
    SCOPED_TRACE(ext);
    const std::string out = dir / ext;
    const Finished run = Convert(dir, {"-q", "-f", ext, "-o", out, dir / "disc/hires.cue"});
    ASSERT_EQ(run.Status, 0) << run.Err;
    ASSERT_EQ(FilesIn(out), Named(stems, ext));
    int64_t first = 0;
    for (size_t i = 0; i < stems.size(); ++i) {
      const std::string track = out + "/" + stems[i] + "." + ext;
      if (ext == "flac")
        EXPECT_TRUE(SamePcm(Pcm(track, 24), Slice(image, first, lengths[i], 24), 24)) << track;
      else
        EXPECT_EQ(DecodedFrames(track, 2), static_cast<size_t>(lengths[i])) << track;
      first += lengths[i];
    }
  }
}

// A FLAC image with no sheet beside it splits by the CUESHEET block it carries (which holds
// no titles), or by the sheet in its CUESHEET comment.
TEST(CueSplit, SheetsInsideTheImage) {
  const Album& album = TheAlbum();
  TempDir dir;
  fs::create_directories(dir / "block");
  fs::create_directories(dir / "comment");
  fs::copy_file(album.Image("flac"), dir / "block/album.flac");
  fs::copy_file(album.Image("flac"), dir / "comment/album.flac");
  // The image ends inside a CD frame, so metaflac marks the block as not CD-DA, yet numbers
  // its lead-out 170 all the same.
  Sh("metaflac --import-cuesheet-from=" + Quoted(album.Sheet("flac")) + " " +
     Quoted(dir / "block/album.flac"));
  Sh("metaflac --set-tag-from-file=CUESHEET=" + Quoted(album.Sheet("flac")) + " " +
     Quoted(dir / "comment/album.flac"));
  for (const char* kind : {"block", "comment"}) {
    SCOPED_TRACE(kind);
    const std::string out = dir / ("out-" + std::string(kind));
    const Finished run =
        Convert(dir, {"-q", "-f", "flac", "-o", out, dir / (std::string(kind) + "/album.flac")});
    ASSERT_EQ(run.Status, 0) << run.Err;
    if (kind == std::string("comment")) {
      ExpectAlbumSamples(out, "flac");
      continue;
    }
    // Untitled tracks: their numbers lead their names.
    const std::vector<std::string> names = FilesIn(out);
    ASSERT_EQ(names.size(), std::size(kAlbum)) << ::testing::PrintToString(names);
    for (size_t i = 0; i < std::size(kAlbum); ++i) {
      EXPECT_TRUE(names[i].starts_with("0" + std::to_string(i + 1))) << names[i];
      EXPECT_TRUE(SamePcm(Pcm(out + "/" + names[i]), album.Shnsplit[i])) << names[i];
    }
  }
}

// Sheets in Windows-1252 and Shift-JIS give UTF-8 names and tags.
TEST(CueSplit, SheetsInOtherCharacterSets) {
  TempDir dir;
  struct Sheet {
    const char* Folder;
    const char* Codec;
    const char* Album;
    const char* Artist;
    const char* Titles[2];
  };
  const Sheet sheets[] = {
      {"latin", "cp1252", "Chansons d'été", "Zoë Sängerin", {"Café Crème", "Über den Wolken"}},
      {"japanese",
       "shift_jis",
       "日本の歌曲集",
       "山田太郎と仲間たち",
       {"夜明けの歌を聴きながら", "さくら咲く春の日に"}}};
  std::vector<std::string> arguments = {"-q", "-f", "flac", "-o", dir / "out"};
  for (const Sheet& sheet : sheets) {
    const std::string folder = dir / sheet.Folder;
    MakeTones(folder + "/disc.wav", 44100, 16, {132300, 132300});
    WriteEncoded(folder + "/disc.cue",
                 "PERFORMER \"" + std::string(sheet.Artist) + "\"\nTITLE \"" + sheet.Album +
                     "\"\nFILE \"disc.wav\" WAVE\n"
                     "  TRACK 01 AUDIO\n    TITLE \"" +
                     sheet.Titles[0] +
                     "\"\n    INDEX 01 00:00:00\n"
                     "  TRACK 02 AUDIO\n    TITLE \"" +
                     sheet.Titles[1] + "\"\n    INDEX 01 00:03:00\n",
                 sheet.Codec);
    arguments.push_back(folder + "/disc.cue");
  }
  const Finished run = Convert(dir, arguments);
  ASSERT_EQ(run.Status, 0) << run.Err;
  std::vector<std::string> expected;
  for (const Sheet& sheet : sheets)
    for (int i = 0; i < 2; ++i)
      expected.push_back("0" + std::to_string(i + 1) + " " + sheet.Titles[i]);
  ASSERT_EQ(FilesIn(dir / "out"), Named(expected, "flac"));
  for (const Sheet& sheet : sheets)
    for (int i = 0; i < 2; ++i) {
      auto tags = TagsOf(dir / ("out/0" + std::to_string(i + 1) + " " + sheet.Titles[i] + ".flac"));
      EXPECT_EQ(tags["TITLE"], sheet.Titles[i]);
      EXPECT_EQ(tags["ARTIST"], sheet.Artist);
      EXPECT_EQ(tags["ALBUM"], sheet.Album);
    }
}

class CueSplitFormats : public ::testing::TestWithParam<std::string> {};

// Each track of each format carries the sheet's tags and the image's cover, and decodes to
// exactly its length: an encoder's delay and padding recorded, so the tracks play gaplessly.
TEST_P(CueSplitFormats, TagsCoverAndExactLengths) {
  const std::string ext = GetParam();
  const Album& album = TheAlbum();
  TempDir dir;
  const Finished run = Convert(dir, {"-q", "-f", ext, "-o", dir / "out", album.Sheet("flac")});
  ASSERT_EQ(run.Status, 0) << run.Err;
  ASSERT_EQ(FilesIn(dir / "out"), Named(AlbumStems(), ext));
  size_t total = 0;
  for (size_t i = 0; i < std::size(kAlbum); ++i) {
    const std::string track = dir / ("out/" + AlbumStems()[i] + "." + ext);
    SCOPED_TRACE(track);
    auto tags = TagsOf(track);
    EXPECT_EQ(tags["TITLE"], kAlbum[i].Title);
    EXPECT_EQ(tags["ARTIST"], kAlbum[i].Artist);
    EXPECT_EQ(tags["ALBUMARTIST"], "Disc Performer");
    EXPECT_EQ(tags["ALBUM"], "Test Album");
    EXPECT_EQ(tags["COMPOSER"], kAlbum[i].Composer);
    EXPECT_EQ(tags["DATE"], "2003");
    EXPECT_EQ(tags["GENRE"], "Chamber Pop");
    EXPECT_EQ(tags["TRACKNUMBER"], std::to_string(i + 1));
    EXPECT_EQ(tags["TRACKTOTAL"], "4");
    EXPECT_EQ(tags["DISCNUMBER"], "1");
    EXPECT_EQ(tags["DISCTOTAL"], "2");
    EXPECT_EQ(tags["ISRC"], i == 0 ? "USABC0300001" : i == 2 ? "USABC0300003" : "");
    EXPECT_TRUE(tags["PICTURE"].ends_with("|" + album.CoverSha1)) << tags["PICTURE"];
    const size_t frames = PlayedFrames(track);
    EXPECT_EQ(frames, static_cast<size_t>(AlbumTrackLength(i)));
    total += frames;
  }
  EXPECT_EQ(total, static_cast<size_t>(kAlbumLength));
}

INSTANTIATE_TEST_SUITE_P(Formats, CueSplitFormats, ::testing::Values("flac", "mp3", "m4a"),
                         [](const auto& param) { return param.param; });

// A name template takes its fields from the sheet.
TEST(CueSplit, NameTemplateFilledFromTheSheet) {
  TempDir dir;
  const Finished run = Convert(dir, {"-q", "-f", "wav", "--name", "{album}/{track:02} - {title}",
                                     "-o", dir / "out", TheAlbum().Sheet("wav")});
  ASSERT_EQ(run.Status, 0) << run.Err;
  std::vector<std::string> expected;
  for (size_t i = 0; i < std::size(kAlbum); ++i)
    expected.push_back("Test Album/0" + std::to_string(i + 1) + " - " + kAlbum[i].Title + ".wav");
  EXPECT_EQ(FilesIn(dir / "out"), expected);
}

// However the image is reached (through its sheet, by itself with the sheet beside, both, or
// in its folder) it converts once, as tracks; --no-cue converts it whole.
TEST(CueSplit, ImageReachedSeveralWaysConvertsOnce) {
  const Album& album = TheAlbum();
  TempDir dir;
  const std::string folder = fs::path(album.Image("flac")).parent_path();
  const std::vector<std::vector<std::string>> ways = {{album.Sheet("flac"), album.Image("flac")},
                                                      {album.Image("flac"), album.Sheet("flac")},
                                                      {album.Image("flac")},
                                                      {folder}};
  for (size_t way = 0; way < ways.size(); ++way) {
    const std::string out = dir / ("out" + std::to_string(way));
    std::vector<std::string> arguments = {"-f", "flac", "-o", out};
    arguments.insert(arguments.end(), ways[way].begin(), ways[way].end());
    const Finished run = Convert(dir, arguments);
    SCOPED_TRACE(::testing::PrintToString(ways[way]));
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(FilesIn(out), Named(AlbumStems(), "flac"));
    EXPECT_EQ(LinesStarting(run.Out, "done: "), 4u) << run.Out;
    EXPECT_EQ(LinesStarting(run.Out, "4 converted, 0 failed"), 1u) << run.Out;
  }

  const Finished whole = Convert(dir, {"-q", "--no-cue", "-f", "flac", "-o", dir / "whole",
                                       album.Sheet("flac"), album.Image("flac")});
  ASSERT_EQ(whole.Status, 0) << whole.Err;
  ASSERT_EQ(FilesIn(dir / "whole"), std::vector<std::string>{"album.flac"});
  EXPECT_TRUE(SamePcm(Pcm(dir / "whole/album.flac"), album.ImagePcm));
}

// A sheet that cannot be followed fails its image alone, naming the line at fault.
TEST(CueSplit, BrokenSheetsFailOnlyTheirImages) {
  TempDir dir;
  const std::string head =
      "FILE \"disc.wav\" WAVE\n  TRACK 01 AUDIO\n    TITLE \"Bad One\"\n"
      "    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    TITLE \"Bad Two\"\n";
  const std::map<std::string, std::string> broken = {
      // Past the end of the 6 s image.
      {"past", "TITLE \"Past\"\n" + head + "    INDEX 01 00:30:00\n"},
      // Track 3 before track 2.
      {"back", "TITLE \"Back\"\n" + head +
                   "    INDEX 01 00:04:00\n  TRACK 03 AUDIO\n    INDEX 01 00:02:00\n"},
      {"missing", "TITLE \"Missing\"\nFILE \"nothere.wav\" WAVE\n" +
                      head.substr(head.find('\n') + 1) + "    INDEX 01 00:02:00\n"},
  };
  std::vector<std::string> arguments = {"-q", "-f", "flac", "-o", dir / "out"};
  for (const auto& [name, sheet] : broken) {
    MakeTones(dir / (name + "/disc.wav"), 44100, 16, {264600});
    WriteText(dir / (name + "/" + name + ".cue"), sheet);
    arguments.push_back(dir / (name + "/" + name + ".cue"));
  }
  MakeTones(dir / "good/disc.wav", 44100, 16, {88200, 176400});
  WriteText(dir / "good/good.cue",
            "FILE \"disc.wav\" WAVE\n  TRACK 01 AUDIO\n    TITLE \"Good One\"\n"
            "    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    TITLE \"Good Two\"\n"
            "    INDEX 01 00:02:00\n");
  arguments.push_back(dir / "good/good.cue");

  const Finished run = Convert(dir, arguments);
  EXPECT_NE(run.Status, 0);
  ASSERT_EQ(FilesIn(dir / "out"), Named({"01 Good One", "02 Good Two"}, "flac")) << run.Err;
  const std::string good = Pcm(dir / "good/disc.wav");
  EXPECT_TRUE(SamePcm(Pcm(dir / "out/01 Good One.flac"), Slice(good, 0, 88200)));
  EXPECT_TRUE(SamePcm(Pcm(dir / "out/02 Good Two.flac"), Slice(good, 88200, 176400)));
  const std::pair<const char*, const char*> faults[] = {{"past.cue", "line 8:"},
                                                        {"back.cue", "line 10:"}};
  for (const auto& [sheet, at] : faults) {
    const std::string line = LineWith(run.Err, sheet);
    EXPECT_TRUE(line.starts_with("failed: ")) << run.Err;
    EXPECT_NE(line.find(at), std::string::npos) << line;
  }
  EXPECT_TRUE(LineWith(run.Err, "nothere.wav").starts_with("failed: ")) << run.Err;
  EXPECT_EQ(LinesStarting(run.Err, "failed: "), 3u) << run.Err;
}
