// The palette readers' failures, recorded and put into words.
#include "vexPaletteFailure.h"

namespace {

// Names longer than this are cut in the text, so that what follows them still fits a short
// buffer.
constexpr DWORD kNameInText = 160;

// A 32-bit value, signed or not. Byte counts summed from 32-bit parts can pass 32 bits.
void AddNumber(vexBoundedText* pText, long long nValue) {
  if (nValue < 0) {
    pText->AddSigned(static_cast<LONG>(nValue));
  } else if (nValue > 0xFFFFFFFFll) {
    pText->Add("more than 4294967295");
  } else {
    pText->AddUnsigned(static_cast<DWORD>(nValue));
  }
}

// The faults of the name and of the host's file layer. False for any other fault.
bool AddFileFault(const vexPaletteFailure& failure, vexBoundedText* pText) {
  switch (failure.nFault) {
    case vexPaletteFault::kNameTooLong:
      pText->Add("the name is longer than ");
      AddNumber(pText, failure.nValue);
      pText->Add(" characters");
      return true;
    case vexPaletteFault::kNotBmpOrTga:
      pText->Add("not a .bmp or .tga name");
      return true;
    case vexPaletteFault::kCannotOpen:
      pText->Add("cannot be opened");
      return true;
    case vexPaletteFault::kReadFailed:
      pText->Add("cannot be read");
      return true;
    case vexPaletteFault::kNoSize:
      pText->Add("its size cannot be read");
      return true;
    case vexPaletteFault::kShortRead:
      pText->Add("ends before the pixel rows (a read came up short)");
      return true;
    case vexPaletteFault::kNoMemory:
      pText->Add("no memory for its pixel rows (");
      AddNumber(pText, failure.nValue);
      pText->Add(" bytes)");
      return true;
    default:
      return false;
  }
}

// The index asked for against the rows the header claims. False for any other fault.
bool AddIndexFault(const vexPaletteFailure& failure, vexBoundedText* pText) {
  const long long nValue = failure.nValue;
  const long long nExpected = failure.nExpected;
  switch (failure.nFault) {
    case vexPaletteFault::kIndexBelowOne:
      pText->Add("row ");
      AddNumber(pText, nValue);
      pText->Add(" asked for, rows are counted from 1");
      return true;
    case vexPaletteFault::kIndexPastRows:
      pText->Add("row ");
      AddNumber(pText, nValue);
      pText->Add(" of ");
      AddNumber(pText, nExpected);
      pText->Add(" (the file has ");
      AddNumber(pText, nExpected);
      pText->Add(nExpected == 1 ? " row)" : " rows)");
      return true;
    case vexPaletteFault::kTopDown:
      pText->Add("rows stored top-down (height ");
      AddNumber(pText, nValue);
      pText->Add("), bottom-up required");
      return true;
    default:
      return false;
  }
}

// The BMP compression codes a paint program is likely to write.
void AddCompression(vexBoundedText* pText, long long nValue) {
  pText->Add("compressed (");
  if (nValue == 1) {
    pText->Add("RLE, 8 bits");
  } else if (nValue == 2) {
    pText->Add("RLE, 4 bits");
  } else if (nValue == 3) {
    pText->Add("bit fields");
  } else {
    pText->Add("compression ");
    AddNumber(pText, nValue);
  }
  pText->Add("), uncompressed required");
}

// A header field that is not a palette's. False for any other fault.
bool AddFieldFault(const vexPaletteFailure& failure, vexBoundedText* pText) {
  const long long nValue = failure.nValue;
  const long long nExpected = failure.nExpected;
  switch (failure.nFault) {
    case vexPaletteFault::kInfoHeader:
      pText->Add("info header of ");
      AddNumber(pText, nValue);
      pText->Add(" bytes, ");
      AddNumber(pText, nExpected);
      pText->Add(" required");
      return true;
    case vexPaletteFault::kBitCount:
    case vexPaletteFault::kDepth:
      AddNumber(pText, nValue);
      pText->Add(failure.nFault == vexPaletteFault::kBitCount
                     ? " bits per pixel, 24 required"
                     : " bits per pixel, 24 or 32 required");
      return true;
    case vexPaletteFault::kCompressed:
      AddCompression(pText, nValue);
      return true;
    case vexPaletteFault::kImageType:
      pText->Add("image type ");
      AddNumber(pText, nValue);
      pText->Add(", uncompressed true colour (type 2) required");
      return true;
    case vexPaletteFault::kColourMap:
      pText->Add("colour map type ");
      AddNumber(pText, nValue);
      pText->Add(", no colour map (type 0) required");
      return true;
    case vexPaletteFault::kWidth:
      AddNumber(pText, nValue);
      pText->Add(" pixels wide, ");
      AddNumber(pText, nExpected);
      pText->Add(" required");
      return true;
    default:
      return false;
  }
}

// The sizes: of the header, of the rows claimed, of the file against them. False for any
// other fault.
bool AddSizeFault(const vexPaletteFailure& failure, vexBoundedText* pText) {
  switch (failure.nFault) {
    case vexPaletteFault::kShortHeader:
      pText->Add("shorter than its ");
      AddNumber(pText, failure.nValue);
      pText->Add("-byte header");
      return true;
    case vexPaletteFault::kTooLarge:
      AddNumber(pText, failure.nValue);
      pText->Add(" rows claimed, more bytes than 32 bits can count");
      return true;
    case vexPaletteFault::kShortRows:
      pText->Add("ends before the pixel rows (");
      AddNumber(pText, failure.nValue);
      pText->Add(" bytes, ");
      AddNumber(pText, failure.nExpected);
      pText->Add(" needed)");
      return true;
    default:
      return false;
  }
}

}  // namespace

int vexPaletteFailure_Set(vexPaletteFailure* pFailure, vexPaletteFault nFault, long long nValue,
                          long long nExpected) {
  if (pFailure != nullptr) {
    pFailure->nFault = nFault;
    pFailure->nValue = nValue;
    pFailure->nExpected = nExpected;
  }
  return 0;
}

void vexPaletteFailure_Describe(const vexPaletteFailure& failure, const char* pFileName,
                                vexBoundedText* pText) {
  if (failure.nFault == vexPaletteFault::kNone) return;
  if (failure.nFault == vexPaletteFault::kNoName) {
    pText->Add("no palette file name given");
    return;
  }
  pText->Add("palette file '").AddCut(pFileName, kNameInText).Add("': ");
  if (AddFileFault(failure, pText) || AddIndexFault(failure, pText)) return;
  if (AddFieldFault(failure, pText)) return;
  AddSizeFault(failure, pText);
}
