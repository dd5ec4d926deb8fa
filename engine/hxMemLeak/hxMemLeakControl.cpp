// The tracker's host-side controls (hxMemLeakControl.h).
#include "hxMemLeakControl.h"

#include "hxMemLeakRegistry.h"

// Forwards each host control to the one process-wide registry and keeps no state of its own, so a
// query reads the books as they stand at that moment and a reset shows in the very next call.
long hxMemLeak_LiveBlockCount() { return hxMemLeakRegistry::Get().LiveBlockCount(); }
long hxMemLeak_FailedAllocCount() { return hxMemLeakRegistry::Get().FailedAllocCount(); }
long hxMemLeak_UnknownFreeCount() { return hxMemLeakRegistry::Get().UnknownFreeCount(); }
bool hxMemLeak_IsLive(const void* p) { return hxMemLeakRegistry::Get().IsLive(p); }
std::string hxMemLeak_Report() { return hxMemLeakRegistry::Get().Report(); }
std::vector<std::string> hxMemLeak_Comments() { return hxMemLeakRegistry::Get().Comments(); }
long hxMemLeak_CommentCount() { return hxMemLeakRegistry::Get().CommentCount(); }
void hxMemLeak_Reset() { hxMemLeakRegistry::Get().Reset(); }
