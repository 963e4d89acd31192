#pragma once

// The last health check of each lookup, kept in the program folder (ServiceCheck.txt) by
// "veltor-cli services check" and the window's check alike, so 监控中心 shows what the last
// check found and when, whoever ran it. One line per lookup: its name, status, time (seconds since
// the epoch) and detail, tab-separated, UTF-8. A check of some lookups replaces their lines only.

#include "services/health_check.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltor {

inline constexpr std::string_view kCheckRecordName = "ServiceCheck.txt";

struct CheckedLookup {
  std::string lookup;
  std::string status;  // as CheckResult::status(): "ok", "changed", "verification", …
  std::int64_t time = 0;
  std::string detail;  // UTF-8

  // As CheckResult::passed(): the lookup read its known answer, or the service refused the
  // password or picture code a check cannot carry.
  bool passed() const { return status == "ok" || status == "refused"; }
};

// The lookups as last checked, in catalogue order of the check that wrote them; empty when no
// check was kept (or the file cannot be read).
std::vector<CheckedLookup> readCheckRecord(const std::filesystem::path& folder);

// Keeps RESULTS, checked at TIME, over the lines of the same lookups. 0, or the errno of the
// refused write.
int writeCheckRecord(const std::filesystem::path& folder, const std::vector<CheckResult>& results,
                     std::int64_t time);

// The lines with broken lookups first, then by name; the time of the newest check.
std::vector<CheckedLookup> brokenFirst(std::vector<CheckedLookup> lines);
std::optional<std::int64_t> newestCheck(const std::vector<CheckedLookup>& lines);

}  // namespace veltor
