#pragma once

// The figures the two statistics services report for a site. A site's figures follow from its
// identifier and view password together, so a test can tell that the password arrived whole.

#include "figures.h"

#include <string>
#include <string_view>

namespace standin {

struct StatSiteFigures {
  long long pvToday = 0;
  long long uvToday = 0;
  long long ipToday = 0;
  long long pvYesterday = 0;
  long long uvYesterday = 0;
  long long ipYesterday = 0;
};

// Figures of the site ID seen with PASSWORD (narrow text as the service received them).
inline StatSiteFigures statSiteFigures(std::string_view id, std::string_view password) {
  std::string seed = "stat|";
  seed += id;
  seed += '|';
  seed += password;
  const std::uint64_t h = stableHash(seed);
  StatSiteFigures f;
  f.ipToday = 100 + static_cast<long long>(h % 9000);
  f.uvToday = f.ipToday + static_cast<long long>((h >> 16) % 500);
  f.pvToday = f.uvToday * 3 + static_cast<long long>((h >> 24) % 1000);
  f.ipYesterday = 200 + static_cast<long long>((h >> 32) % 9000);
  f.uvYesterday = f.ipYesterday + static_cast<long long>((h >> 40) % 500);
  f.pvYesterday = f.uvYesterday * 2 + static_cast<long long>((h >> 48) % 1000);
  return f;
}

// Site identifiers and passwords that select special replies of both services:
inline constexpr std::string_view kStatNoYesterdayId = "noyesterday";  // no "昨日流量" row (51La)
inline constexpr std::string_view kStatFailId = "fail";          // connection closed, no reply
inline constexpr std::string_view kStatWrongPassword = "wrong";  // the login page, no figures

}  // namespace standin
