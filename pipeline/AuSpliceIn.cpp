#include "pipeline/AuSpliceIn.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "pipeline/FormatSpec.h"

namespace tunevert {

TAuSpliceIn::TAuSpliceIn(TComponent* AOwner) : TAuFileIn(AOwner) {
  // Only a restart from the first piece is possible; a pass that loops reopens instead.
  FSeekable = false;
}

// The piece inputs are owned components, freed by TComponent after this.
TAuSpliceIn::~TAuSpliceIn() = default;

void TAuSpliceIn::SetPieces(std::vector<TAuFilePiece> Pieces) {
  SetFileName(Pieces.empty() ? std::string() : Pieces.front().File);
  FPieces = std::move(Pieces);
}

TAuFileIn* TAuSpliceIn::InputFor(const std::string& File) {
  const TFormatSpec* format = FormatForFile(File);
  if (format == nullptr || !format->Readable())
    throw EAuException(File + " is not in a format that can be read");
  std::lock_guard lock(*OpenCS);
  TAuFileIn*& input = FInputs[format->Id];
  if (input == nullptr) input = format->MakeInput(this);
  return input;
}

void TAuSpliceIn::OpenSource() {
  std::lock_guard lock(*OpenCS);
  if (FOpened != 0) return;
  FValid = false;
  FSR = FChan = FBPS = 0;
  FTime = 0;
  FSize = 0;
  FTotalSamples = 0;
  try {
    ReadFormat();
  } catch (const std::exception& e) {
    FOpenFailure = e.what();
    throw;
  }
  FOpenFailure.clear();
  FValid = true;
  FOpened = 1;
}

void TAuSpliceIn::ReadFormat() {
  if (FPieces.empty()) throw EAuException("The track has no audio to play");
  int64_t frames = 0;
  for (const TAuFilePiece& piece : FPieces) {
    if (piece.First < 0 || piece.Count < 0)
      throw EAuException(piece.File + ": a stretch of it with a negative start or length");
    frames += piece.Count;
  }
  const std::string& file = FPieces.front().File;
  TAuFileIn* first = InputFor(file);
  first->SetFileName(file);
  if (!first->Valid()) throw EAuException(file + " is not a valid or supported audio file");
  FSR = first->SampleRate();
  FChan = first->Channels();
  FBPS = first->BitsPerSample();
  const int64_t frameBytes = int64_t{FChan} * (FBPS / 8);
  if (FSR == 0 || frameBytes == 0) throw EAuException(file + " holds no audio");
  FTotalSamples = frames;
  FSize = frames * frameBytes;
  FTime = static_cast<uint32_t>(frames / FSR);
}

void TAuSpliceIn::CloseSource() {
  std::lock_guard lock(*OpenCS);
  ClosePiece();
  // Inputs left open by the property reads would hold their files between passes.
  for (auto& [id, input] : FInputs) {
    try {
      input->Flush();
    } catch (...) {
      // Closing frees what it can; nothing read depends on it.
    }
  }
  FPiece = 0;
  FPieceLeft = 0;
  FOpened = 0;
}

bool TAuSpliceIn::OpenPiece(size_t Index) {
  // Empty stretches (a track that starts exactly where a file ends) take no file at all.
  while (Index < FPieces.size() && FPieces[Index].Count == 0) ++Index;
  FPiece = Index;
  if (Index >= FPieces.size()) return false;
  const TAuFilePiece& piece = FPieces[Index];
  TAuFileIn* input = InputFor(piece.File);
  input->SetFileName(piece.File);
  if (!input->Valid()) throw EAuException(piece.File + " is not a valid or supported audio file");
  if (input->SampleRate() != FSR || input->Channels() != FChan || input->BitsPerSample() != FBPS)
    throw EAuException(piece.File +
                       " differs from the track's first file in sample rate, channels or bits");
  input->SetStartSample(piece.First);
  input->SetEndSample(piece.First + piece.Count - 1);
  try {
    input->Init();
  } catch (const std::exception& e) {
    throw EAuException(piece.File + ": " + e.what());
  }
  FCurrent = input;
  FPieceLeft = piece.Count * (int64_t{FChan} * (FBPS / 8));
  return true;
}

void TAuSpliceIn::ClosePiece() {
  TAuFileIn* input = std::exchange(FCurrent, nullptr);
  if (input == nullptr) return;
  try {
    input->Flush();
  } catch (...) {
    // The piece has been read as far as it is needed; a failed close loses nothing.
  }
}

void TAuSpliceIn::ProduceData(void*& Buffer, uint32_t& Bytes) {
  if (!Busy) throw EAuException("The Stream is not opened");
  Buffer = nullptr;
  if (FSampleSize != 0) Bytes -= Bytes % FSampleSize;
  if (Bytes == 0) return;
  for (;;) {
    if (FCurrent == nullptr && !OpenPiece(FPiece)) {
      Bytes = 0;
      return;
    }
    if (FPieceLeft > 0) break;
    ClosePiece();
    ++FPiece;
  }
  const std::string& file = FPieces[FPiece].File;
  uint32_t got = static_cast<uint32_t>(std::min<int64_t>(Bytes, FPieceLeft));
  try {
    FCurrent->GetData(Buffer, got);
  } catch (const std::exception& e) {
    // A track may span files: the message says which one failed.
    throw EAuException(file + ": " + e.what());
  }
  // A short piece would make a short track, silently: the disc's files do not match its
  // sheet.
  if (got == 0) throw EAuException(file + " ended before the track's end");
  FPieceLeft -= got;
  Bytes = got;
}

bool TAuSpliceIn::SeekToSample(int64_t& SampleNum) {
  if (SampleNum != 0) return false;
  ClosePiece();
  FPiece = 0;
  FPieceLeft = 0;
  return true;
}

}  // namespace tunevert
