// The bounds of the tracker's comment log, apart from the rest of the controls so that every
// build of the tracker can see them. What they mean is told at hxMemLeak_Comments.
#pragma once

#include <cstddef>

constexpr std::size_t hxMemLeakCommentsKept = 64;
constexpr std::size_t hxMemLeakCommentBytesKept = 256 * 1024;
constexpr std::size_t hxMemLeakCommentCharsKept = 16 * 1024;
