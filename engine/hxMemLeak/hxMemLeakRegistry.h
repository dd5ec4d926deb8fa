// The tracker's state: live blocks by address, failed requests and unknown releases, the
// latest comments, and the report built from them. One per process; single-threaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

class hxMemLeakRegistry {
 public:
  static hxMemLeakRegistry& Get();

  // False when the address was already live; the block then takes the new site.
  bool Alloc(const void* p, const char* pFile, int nLine);
  void AllocFailed(std::uint32_t nSize, const char* pFile, int nLine);
  // False (and remembered) when the address is not live.
  bool Free(const void* p);
  void Comment(const char* pText);

  long LiveBlockCount() const { return static_cast<long>(m_mLive.size()); }
  long FailedAllocCount() const { return m_nFailedAllocs; }
  long UnknownFreeCount() const { return m_nUnknownFrees; }
  bool IsLive(const void* p) const { return m_mLive.count(p) != 0; }
  std::vector<std::string> Comments() const;
  long CommentCount() const { return m_nComments; }
  std::string Report() const;
  void Reset();

 private:
  struct Site {
    std::string sFile;
    int nLine;
  };
  struct FailedSite {
    long nCount = 0;
    std::uint32_t nLargest = 0;
  };
  struct UnknownFree {
    long nCount = 0;
    std::size_t nFirstSeen = 0;  // keeps the report in the order things went wrong
    int nFormerSite = -1;        // where the block was taken, when it was released before
  };

  int InternSite(const char* pFile, int nLine);
  std::string SiteText(int nSite) const;

  // Sites are shared by every block taken there, so a block costs one index, not a string.
  std::vector<Site> m_aSites;
  std::unordered_map<std::string, int> m_mSiteIndex;

  std::unordered_map<const void*, int> m_mLive;
  std::unordered_map<int, FailedSite> m_mFailed;
  std::unordered_map<int, long> m_mTakenWhileLive;
  std::unordered_map<const void*, UnknownFree> m_mUnknownFrees;
  long m_nFailedAllocs = 0;
  long m_nUnknownFrees = 0;

  // Recently released addresses and their sites, so that a double release can name where the
  // block came from. Bounded: a long-running host releases without end.
  std::unordered_map<const void*, int> m_mReleased;
  std::deque<const void*> m_qReleased;

  // The latest comments, bounded as hxMemLeakControl.h says at hxMemLeak_Comments; each
  // remembers how long it was before it was cut.
  struct KeptComment {
    std::string sText;
    std::size_t nLength = 0;
  };
  std::deque<KeptComment> m_qComments;
  std::size_t m_nCommentBytes = 0;
  long m_nComments = 0;
};
