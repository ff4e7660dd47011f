// Cue sheets carried inside images: FLAC CUESHEET blocks imported by metaflac, CUESHEET
// comments set by metaflac, APE items on WavPack files (ffmpeg) added by mutagen; each read
// back through ReadCueSheet.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "AppTestFiles.h"
#include "cue/CueSheet.h"
#include "cue/EmbeddedCue.h"

using namespace tunevert;
using namespace tunevert::testing;

namespace {

void RunTool(const std::string& Command) {
  int status = -1;
  const std::string output = CommandOutput(Command + " 2>&1", &status);
  ASSERT_EQ(status, 0) << Command << "\n" << output;
}

void WriteText(const std::string& Path, const std::string& Text) {
  std::ofstream(Path, std::ios::binary) << Text;
}

// A FLAC file of a sine tone, made by sox and flac.
std::string ToneFlac(const TempDir& Dir, const std::string& Name, int Rate, int Seconds) {
  const std::string wav = Dir / (Name + ".wav"), flac = Dir / (Name + ".flac");
  RunTool("sox -n -r " + std::to_string(Rate) + " -c 2 -b 16 " + Quoted(wav) + " synth " +
          std::to_string(Seconds) + " sine 440");
  RunTool("flac -s -f -o " + Quoted(flac) + " " + Quoted(wav));
  return flac;
}

void ImportBlock(const TempDir& Dir, const std::string& Flac, const std::string& Sheet) {
  WriteText(Dir / "import.cue", Sheet);
  RunTool("metaflac --import-cuesheet-from=" + Quoted(Dir / "import.cue") + " " + Quoted(Flac));
}

// What splitting and tagging use of each track.
using TTrackPoints = std::tuple<int, int64_t, int64_t, std::string>;

std::vector<TTrackPoints> Points(const TCueSheet& Sheet) {
  std::vector<TTrackPoints> points;
  for (const TCueTrack& track : Sheet.Tracks)
    points.emplace_back(track.Number, track.Index00, track.Index01, track.Isrc);
  return points;
}

// A CD image: a catalog, ISRCs, a pregap, starts between seconds, pre-emphasis.
const std::string kCdSheet =
    "CATALOG 1234567890123\n"
    "FILE \"disc.wav\" WAVE\n"
    "  TRACK 01 AUDIO\n"
    "    ISRC GBAAA9300001\n"
    "    INDEX 01 00:00:00\n"
    "  TRACK 02 AUDIO\n"
    "    INDEX 00 00:58:40\n"
    "    INDEX 01 01:00:17\n"
    "  TRACK 03 AUDIO\n"
    "    ISRC GBAAA9300003\n"
    "    FLAGS PRE\n"
    "    INDEX 01 01:13:01\n";

TEST(EmbeddedCue, FlacBlocksAsMetaflacImportsThem) {
  TempDir dir;
  {
    SCOPED_TRACE("44.1 kHz, a CD sheet");
    const std::string flac = ToneFlac(dir, "disc", 44100, 90);
    ImportBlock(dir, flac, kCdSheet);
    const std::optional<std::string> text = EmbeddedCueSheet(flac);
    ASSERT_TRUE(text.has_value());
    const TCueSheet ours = ReadCueSheet(*text, "disc.flac");
    ASSERT_EQ(ours.Files.size(), 1u);
    EXPECT_EQ(ours.Files[0].Name, "disc.flac");
    EXPECT_EQ(ours.Catalog, "1234567890123");
    // The lead-out is no track.
    EXPECT_EQ(Points(ours), Points(ReadCueSheet(kCdSheet, "import.cue")));
    EXPECT_EQ(Points(ours),
              Points(ReadCueSheet(CommandOutput("metaflac --export-cuesheet-to=- " + Quoted(flac)),
                                  "export.cue")));
    EXPECT_EQ(ours.Tracks[2].Flags, std::vector<std::string>{"PRE"});
  }
  {
    // A frame is 640 samples; metaflac keeps the positions as samples, outside CD rules.
    SCOPED_TRACE("48 kHz, a hidden first track");
    const std::string flac = ToneFlac(dir, "hires", 48000, 30);
    const std::string sheet =
        "FILE \"hires.wav\" WAVE\n"
        "  TRACK 01 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:03:10\n"
        "  TRACK 02 AUDIO\n    ISRC USSM15900113\n    INDEX 00 00:11:74\n    INDEX 01 00:12:33\n"
        "  TRACK 03 AUDIO\n    INDEX 01 00:20:01\n";
    ImportBlock(dir, flac, sheet);
    const std::optional<std::string> text = EmbeddedCueSheet(flac);
    ASSERT_TRUE(text.has_value());
    const TCueSheet ours = ReadCueSheet(*text, "hires.flac");
    EXPECT_EQ(Points(ours), Points(ReadCueSheet(sheet, "import.cue")));
    EXPECT_TRUE(ours.Catalog.empty());
    EXPECT_EQ(std::get<2>(Points(ours)[0]), 235);  // 150400 samples
  }
}

// A sheet rounded to whole frames would cut the image elsewhere than its block says.
TEST(EmbeddedCue, BlockPositionsBetweenFramesGiveNothing) {
  TempDir dir;
  const std::string hires = ToneFlac(dir, "hires", 48000, 2);
  ImportBlock(dir, hires,
              "FILE \"x.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 0\n"
              "  TRACK 02 AUDIO\n    INDEX 01 1000\n");
  EXPECT_EQ(EmbeddedCueSheet(hires), std::nullopt);
  // At 8 kHz a frame would be 106.67 samples: no position but 0 is one.
  const std::string low = ToneFlac(dir, "low", 8000, 2);
  ImportBlock(dir, low, "FILE \"x.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 0\n");
  EXPECT_EQ(EmbeddedCueSheet(low), std::nullopt);
}

TEST(EmbeddedCue, FlacCommentComesWholeAndWinsOverABlock) {
  TempDir dir;
  const std::string flac = ToneFlac(dir, "disc", 44100, 90);
  // UTF-8 titles and CRLF line ends, as a ripper writes them: the comment is the sheet as is.
  const std::string sheet =
      "PERFORMER \"Ærøskøbing Ensemble\"\r\nTITLE \"東京の夜\"\r\nFILE \"disc.wav\" WAVE\r\n"
      "  TRACK 01 AUDIO\r\n    TITLE \"Café\"\r\n    INDEX 01 00:00:00\r\n"
      "  TRACK 02 AUDIO\r\n    INDEX 01 00:30:12\r\n";
  WriteText(dir / "comment.cue", sheet);
  RunTool("metaflac --set-tag-from-file=CUESHEET=" + Quoted(dir / "comment.cue") + " " +
          Quoted(flac));
  EXPECT_EQ(EmbeddedCueSheet(flac), sheet);

  ImportBlock(dir, flac, kCdSheet);
  const std::optional<std::string> text = EmbeddedCueSheet(flac);
  EXPECT_EQ(text, sheet);
  ASSERT_TRUE(text.has_value());
  const TCueSheet read = ReadCueSheet(*text, "disc.flac");
  EXPECT_EQ(Points(read), (std::vector<TTrackPoints>{{1, -1, 0, ""}, {2, -1, 30 * 75 + 12, ""}}));
  EXPECT_EQ(read.Tracks[0].Title, "Café");
}

TEST(EmbeddedCue, WavPackApeItem) {
  TempDir dir;
  const std::string wv = dir / "disc.wv";
  RunTool("ffmpeg -nostdin -v error -f lavfi -i sine=r=44100:d=90 -ac 2 -c:a wavpack " +
          Quoted(wv));
  EXPECT_EQ(EmbeddedCueSheet(wv), std::nullopt);

  // The key in lower case, among other items, a picture among them, and an ID3v1 block
  // after the tag, as taggers that write both leave them.
  WriteText(dir / "disc.cue", kCdSheet);
  const std::string script =
      "import sys\n"
      "from mutagen.apev2 import APEv2, APEValue, BINARY\n"
      "tags = APEv2()\n"
      "tags['Title'] = 'Image'\n"
      "tags['Cover Art (Front)'] = APEValue(b'front.jpg\\0\\xff\\xd8' + bytes(10), BINARY)\n"
      "tags['Artist'] = ['One', 'Two']\n"
      "if len(sys.argv) > 2: tags['cuesheet'] = open(sys.argv[2], encoding='utf-8').read()\n"
      "tags.save(sys.argv[1])\n"
      "with open(sys.argv[1], 'ab') as f: f.write(b'TAG' + b'Old title'.ljust(125, b'\\0'))\n";
  WriteText(dir / "tag.py", script);
  RunTool("/usr/bin/python3 " + Quoted(dir / "tag.py") + " " + Quoted(wv));
  EXPECT_EQ(EmbeddedCueSheet(wv), std::nullopt) << "a tag without the item";

  const std::string tagged = dir / "tagged.wv";
  RunTool("ffmpeg -nostdin -v error -f lavfi -i sine=r=44100:d=90 -ac 2 -c:a wavpack " +
          Quoted(tagged));
  RunTool("/usr/bin/python3 " + Quoted(dir / "tag.py") + " " + Quoted(tagged) + " " +
          Quoted(dir / "disc.cue"));
  const std::optional<std::string> text = EmbeddedCueSheet(tagged);
  EXPECT_EQ(text, kCdSheet);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(Points(ReadCueSheet(*text, "tagged.wv")), Points(ReadCueSheet(kCdSheet, "disc.cue")));
}

TEST(EmbeddedCue, FilesWithoutOneGiveNothing) {
  TempDir dir;
  EXPECT_EQ(EmbeddedCueSheet(ToneFlac(dir, "plain", 44100, 1)), std::nullopt);
  EXPECT_EQ(EmbeddedCueSheet(dir / "plain.wav"), std::nullopt);
  EXPECT_EQ(EmbeddedCueSheet(dir / "missing.flac"), std::nullopt);
  // A sheet's text under an image's name is no image.
  for (const char* name : {"text.flac", "text.wv", "text.ape"}) {
    WriteText(dir / name, kCdSheet);
    EXPECT_EQ(EmbeddedCueSheet(dir / name), std::nullopt) << name;
  }
  WriteText(dir / "empty.wv", "");
  EXPECT_EQ(EmbeddedCueSheet(dir / "empty.wv"), std::nullopt);
}

}  // namespace
