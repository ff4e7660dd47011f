#pragma once

#include <map>
#include <string>
#include <vector>

#include "pipeline/AuFile.h"

namespace tunevert {

// A stretch of an audio file: Count sample frames from First on.
struct TAuFilePiece {
  std::string File;
  int64_t First = 0;
  int64_t Count = 0;
};

// The pieces played one after another as one source, each decoded by the input its format
// registers: a track of a disc image, which may run on from one file into the next. All
// pieces must share rate, channels and bits; a piece whose file ends before its Count fails
// the pass rather than giving a short track. It plays from its start only: it cannot seek, and
// a range that starts inside it fails the pass.
class TAuSpliceIn final : public TAuFileIn {
 public:
  explicit TAuSpliceIn(TComponent* AOwner);
  ~TAuSpliceIn() override;
  std::string ClassName() const override { return "TAuSpliceIn"; }

  // Also names the input after the first piece's file, for messages.
  void SetPieces(std::vector<TAuFilePiece> Pieces);
  const std::vector<TAuFilePiece>& Pieces() const { return FPieces; }
  // Why the last open failed, naming the file ("" after a good one): Valid() only says false.
  const std::string& OpenFailure() const { return FOpenFailure; }

 protected:
  void OpenSource() override;
  void CloseSource() override;
  void ProduceData(void*& Buffer, uint32_t& Bytes) override;
  bool SeekToSample(int64_t& SampleNum) override;

 private:
  // The input of a piece's format, made when first needed and kept for the next pieces.
  TAuFileIn* InputFor(const std::string& File);
  // Opens piece Index for reading; false past the last.
  bool OpenPiece(size_t Index);
  void ClosePiece();
  // Opens the first piece's file for its format; raises with the reason.
  void ReadFormat();

  std::vector<TAuFilePiece> FPieces;
  std::string FOpenFailure;
  std::map<std::string, TAuFileIn*> FInputs;  // by format Id
  TAuFileIn* FCurrent = nullptr;              // the piece being read, inited
  size_t FPiece = 0;
  int64_t FPieceLeft = 0;  // bytes the current piece still owes
};

}  // namespace tunevert
