// Stretches of the lossless inputs, alone and spliced one after another, against ffmpeg's
// decode of whole files that sox, flac, ffmpeg and jmac made.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "pipeline/AuSpliceIn.h"
#include "pipeline/FormatSpec.h"
#include "platform/Exception.h"
#include "tests/WMTestSupport.h"

using namespace tunevert;
using namespace tunevert::testing;

namespace {

bool HaveTool(const std::string& Name) {
  return std::system(("command -v " + Name + " >/dev/null 2>&1").c_str()) == 0;
}

struct TMadeFile {
  std::string Path;
  uint32_t FrameBytes = 0;
  std::vector<uint8_t> Pcm;  // ffmpeg's decode of the whole file
  int64_t Frames() const { return static_cast<int64_t>(Pcm.size() / FrameBytes); }
};

const std::string& Folder() {
  static const struct TScratch {
    std::string Path;
    TScratch() : Path(::testing::TempDir() + "splice-input-XXXXXX") { mkdtemp(Path.data()); }
    ~TScratch() {
      std::error_code ignored;
      std::filesystem::remove_all(Path, ignored);
    }
  } folder;
  return folder.Path;
}

// Long enough that a start far in goes through the demuxers' seeks, not a decode from the
// top; odd lengths, so that no file ends on a block.
const struct {
  const char* Name;
  const char* Source;  // the file {in} stands for
  const char* Command;
  bool Wide = false;  // 24-bit
} kRecipes[] = {
    {"a.wav", "",
     "sox -D -R -n -r 44100 -c 2 -b 16 {out} synth 21.3717 pinknoise sine 523 gain -4"},
    {"b.wav", "",
     "sox -D -R -n -r 44100 -c 2 -b 16 {out} synth 6.1013 sine 330 brownnoise gain -6"},
    {"c24.wav", "",
     "sox -D -R -n -r 48000 -c 2 -b 24 {out} synth 12.2221 whitenoise sine 440 gain -9", true},
    {"a.flac", "a.wav", "flac -s -f -o {out} {in}"},
    {"b.flac", "b.wav", "flac -s -f -o {out} {in}"},
    {"a.wv", "a.wav", "ffmpeg -nostdin -v error -i {in} -c:a wavpack {out}"},
    {"c24.wv", "c24.wav", "ffmpeg -nostdin -v error -i {in} -c:a wavpack {out}", true},
    {"a.aiff", "a.wav", "ffmpeg -nostdin -v error -i {in} -c:a pcm_s16be {out}"},
    // Extra high compression: the longest frames a disc image is likely to have.
    {"a.ape", "a.wav", "jmac c4 {in} {out} >/dev/null"},
};

// The file, made on first use; an empty Path when the tool that makes it is missing.
const TMadeFile& Made(const std::string& Name) {
  static std::map<std::string, TMadeFile> files;
  if (auto found = files.find(Name); found != files.end()) return found->second;
  const auto& recipe = *std::find_if(std::begin(kRecipes), std::end(kRecipes),
                                     [&](const auto& R) { return R.Name == Name; });
  std::string command = recipe.Command;
  const std::string input = *recipe.Source ? Made(recipe.Source).Path : "";
  TMadeFile& file = files[Name];
  if (!HaveTool(command.substr(0, command.find(' '))) || (*recipe.Source && input.empty()))
    return file;
  const std::string path = Folder() + "/" + Name;
  command.replace(command.find("{out}"), 5, "'" + path + "'");
  if (const size_t at = command.find("{in}"); at != std::string::npos)
    command.replace(at, 4, "'" + input + "'");
  RunTool(command);
  file.Path = path;
  file.FrameBytes = recipe.Wide ? 6 : 4;
  file.Pcm = FfmpegDecode(path, recipe.Wide ? "s24le" : "s16le");
  return file;
}

TComponentPtr<TAuFileIn> InputFor(const std::string& Path) {
  const TFormatSpec* format = FormatForFile(Path);
  if (format == nullptr || !format->MakeInput) return nullptr;
  return TComponentPtr<TAuFileIn>(format->MakeInput(nullptr));
}

std::vector<uint8_t> Frames(const TMadeFile& File, int64_t First, int64_t Count) {
  const auto begin = File.Pcm.begin() + First * File.FrameBytes;
  return {begin, begin + Count * File.FrameBytes};
}

class ExactRange : public ::testing::TestWithParam<const char*> {};

// Each format's own input, as the splice input uses it: a range starts and ends on its
// frames wherever they lie among the codec's blocks, the file's end included.
TEST_P(ExactRange, DeliversTheFramesOfTheFullDecode) {
  const TMadeFile& file = Made(GetParam());
  if (file.Path.empty()) GTEST_SKIP() << "the tool that makes " << GetParam() << " is missing";
  auto in = InputFor(file.Path);
  ASSERT_NE(in, nullptr);
  in->SetFileName(file.Path);
  ASSERT_TRUE(in->Valid());
  const int64_t total = file.Frames();
  ASSERT_EQ(in->TotalSamples(), total) << "the announced length is not the decoded one";
  ASSERT_EQ(in->Channels() * in->BitsPerSample() / 8, file.FrameBytes);
  const int64_t middle = total / 2 + 13;
  for (auto [first, last] : {std::pair<int64_t, int64_t>{7, 1006},
                             {4095, 4097},
                             {123457, 123457},
                             {middle, middle + 3 * 44100 + 11},
                             {total - 3001, total - 2},
                             {total - 3001, total - 1},
                             {total - 1, total - 1},
                             {total / 3 + 5, -1}}) {
    SCOPED_TRACE(std::to_string(first) + ".." + std::to_string(last));
    in->SetStartSample(first);
    in->SetEndSample(last);
    const std::vector<uint8_t> ours = ReadInput(*in, 3001);
    in->Flush();
    const int64_t count = (last == -1 ? total - 1 : last) - first + 1;
    ASSERT_EQ(static_cast<int64_t>(ours.size()), count * file.FrameBytes);
    EXPECT_TRUE(ours == Frames(file, first, count));
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, ExactRange,
                         ::testing::Values("a.flac", "c24.wav", "a.wv", "c24.wv", "a.aiff",
                                           "a.ape"),
                         [](const auto& Info) {
                           std::string name = Info.param;
                           name[name.find('.')] = '_';
                           return name;
                         });

std::vector<uint8_t> ReadSplice(TAuSpliceIn& In) {
  std::vector<uint8_t> ours = ReadInput(In, 4000);
  In.Flush();
  return ours;
}

TEST(SpliceInput, PlaysStretchesOfSeveralFilesAsOneSource) {
  const TMadeFile& a = Made("a.flac");
  const TMadeFile& b = Made("b.flac");
  const TMadeFile& wv = Made("a.wv");
  if (a.Path.empty()) GTEST_SKIP() << "flac is missing";
  // The same format twice, so one input serves two files, then another format.
  const std::vector<TAuFilePiece> pieces = {
      {a.Path, 300007, 100003}, {b.Path, 0, b.Frames()}, {wv.Path, 5, 0}, {wv.Path, 700001, 44100}};
  auto splice = MakeComponent<TAuSpliceIn>(nullptr);
  TAuSpliceIn& in = *splice;
  in.SetPieces(pieces);
  EXPECT_EQ(in.FileName(), a.Path);
  EXPECT_EQ(in.SampleRate(), 44100u);
  EXPECT_EQ(in.Channels(), 2u);
  EXPECT_EQ(in.BitsPerSample(), 16u);
  EXPECT_EQ(in.TotalSamples(), 100003 + b.Frames() + 44100);
  std::vector<uint8_t> theirs = Frames(a, 300007, 100003);
  for (const auto& more : {b.Pcm, Frames(wv, 700001, 44100)})
    theirs.insert(theirs.end(), more.begin(), more.end());
  const std::vector<uint8_t> first = ReadSplice(in);
  EXPECT_EQ(first.size(), theirs.size());
  EXPECT_TRUE(first == theirs);
  // The pieces' files are closed with the pass, and a second pass starts over.
  EXPECT_EQ(RuntimeLiveObjects(), 0);
  EXPECT_TRUE(ReadSplice(in) == theirs);
}

TEST(SpliceInput, FailsThePassRatherThanGiveAShortTrack) {
  const TMadeFile& a = Made("a.flac");
  const TMadeFile& b = Made("b.flac");
  const TMadeFile& wide = Made("c24.wav");
  if (a.Path.empty()) GTEST_SKIP() << "flac is missing";
  const struct {
    const char* Name;
    std::vector<TAuFilePiece> Pieces;
    std::string Culprit;
  } cases[] = {
      {"runs past the end", {{a.Path, 0, 1000}, {b.Path, b.Frames() - 500, 501}}, b.Path},
      {"starts past the end", {{b.Path, b.Frames(), 10}}, b.Path},
      {"another rate and width", {{a.Path, 0, 1000}, {wide.Path, 0, 1000}}, wide.Path},
      {"no such file", {{a.Path, 0, 1000}, {Folder() + "/gone.flac", 0, 10}}, "gone.flac"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto splice = MakeComponent<TAuSpliceIn>(nullptr);
    TAuSpliceIn& in = *splice;
    in.SetPieces(c.Pieces);
    try {
      ReadInput(in, 4000);
      ADD_FAILURE() << "the pass ended without an error";
    } catch (const EAuException& e) {
      EXPECT_NE(std::string(e.what()).find(c.Culprit), std::string::npos) << e.what();
    }
    in.Flush();
  }
  // A first file that cannot be read says why to whoever asks after Valid().
  auto splice = MakeComponent<TAuSpliceIn>(nullptr);
  splice->SetPieces({{Folder() + "/gone.flac", 0, 10}, {a.Path, 0, 1000}});
  EXPECT_FALSE(splice->Valid());
  EXPECT_NE(splice->OpenFailure().find("gone.flac"), std::string::npos) << splice->OpenFailure();
  // Nor is a start it cannot reach played from somewhere else.
  splice->SetPieces({{a.Path, 0, 1000}});
  EXPECT_TRUE(splice->Valid());
  EXPECT_EQ(splice->OpenFailure(), "");
  splice->SetStartSample(10);
  EXPECT_THROW(splice->Init(), EAuException);
  splice->Flush();
}

}  // namespace
