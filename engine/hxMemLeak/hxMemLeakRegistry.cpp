// The tracker's bookkeeping and its text report.
#include "hxMemLeakRegistry.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

#include "hxMemLeakLimits.h"

namespace {

// Matches taken blocks with their releases by address and turns whatever does not match into a
// text report. Source positions are interned once as small indexes, and the live, failed, retaken
// and released books all refer to a site by that index. A release moves an address from the live
// book to a bounded history, which lets a second release name where the block was taken. Report
// only reads these books, while Reset drops them together with the site table. Nothing here takes
// a lock.
constexpr std::size_t kReleasedHistory = 4096;
constexpr std::size_t kCommentShown = 200;

// Only exactly 1 takes the singular: 1 gives "1 block", 0 and 2 give "0 blocks" and "2 blocks".
std::string Plural(long n, const char* pOne, const char* pMany) {
  return std::to_string(n) + " " + (n == 1 ? pOne : pMany);
}

std::string AddressText(const void* p) {
  char aHex[32];
  std::snprintf(aHex, sizeof aHex, "%p", p);
  // The C library decides how %p is spelled, so the same address can look different on Linux and
  // on Windows.
  return aHex;
}

// A comment becomes one report line, so line breaks and other control bytes are blanked.
// nLength is the comment's length as given, which the kept text may fall short of.
std::string CommentLine(const std::string& sText, std::size_t nLength) {
  std::string sLine = "  \"";
  const std::size_t nShown = std::min(sText.size(), kCommentShown);
  for (std::size_t i = 0; i < nShown; ++i) {
    // Through unsigned char, bytes from 128 up stay above 32 and are kept; as a negative signed
    // char they would be blanked like control bytes.
    const auto c = static_cast<unsigned char>(sText[i]);
    sLine += c < 32 ? ' ' : static_cast<char>(c);
  }
  sLine += '"';
  // Compared with the original length, not the kept one: a comment of 20000 characters is stored
  // as 16384, shown as 200 and still reported as "20000 chars in all".
  if (nShown < nLength) sLine += " ... (" + std::to_string(nLength) + " chars in all)";
  return sLine + "\n";
}

}  // namespace

hxMemLeakRegistry& hxMemLeakRegistry::Get() {
  static hxMemLeakRegistry s_Registry;
  return s_Registry;
}

// Returns the same index for the same file and line, adding the site on first sight. Sites are
// never removed singly, so an index stays valid until Reset.
int hxMemLeakRegistry::InternSite(const char* pFile, int nLine) {
  // The module passes __FILE__, but a null name must not crash the host.
  std::string sFile = pFile != nullptr ? pFile : "(unknown file)";
  // The key, such as "a.cpp:12", must be built before sFile is moved into the site table below.
  std::string sKey = sFile + ':' + std::to_string(nLine);
  auto it = m_mSiteIndex.find(sKey);
  if (it != m_mSiteIndex.end()) return it->second;
  const int nIndex = static_cast<int>(m_aSites.size());
  m_aSites.push_back(Site{std::move(sFile), nLine});
  m_mSiteIndex.emplace(std::move(sKey), nIndex);
  return nIndex;
}

std::string hxMemLeakRegistry::SiteText(int nSite) const {
  const Site& site = m_aSites[static_cast<std::size_t>(nSite)];
  return site.sFile + ":" + std::to_string(site.nLine);
}

// The block is tracked whichever value is returned; false only reports that the address was
// already in the live book.
bool hxMemLeakRegistry::Alloc(const void* p, const char* pFile, int nLine) {
  const int nSite = InternSite(pFile, nLine);
  // emplace leaves an existing entry untouched and returns it, which is how a still-live address
  // is noticed.
  auto [it, bNew] = m_mLive.emplace(p, nSite);
  if (bNew) return true;
  // The heap handed out a live address again, so the old block was released behind the
  // tracker's back; the address now belongs to the new site.
  it->second = nSite;
  // Charged to the site taking the address now, not to the one whose block was lost.
  ++m_mTakenWhileLive[nSite];
  return false;
}

void hxMemLeakRegistry::AllocFailed(std::uint32_t nSize, const char* pFile, int nLine) {
  // The first failure at a site creates a zeroed entry here. Requests of 100, 400 and 250 bytes
  // end as a count of 3 and a largest of 400.
  FailedSite& failed = m_mFailed[InternSite(pFile, nLine)];
  ++failed.nCount;
  failed.nLargest = std::max(failed.nLargest, nSize);
  ++m_nFailedAllocs;
}

bool hxMemLeakRegistry::Free(const void* p) {
  auto it = m_mLive.find(p);
  if (it != m_mLive.end()) {
    // Copied out first, because erasing the entry invalidates the iterator.
    const int nSite = it->second;
    m_mLive.erase(it);
    auto [itReleased, bNew] = m_mReleased.insert_or_assign(p, nSite);
    (void)itReleased;
    // An address released again after being retaken only gets its new site and keeps its old place
    // in the queue. Queueing it twice would break the match between queue and map, which hold the
    // same addresses.
    if (bNew) {
      m_qReleased.push_back(p);
      // The 4097th distinct address pushes out the oldest, from map and queue alike.
      if (m_qReleased.size() > kReleasedHistory) {
        m_mReleased.erase(m_qReleased.front());
        m_qReleased.pop_front();
      }
    }
    return true;
  }
  auto [itUnknown, bNew] = m_mUnknownFrees.try_emplace(p);
  UnknownFree& unknown = itUnknown->second;
  if (bNew) {
    // The size already includes the new entry, so the first unknown address gets 1 and the next 2.
    // Entries are not removed before Reset, so the numbers stay unique and rising.
    unknown.nFirstSeen = m_mUnknownFrees.size();
    auto itReleased = m_mReleased.find(p);
    // Looked up at the first unknown release only; nFormerSite stays -1 when the history does not
    // hold the address.
    if (itReleased != m_mReleased.end()) unknown.nFormerSite = itReleased->second;
  }
  ++unknown.nCount;
  ++m_nUnknownFrees;
  return false;
}

// pText must not be null, since its length is taken at once; vexMemLeak_Comment checks that before
// calling.
void hxMemLeakRegistry::Comment(const char* pText) {
  const std::size_t nLength = std::strlen(pText);
  KeptComment comment;
  comment.sText.assign(pText, std::min(nLength, hxMemLeakCommentCharsKept));
  comment.nLength = nLength;
  // Counted before the move, after which the size of sText can no longer be relied on.
  m_nCommentBytes += comment.sText.size();
  m_qComments.push_back(std::move(comment));
  ++m_nComments;
  // Both limits apply at once: sixteen full comments of 16 KiB fill the 256 KiB exactly, and one
  // more character drops the oldest. The size check spares the newest.
  while (m_qComments.size() > 1 && (m_qComments.size() > hxMemLeakCommentsKept ||
                                    m_nCommentBytes > hxMemLeakCommentBytesKept)) {
    m_nCommentBytes -= m_qComments.front().sText.size();
    m_qComments.pop_front();
  }
}

std::vector<std::string> hxMemLeakRegistry::Comments() const {
  std::vector<std::string> aComments;
  aComments.reserve(m_qComments.size());
  for (const KeptComment& comment : m_qComments) aComments.push_back(comment.sText);
  return aComments;
}

// Builds the sections in a fixed order and returns an empty string if no problem was recorded.
std::string hxMemLeakRegistry::Report() const {
  std::string sReport;

  // Sorted by file and line so that two runs of the same program give the same report.
  auto BySite = [this](int a, int b) {
    const Site& sa = m_aSites[static_cast<std::size_t>(a)];
    const Site& sb = m_aSites[static_cast<std::size_t>(b)];
    return sa.sFile != sb.sFile ? sa.sFile < sb.sFile : sa.nLine < sb.nLine;
  };

  if (!m_mLive.empty()) {
    std::map<int, long> mCounts;
    // The live book is keyed by address, so blocks are tallied per site here; the tallies add up
    // to the total in the heading.
    for (const auto& [p, nSite] : m_mLive) ++mCounts[nSite];
    std::vector<std::pair<int, long>> aSites(mCounts.begin(), mCounts.end());
    std::sort(aSites.begin(), aSites.end(),
              [&](const auto& a, const auto& b) { return BySite(a.first, b.first); });
    sReport += "hxMemLeak: " + Plural(LiveBlockCount(), "block", "blocks") + " not released\n";
    for (const auto& [nSite, nCount] : aSites) {
      sReport += "  " + SiteText(nSite) + ": " + Plural(nCount, "block", "blocks") + "\n";
    }
  }

  if (!m_mFailed.empty()) {
    std::vector<std::pair<int, FailedSite>> aSites(m_mFailed.begin(), m_mFailed.end());
    std::sort(aSites.begin(), aSites.end(),
              [&](const auto& a, const auto& b) { return BySite(a.first, b.first); });
    sReport +=
        "hxMemLeak: " + Plural(m_nFailedAllocs, "failed allocation", "failed allocations") + "\n";
    for (const auto& [nSite, failed] : aSites) {
      sReport += "  " + SiteText(nSite) + ": " +
                 Plural(failed.nCount, "failed allocation", "failed allocations") +
                 " (largest request " + std::to_string(failed.nLargest) + " bytes)\n";
    }
  }

  if (!m_mUnknownFrees.empty()) {
    std::vector<std::pair<const void*, UnknownFree>> aFrees(m_mUnknownFrees.begin(),
                                                            m_mUnknownFrees.end());
    // The map has no useful order, so nFirstSeen restores the order in which the addresses first
    // went wrong.
    std::sort(aFrees.begin(), aFrees.end(), [](const auto& a, const auto& b) {
      return a.second.nFirstSeen < b.second.nFirstSeen;
    });
    sReport +=
        "hxMemLeak: " +
        Plural(m_nUnknownFrees, "release of an unknown block", "releases of unknown blocks") + "\n";
    for (const auto& [p, unknown] : aFrees) {
      sReport += "  " + AddressText(p) + ": " + Plural(unknown.nCount, "release", "releases");
      if (unknown.nFormerSite >= 0) {
        sReport += " (already released; taken at " + SiteText(unknown.nFormerSite) + ")";
      } else {
        sReport += " (never taken)";
      }
      sReport += "\n";
    }
  }

  if (!m_mTakenWhileLive.empty()) {
    std::vector<std::pair<int, long>> aSites(m_mTakenWhileLive.begin(), m_mTakenWhileLive.end());
    std::sort(aSites.begin(), aSites.end(),
              [&](const auto& a, const auto& b) { return BySite(a.first, b.first); });
    sReport += "hxMemLeak: blocks reported taken at an address that was still live\n";
    for (const auto& [nSite, nCount] : aSites) {
      sReport += "  " + SiteText(nSite) + ": " + Plural(nCount, "time", "times") + "\n";
    }
  }

  // Comments explain problems; on their own they are not one.
  if (!sReport.empty() && !m_qComments.empty()) {
    sReport += "hxMemLeak: comments";
    // m_nComments also counts dropped comments: 70 received with 64 kept reads "the latest 64 of
    // 70".
    if (static_cast<std::size_t>(m_nComments) > m_qComments.size()) {
      sReport += " (the latest " + std::to_string(m_qComments.size()) + " of " +
                 std::to_string(m_nComments) + ")";
    }
    sReport += "\n";
    for (const KeptComment& comment : m_qComments) {
      sReport += CommentLine(comment.sText, comment.nLength);
    }
  }
  return sReport;
}

// Assigning a fresh object clears every member together, which matters because the books hold
// indexes into the site table. References from Get stay valid, as the object itself remains.
void hxMemLeakRegistry::Reset() { *this = hxMemLeakRegistry(); }
