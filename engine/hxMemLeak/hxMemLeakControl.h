// Host-side view of the memory-leak tracker: counts, queries and the leak report. Hosts call
// these; modules never do (they only see host/hxMemLeak.h). None of these calls is traced.
#pragma once

#include <string>
#include <vector>

#include "hxEngineApi.h"

// Blocks reported taken and not yet released.
HX_API long hxMemLeak_LiveBlockCount();
// Requests that could not be met, all sites together.
HX_API long hxMemLeak_FailedAllocCount();
// Releases of blocks the tracker did not know (never taken, or already released).
HX_API long hxMemLeak_UnknownFreeCount();
HX_API bool hxMemLeak_IsLive(const void* p);
// One line per problem, grouped by site, with the comments after them; "" when nothing is
// wrong. The tracker never prints this by itself: the host decides where it goes and when.
HX_API std::string hxMemLeak_Report();
// Every comment received, in full, oldest first.
HX_API std::vector<std::string> hxMemLeak_Comments();
// Forgets all blocks, failures, unknown releases and comments.
HX_API void hxMemLeak_Reset();
