#pragma once

// The result list of long-tail mining, which is also its work queue: line 0 is the source keyword,
// every later line a phrase found, in the order found. Source workers read it by index and offer
// phrases to it; the filter and the append happen under one lock, so the duplicate test sees every
// earlier line. Duplicates are found through a set of the lower-cased lines, never by a scan.
//
// The window is told of appended lines at most once per batch (like ResultTable) and takes them in
// one piece; veltor-cli listens to every line as it is appended.

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace veltor {

// The filter of the panel's three boxes, applied in this order.
struct MiningFilter {
  std::string keyword;              // in_kwd1
  std::string supplement;           // in_kwd2
  bool mustHaveKeyword = false;     // in_kwdiskey: exact, case-sensitive substring
  bool mustHaveSupplement = false;  // in_kwdiskey2: the same test for the supplement word
  bool removeDuplicates = false;    // in_kwdFilter: no two lines equal without regard to case
  std::size_t limit = 0;            // no line beyond this many (0: no limit)
};

struct MiningListChanges {
  bool reset = false;              // the list was cleared: drop what is shown first
  std::vector<std::string> lines;  // lines appended since the last take, in order
};

class MiningList final {
 public:
  MiningList() = default;
  MiningList(const MiningList&) = delete;
  MiningList& operator=(const MiningList&) = delete;

  // Clears the list and makes LINE0 its first line.
  void reset(std::string line0, MiningFilter filter);

  // Applies the filter to PHRASE and appends it when it passes. Returns the new line count, or 0
  // when the phrase was dropped.
  std::size_t offer(std::string_view phrase);

  std::size_t size() const;
  std::string line(std::size_t index) const;
  // Lines FIRST to LAST - 1 (clamped to the list).
  std::vector<std::string> lines(std::size_t first, std::size_t last) const;

  // The window's batch: what changed since the last take.
  MiningListChanges takeChanges();
  // Called on the appending thread when lines arrive and none are waiting to be taken.
  void setNotifier(std::function<void()> notifier);
  // Called on the appending thread for every line (line 0 included), in list order. It must not
  // call back into the list.
  void setLineListener(std::function<void(std::size_t index, const std::string& line)> listener);

  // Whether PHRASE passes FILTER against the lines of KNOWN (lower-cased lines).
  static bool passes(std::string_view phrase, const MiningFilter& filter,
                     const std::unordered_set<std::string>& known);

 private:
  void appended(std::unique_lock<std::mutex>& lock, std::size_t index);

  mutable std::mutex m_mutex;
  std::vector<std::string> m_lines;
  std::unordered_set<std::string> m_lower;
  MiningFilter m_filter;
  std::size_t m_taken = 0;
  bool m_reset = false;
  bool m_pending = false;
  std::function<void()> m_notifier;
  std::function<void(std::size_t, const std::string&)> m_listener;
  std::mutex m_listenerOrder;  // listeners see lines in list order
};

}  // namespace veltor
