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
  const long long nValue = failure.nValue;
  const long long nExpected = failure.nExpected;
  switch (failure.nFault) {
    case vexPaletteFault::kNone:
    case vexPaletteFault::kNoName:
      break;
    case vexPaletteFault::kNameTooLong:
      pText->Add("the name is longer than ");
      AddNumber(pText, nValue);
      pText->Add(" characters");
      break;
    case vexPaletteFault::kNotBmpOrTga:
      pText->Add("not a .bmp or .tga name");
      break;
    case vexPaletteFault::kCannotOpen:
      pText->Add("cannot be opened");
      break;
    case vexPaletteFault::kReadFailed:
      pText->Add("cannot be read");
      break;
    case vexPaletteFault::kShortHeader:
      pText->Add("shorter than its ");
      AddNumber(pText, nValue);
      pText->Add("-byte header");
      break;
    case vexPaletteFault::kIndexBelowOne:
      pText->Add("row ");
      AddNumber(pText, nValue);
      pText->Add(" asked for, rows are counted from 1");
      break;
    case vexPaletteFault::kIndexPastRows:
      pText->Add("row ");
      AddNumber(pText, nValue);
      pText->Add(" of ");
      AddNumber(pText, nExpected);
      pText->Add(" (the file has ");
      AddNumber(pText, nExpected);
      pText->Add(nExpected == 1 ? " row)" : " rows)");
      break;
    case vexPaletteFault::kTopDown:
      pText->Add("rows stored top-down (height ");
      AddNumber(pText, nValue);
      pText->Add("), bottom-up required");
      break;
    case vexPaletteFault::kInfoHeader:
      pText->Add("info header of ");
      AddNumber(pText, nValue);
      pText->Add(" bytes, ");
      AddNumber(pText, nExpected);
      pText->Add(" required");
      break;
    case vexPaletteFault::kBitCount:
    case vexPaletteFault::kDepth:
      AddNumber(pText, nValue);
      pText->Add(failure.nFault == vexPaletteFault::kBitCount ? " bits per pixel, 24 required"
                                                               : " bits per pixel, 24 or 32 required");
      break;
    case vexPaletteFault::kCompressed:
      pText->Add("compressed (");
      // The BMP compression codes a paint program is likely to write.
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
      break;
    case vexPaletteFault::kImageType:
      pText->Add("image type ");
      AddNumber(pText, nValue);
      pText->Add(", uncompressed true colour (type 2) required");
      break;
    case vexPaletteFault::kColourMap:
      pText->Add("colour map type ");
      AddNumber(pText, nValue);
      pText->Add(", no colour map (type 0) required");
      break;
    case vexPaletteFault::kWidth:
      AddNumber(pText, nValue);
      pText->Add(" pixels wide, ");
      AddNumber(pText, nExpected);
      pText->Add(" required");
      break;
    case vexPaletteFault::kTooLarge:
      AddNumber(pText, nValue);
      pText->Add(" rows claimed, more bytes than 32 bits can count");
      break;
    case vexPaletteFault::kNoSize:
      pText->Add("its size cannot be read");
      break;
    case vexPaletteFault::kShortRows:
      pText->Add("ends before the pixel rows (");
      AddNumber(pText, nValue);
      pText->Add(" bytes, ");
      AddNumber(pText, nExpected);
      pText->Add(" needed)");
      break;
    case vexPaletteFault::kShortRead:
      pText->Add("ends before the pixel rows (a read came up short)");
      break;
    case vexPaletteFault::kNoMemory:
      pText->Add("no memory for its pixel rows (");
      AddNumber(pText, nValue);
      pText->Add(" bytes)");
      break;
  }
}
