// Which entries a batch gets from disc images and their cue sheets: sheets given, beside their
// images or renamed with them, each disc once, and a disc that cannot be split as one failure.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "AppTestFiles.h"
#include "app/CueSources.h"

using namespace tunevert;
using namespace tunevert::testing;

namespace {

constexpr int kRate = 44100;

void WriteImage(const std::string& Path, int Seconds, int Rate = kRate) {
  WriteWav(Path, RampPcm(Rate * Seconds, 2, 16), 2, 16, Rate);
}

void WriteText(const std::string& Path, const std::string& Text) {
  std::ofstream(Path, std::ios::binary) << Text;
}

std::string ThreeTracks(const std::string& File) {
  return "TITLE \"Disc\"\nFILE \"" + File +
         "\" WAVE\n  TRACK 01 AUDIO\n    TITLE \"One\"\n    INDEX 01 00:00:00\n"
         "  TRACK 02 AUDIO\n    TITLE \"Two\"\n    INDEX 01 00:01:10\n"
         "  TRACK 03 AUDIO\n    INDEX 01 00:02:00\n";
}

// What each entry is: "Album.wav — 02 Two", "song.wav", or "failed: <message>".
std::vector<std::string> Described(const std::vector<TBatchSource>& Sources) {
  std::vector<std::string> out;
  for (const TBatchSource& source : Sources)
    out.push_back(source.Track && !source.Track->Failure.empty()
                      ? "failed: " + source.Track->Failure
                      : SourceCaption(source));
  return out;
}

std::vector<TBatchSource> Given(const std::vector<std::string>& Paths) {
  std::vector<TBatchSource> sources;
  for (const std::string& path : Paths) sources.push_back({path, {}});
  return sources;
}

}  // namespace

TEST(CueSources, EachDiscOnceWhereItWasFirstListed) {
  TempDir dir;
  WriteImage(dir / "Album.wav", 3);
  WriteImage(dir / "song.wav", 1);
  WriteText(dir / "Album.cue", ThreeTracks("Album.wav"));
  const auto sources = SplitCueImages(
      Given({dir / "Album.wav", dir / "song.wav", dir / "Album.cue", dir / "Album.wav"}));
  EXPECT_EQ(Described(sources),
            (std::vector<std::string>{"Album.wav \u2014 01 One", "Album.wav \u2014 02 Two",
                                      "Album.wav \u2014 03", "song.wav"}));
  // The tracks cover the image: 1 s + 10 frames, then to 2 s, then to the end.
  ASSERT_EQ(sources.size(), 4u);
  const int64_t frame = kRate / 75;
  EXPECT_EQ(sources[0].Track->Span.SampleCount(), kRate + 10 * frame);
  EXPECT_EQ(sources[1].Track->Span.SampleCount(), kRate - 10 * frame);
  EXPECT_EQ(sources[2].Track->Span.SampleCount(), kRate);
  EXPECT_EQ(sources[2].Track->Pieces().front().File, dir / "Album.wav");
  // A folder finds the sheet, which claims its image.
  EXPECT_EQ(Described(SplitCueImages(ExpandSources({dir.Path.string()}))), Described(sources));
}

TEST(CueSources, SheetsFoundBesideOrRenamedWithTheirImages) {
  TempDir dir;
  // Ripped as WAV, encoded later: the sheet still names the WAV file, in another case.
  WriteImage(dir / "live.WAV", 3);
  WriteText(dir / "Live.cue", ThreeTracks("Live.wav"));
  // A sheet beside its image under the image's whole name.
  WriteImage(dir / "Other.wav", 3);
  WriteText(dir / "Other.wav.cue", ThreeTracks("whatever.wav"));
  const auto sources = SplitCueImages(Given({dir / "Live.cue", dir / "Other.wav"}));
  EXPECT_EQ(Described(sources),
            (std::vector<std::string>{"live.WAV \u2014 01 One", "live.WAV \u2014 02 Two",
                                      "live.WAV \u2014 03", "Other.wav \u2014 01 One",
                                      "Other.wav \u2014 02 Two", "Other.wav \u2014 03"}));
  // A sheet that names the ripper's own path names the file beside it.
  WriteImage(dir / "Win.wav", 3);
  WriteText(dir / "Win.cue", ThreeTracks("C:\\Rips\\Win.wav"));
  ASSERT_EQ(SplitCueImages(Given({dir / "Win.cue"})).size(), 3u);
  // Without splitting, a sheet stands for its images, each once.
  EXPECT_EQ(Described(WithoutCueSheets(Given({dir / "Live.cue", dir / "live.WAV"}))),
            (std::vector<std::string>{"live.WAV"}));
}

TEST(CueSources, ADiscThatCannotBeSplitFailsAloneWithItsReason) {
  TempDir dir;
  WriteImage(dir / "Short.wav", 1);
  WriteText(dir / "Short.cue", ThreeTracks("Short.wav"));
  WriteText(dir / "Missing.cue", ThreeTracks("Missing.wav"));
  WriteImage(dir / "a.wav", 2);
  WriteImage(dir / "b.wav", 2, 48000);
  WriteText(dir / "Mixed.cue",
            "FILE \"a.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
            "FILE \"b.wav\" WAVE\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n");
  WriteImage(dir / "fine.wav", 1);
  const auto described =
      Described(SplitCueImages(Given({dir / "Short.cue", dir / "Short.wav", dir / "Missing.cue",
                                      dir / "Mixed.cue", dir / "fine.wav"})));
  ASSERT_EQ(described.size(), 4u);
  EXPECT_EQ(described[0],
            "failed: Cue sheet Short.cue, line 8: track 2 starts at 00:01:10, past the end of "
            "\"Short.wav\" (00:01:00).");
  EXPECT_EQ(described[1],
            "failed: Cue sheet Missing.cue, line 2: the file \"Missing.wav\" is not there");
  EXPECT_NE(described[2].find("differ in sample rate"), std::string::npos) << described[2];
  EXPECT_EQ(described[3], "fine.wav");
}
