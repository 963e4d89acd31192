#pragma once

// What the stand-in's filing service and Whois services answer, derived from the query so tests
// can predict it, and the filing service's sessions with their picture codes.

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

// One filing record (narrow text).
struct IcpRecord {
  std::string sponsor;
  std::string nature;
  std::string license;
  std::string siteName;
  std::string homePage;
  std::string approved;
  std::string id;
};

// The records of a domain (lower-case, as the program sends it) or of a filing number (BYLICENSE).
// A domain starting with "norecord." has none, one starting with "tworec." two, any other one; a
// filing number holding "0000" has none, any other one, whose number is the one asked.
std::vector<IcpRecord> icpRecords(std::string_view item, bool byLicense);

// A domain whose query makes the service forget the session: the code is then rejected as expired.
inline constexpr std::string_view kIcpExpireDomain = "expire.fault.test";

// A domain under the general Whois service, or a ".cn" one, starting with "unregistered." gets an
// answer without a record.
inline constexpr std::string_view kWhoisUnregisteredPrefix = "unregistered.";

namespace detail {

// The sessions of the filing service: each picture sets (or keeps) a session cookie and makes its
// answer the one the session accepts. Both channels share it.
struct IcpDesk {
  std::mutex mutex;
  std::map<std::string, std::string> answers;  // session id -> answer of its latest picture
  long pictures = 0;
  std::string latestAnswer;
  long accepted = 0;  // queries answered with records or the no-record notice
};

}  // namespace detail
}  // namespace standin
