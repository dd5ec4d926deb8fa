// The x87 control and status words and SSE's MXCSR, read and written directly, for the tests
// that run the module in every FPU mode: the Windows test host (both ABIs, no C++ library) and
// the Linux tests. x86 only; GNU-style inline assembly, which g++, MinGW and clang all take.
#pragma once

inline unsigned vexReadX87ControlWord() {
  unsigned short nWord = 0;
  __asm__ __volatile__("fnstcw %0" : "=m"(nWord));
  return nWord;
}

inline unsigned vexReadX87StatusWord() {
  unsigned short nWord = 0;
  __asm__ __volatile__("fnstsw %0" : "=m"(nWord));
  return nWord;
}

// Clears the pending x87 exceptions first, so that unmasking cannot raise one of them.
inline void vexWriteX87ControlWord(unsigned nWord) {
  const unsigned short nShort = static_cast<unsigned short>(nWord);
  __asm__ __volatile__("fnclex\n\tfldcw %0" : : "m"(nShort));
}

// SSE2 is there on every build: the module needs it.
inline unsigned vexReadMxcsr() {
  unsigned nWord = 0;
  __asm__ __volatile__("stmxcsr %0" : "=m"(nWord));
  return nWord;
}

inline void vexWriteMxcsr(unsigned nWord) { __asm__ __volatile__("ldmxcsr %0" : : "m"(nWord)); }
