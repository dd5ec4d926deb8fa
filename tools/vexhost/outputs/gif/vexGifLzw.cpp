// GIF's variable-width LZW. Most of its time goes on the one branch that no predictor can
// learn, whether the string goes on; the table is kept large and sparse so that at least the
// lookups seldom probe twice.
#include "vexGifLzw.h"

#include <algorithm>

#include "vexGifNear.h"

namespace {

// GIF codes have at most 12 bits; like giflib we clear as soon as code 4095 would be next.
constexpr unsigned kLastCode = 4095;
constexpr int kSlotBits = 15;
constexpr unsigned kSlots = 1u << kSlotBits;

// Lossy: how far ahead a near colour's string is followed to see whether it goes on.
constexpr unsigned kLookahead = 8;

unsigned SlotOf(std::uint32_t nKey) { return (nKey * 0x9E3779B1u) >> (32 - kSlotBits); }

// The code of the string nKey, or 0 when the table has none; *pSlot is then where it would go.
inline unsigned Lookup(const std::uint16_t* pSlots, const std::uint32_t* pKeys, std::uint32_t nKey,
                       unsigned* pSlot) {
  unsigned nSlot = SlotOf(nKey);
  unsigned nCode;
  while ((nCode = pSlots[nSlot]) != 0 && pKeys[nCode] != nKey) {
    nSlot = (nSlot + 1) & (kSlots - 1);
  }
  *pSlot = nSlot;
  return nCode;
}

// Codes packed least significant bit first, as GIF wants them, a 32-bit word at a time.
class CodeWriter {
 public:
  explicit CodeWriter(std::uint8_t* pOut) : m_pOut(pOut) {}
  void Put(unsigned nCode, int nBits) {
    m_nBuffer |= static_cast<std::uint64_t>(nCode) << m_nBuffered;
    m_nBuffered += nBits;
    if (m_nBuffered >= 32) {
      const auto nWord = static_cast<std::uint32_t>(m_nBuffer);
      m_pOut[0] = static_cast<std::uint8_t>(nWord);
      m_pOut[1] = static_cast<std::uint8_t>(nWord >> 8);
      m_pOut[2] = static_cast<std::uint8_t>(nWord >> 16);
      m_pOut[3] = static_cast<std::uint8_t>(nWord >> 24);
      m_pOut += 4;
      m_nBuffer >>= 32;
      m_nBuffered -= 32;
    }
  }
  // Pads the last byte with zero bits; returns the end of the stream.
  std::uint8_t* Finish() {
    for (; m_nBuffered > 0; m_nBuffered -= 8) {
      *m_pOut++ = static_cast<std::uint8_t>(m_nBuffer);
      m_nBuffer >>= 8;
    }
    m_nBuffered = 0;
    return m_pOut;
  }

 private:
  std::uint8_t* m_pOut;
  std::uint64_t m_nBuffer = 0;
  int m_nBuffered = 0;
};

// The codes of one image and the width they are written with. GIF has no 1-bit codes: a
// two-colour map still starts from 2-bit indices. Like giflib, the width grows once the next
// code to assign no longer fits, checked after each code is written.
class CodeStream {
 public:
  CodeStream(int nBitsPerPixel, std::uint8_t* pOut)
      : nMinBits(std::max(2, std::min(8, nBitsPerPixel))),
        nMask((1u << nMinBits) - 1),
        nClear(1u << nMinBits),
        nEnd(nClear + 1),
        m_writer(pOut) {
    Restart();
  }
  void Put(unsigned nCode) {
    m_writer.Put(nCode, m_nBits);
    if (nNextCode >= m_nLimit) m_nLimit = 1u << ++m_nBits;
  }
  // After a clear code the table, and the width, start again.
  void Restart() {
    nNextCode = nEnd + 1;
    m_nBits = nMinBits + 1;
    m_nLimit = 1u << m_nBits;
  }
  std::uint8_t* Finish() { return m_writer.Finish(); }

  const int nMinBits;
  const unsigned nMask;
  const unsigned nClear;
  const unsigned nEnd;
  unsigned nNextCode = 0;  // the code the next string gets

 private:
  CodeWriter m_writer;
  int m_nBits = 0;
  unsigned m_nLimit = 0;
};

// At most one code of 12 bits per index, a clear code every few thousand and the first clear,
// the last string and the end code, plus the word the writer may spill.
std::size_t MostCodeBytes(std::size_t nCount) { return (nCount + nCount / 2048 + 4) * 12 / 8 + 8; }

// Lossy: the strings a few pixels ahead, the one for pixel nPixel first, in a ring that
// drops its first as the pixels go by. bStopped: the table has no string after the last one
// (or the pixels end there).
struct Path {
  static constexpr unsigned kRing = 16;  // more than kLookahead + 1
  std::uint16_t aCodes[kRing];
  unsigned nHead = 0;
  unsigned nLength = 0;
  std::size_t nPixel = 0;
  bool bStopped = false;

  void Start(unsigned nCode, std::size_t nAt) {
    nHead = 0;
    aCodes[0] = static_cast<std::uint16_t>(nCode);
    nLength = 1;
    nPixel = nAt;
    bStopped = false;
  }
  unsigned First() const { return aCodes[nHead]; }
  unsigned Last() const { return aCodes[(nHead + nLength - 1) & (kRing - 1)]; }
  void Push(unsigned nCode) {
    aCodes[(nHead + nLength++) & (kRing - 1)] = static_cast<std::uint16_t>(nCode);
  }
  void PopFirst() {
    if (nLength == 0) return;
    nHead = (nHead + 1) & (kRing - 1);
    --nLength;
    ++nPixel;
  }
};

}  // namespace

vexGifLzw::vexGifLzw() : m_aSlots(kSlots, 0), m_aKeys(kLastCode + 1, 0) {
  // No table holds more strings than that, so adding one never allocates.
  m_aUsed.reserve(kLastCode + 1);
}

void vexGifLzw::Encode(const std::uint8_t* pIndices, std::size_t nCount, int nBitsPerPixel,
                       std::vector<std::uint8_t>* pOut) {
  m_aCodes.resize(MostCodeBytes(nCount));
  CodeStream codes(nBitsPerPixel, m_aCodes.data());
  const unsigned nMask = codes.nMask;

  // Locals, not members: the code stores go through a byte pointer, which may alias
  // anything, and would make the compiler reload members after each one.
  std::uint16_t* const pSlots = m_aSlots.data();
  std::uint32_t* const pKeys = m_aKeys.data();
  const auto clearTable = [&] {
    for (std::uint16_t nSlot : m_aUsed) pSlots[nSlot] = 0;
    m_aUsed.clear();
  };

  codes.Put(codes.nClear);
  if (nCount > 0) {
    unsigned nCurrent = pIndices[0] & nMask;
    for (std::size_t i = 1; i < nCount; ++i) {
      const unsigned nIndex = pIndices[i] & nMask;
      const std::uint32_t nKey = nCurrent << 8 | nIndex;
      unsigned nSlot;
      const unsigned nCode = Lookup(pSlots, pKeys, nKey, &nSlot);
      if (nCode != 0) {
        nCurrent = nCode;
        continue;
      }
      codes.Put(nCurrent);
      nCurrent = nIndex;
      if (codes.nNextCode >= kLastCode) {
        codes.Put(codes.nClear);
        codes.Restart();
        clearTable();
      } else {
        pKeys[codes.nNextCode] = nKey;
        pSlots[nSlot] = static_cast<std::uint16_t>(codes.nNextCode++);
        m_aUsed.push_back(static_cast<std::uint16_t>(nSlot));
      }
    }
    codes.Put(nCurrent);
  }
  codes.Put(codes.nEnd);
  const std::size_t nBytes = static_cast<std::size_t>(codes.Finish() - m_aCodes.data());
  clearTable();

  AppendBlocks(codes.nMinBits, nBytes, pOut);
}

void vexGifLzw::AppendBlocks(int nMinBits, std::size_t nBytes,
                             std::vector<std::uint8_t>* pOut) const {
  pOut->reserve(pOut->size() + 1 + nBytes + nBytes / 255 + 2);
  pOut->push_back(static_cast<std::uint8_t>(nMinBits));
  for (std::size_t nAt = 0; nAt < nBytes; nAt += 255) {
    const std::size_t nBlock = std::min<std::size_t>(255, nBytes - nAt);
    pOut->push_back(static_cast<std::uint8_t>(nBlock));
    pOut->insert(pOut->end(), m_aCodes.begin() + static_cast<std::ptrdiff_t>(nAt),
                 m_aCodes.begin() + static_cast<std::ptrdiff_t>(nAt + nBlock));
  }
  pOut->push_back(0);
}

void vexGifLzw::EncodeLossy(const std::uint8_t* pIndices, const std::uint32_t* pPixels,
                            const std::uint32_t* pPalette, std::size_t nCount, int nBitsPerPixel,
                            int nTolerance, std::vector<std::uint8_t>* pOut) {
  if (nTolerance <= 0) {
    Encode(pIndices, nCount, nBitsPerPixel, pOut);
    return;
  }
  m_aCodes.resize(MostCodeBytes(nCount));
  CodeStream codes(nBitsPerPixel, m_aCodes.data());
  const unsigned nMask = codes.nMask;

  std::uint16_t* const pSlots = m_aSlots.data();
  std::uint32_t* const pKeys = m_aKeys.data();
  m_aFirstChild.assign(kLastCode + 1, 0);
  m_aNextSibling.resize(kLastCode + 1);
  std::uint16_t* const pFirst = m_aFirstChild.data();
  std::uint16_t* const pNext = m_aNextSibling.data();
  const auto clearTable = [&] {
    for (std::uint16_t nSlot : m_aUsed) pSlots[nSlot] = 0;
    m_aUsed.clear();
    std::fill(pFirst, pFirst + kLastCode + 1, std::uint16_t{0});
  };
  const vexGifNear near(nTolerance);
  // The first string after nCode whose last index has a colour near nTrue, 0 when none has.
  // The whole list is read, so that the only branch is its end; the lists are short.
  const auto nearChild = [&](unsigned nCode, std::uint32_t nTrue) -> unsigned {
    unsigned nFound = 0;
    for (unsigned nChild = pFirst[nCode]; nChild != 0; nChild = pNext[nChild]) {
      const bool bTake = nFound == 0 && near(pPalette[pKeys[nChild] & 0xFFu], nTrue);
      nFound = bTake ? nChild : nFound;
    }
    return nFound;
  };
  // The string after nCode for pixel i: its own index, else the first near colour; 0 when the
  // table has neither.
  const auto next = [&](unsigned nCode, std::size_t i) -> unsigned {
    // Most strings are the last of their line, and need no lookup to say so.
    if (pFirst[nCode] == 0) return 0;
    unsigned nSlot;
    const unsigned nExact = Lookup(pSlots, pKeys, nCode << 8 | (pIndices[i] & nMask), &nSlot);
    return nExact != 0 ? nExact : nearChild(nCode, pPixels[i]);
  };
  // How far a string could go is found by following next() a few pixels ahead. The path
  // followed from the string taken is kept: the next pixel's own string is its second step,
  // so that only one more step has to be looked up, not the whole path again. The table only
  // changes when a code is written, and then the path is dropped.
  const auto extend = [&](Path* pPath) {
    while (pPath->nLength <= kLookahead && !pPath->bStopped) {
      const std::size_t nAt = pPath->nPixel + pPath->nLength;
      const unsigned nCode = nAt < nCount ? next(pPath->Last(), nAt) : 0;
      if (nCode == 0) {
        pPath->bStopped = true;
      } else {
        pPath->Push(nCode);
      }
    }
  };
  // A string has at most one string after it per index.
  std::uint16_t aNear[256];
  Path aPaths[3];
  Path* pKept = &aPaths[0];
  Path* pTryA = &aPaths[1];
  Path* pTryB = &aPaths[2];
  // The path from string nCode at pixel i: the one kept when it starts there, else a new one
  // in *pScratch.
  const auto pathFrom = [&](unsigned nCode, std::size_t i, Path* pScratch) -> Path* {
    Path* pPath = pKept;
    if (pKept->nLength == 0 || pKept->nPixel != i || pKept->First() != nCode) {
      pPath = pScratch;
      pPath->Start(nCode, i);
    }
    extend(pPath);
    return pPath;
  };
  const auto keep = [&](Path* pPath) {
    if (pPath == pTryA) std::swap(pKept, pTryA);
    if (pPath == pTryB) std::swap(pKept, pTryB);
  };

  codes.Put(codes.nClear);
  if (nCount > 0) {
    unsigned nCurrent = pIndices[0] & nMask;
    for (std::size_t i = 1; i < nCount; ++i) {
      const unsigned nIndex = pIndices[i] & nMask;
      const std::uint32_t nKey = nCurrent << 8 | nIndex;
      pKept->PopFirst();
      unsigned nSlot;
      const unsigned nCode = Lookup(pSlots, pKeys, nKey, &nSlot);
      unsigned nBest = nCode;
      Path* pBest = nCode != 0 ? pathFrom(nCode, i, pTryA) : nullptr;
      unsigned nBestReach = pBest != nullptr ? pBest->nLength : 0;
      if (nBestReach > kLookahead) {
        keep(pBest);
        nCurrent = nCode;
        continue;
      }
      // The strings that may take the pixel, gathered first without a branch on each test
      // (whether a colour is near is anyone's guess), then weighed in the table's order. The
      // pixel's own string is one of them, and has been weighed already.
      const std::uint32_t nTrue = pPixels[i];
      unsigned nNear = 0;
      for (unsigned nChild = pFirst[nCurrent]; nChild != 0; nChild = pNext[nChild]) {
        aNear[nNear] = static_cast<std::uint16_t>(nChild);
        nNear += static_cast<unsigned>(nChild != nCode) &
                 static_cast<unsigned>(near(pPalette[pKeys[nChild] & 0xFFu], nTrue));
      }
      for (unsigned n = 0; n < nNear; ++n) {
        const unsigned nChild = aNear[n];
        Path* pPath = pathFrom(nChild, i, pBest == pTryA ? pTryB : pTryA);
        if (pPath->nLength > nBestReach) {
          nBest = nChild;
          nBestReach = pPath->nLength;
          pBest = pPath;
          if (nBestReach > kLookahead) break;
        }
      }
      if (nBest != 0) {
        keep(pBest);
        nCurrent = nBest;
        continue;
      }
      pKept->nLength = 0;
      codes.Put(nCurrent);
      if (codes.nNextCode >= kLastCode) {
        codes.Put(codes.nClear);
        codes.Restart();
        clearTable();
      } else {
        const unsigned nNew = codes.nNextCode++;
        pKeys[nNew] = nKey;
        pSlots[nSlot] = static_cast<std::uint16_t>(nNew);
        m_aUsed.push_back(static_cast<std::uint16_t>(nSlot));
        pNext[nNew] = pFirst[nCurrent];
        pFirst[nCurrent] = static_cast<std::uint16_t>(nNew);
      }
      nCurrent = nIndex;
    }
    codes.Put(nCurrent);
  }
  codes.Put(codes.nEnd);
  const std::size_t nBytes = static_cast<std::size_t>(codes.Finish() - m_aCodes.data());
  clearTable();
  AppendBlocks(codes.nMinBits, nBytes, pOut);
}
