// The module's last failure reason.
#include "vexLastFailure.h"

// Keeps one failure text in a static buffer that Start's writer fills and Text exposes.
char vexLastFailure::m_aText[vexLastFailure::kSize] = "";

void vexLastFailure::Clear() { m_aText[0] = '\0'; }

vexBoundedText vexLastFailure::Start() { return vexBoundedText(m_aText, kSize); }

const char* vexLastFailure::Text() { return m_aText; }
