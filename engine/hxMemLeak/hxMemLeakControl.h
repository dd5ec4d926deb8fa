// Host-side view of the memory-leak tracker: counts, queries and the leak report. Hosts call
// these; modules never do (they only see host/hxMemLeak.h). None of these calls is traced.
#pragma once

#include <string>
#include <vector>

#include "hxEngineApi.h"
#include "hxMemLeakLimits.h"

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
// Comments are there to explain the problems of a report, and the report shows the first 200
// characters of each. So the tracker keeps a log of the latest ones only: at most
// hxMemLeakCommentsKept (64) comments and hxMemLeakCommentBytesKept (256 KiB) of their text,
// the oldest going first, each cut to its first hxMemLeakCommentCharsKept (16 KiB) characters;
// the newest is always kept. Otherwise a host that creates effects without end would keep
// every parameter text it was ever given. The report says when older comments are gone.
//
// The comments still kept, oldest first.
HX_API std::vector<std::string> hxMemLeak_Comments();
// Comments received since start-up or the last reset, the ones no longer kept included.
HX_API long hxMemLeak_CommentCount();
// Forgets all blocks, failures, unknown releases and comments.
HX_API void hxMemLeak_Reset();
