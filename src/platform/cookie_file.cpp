/*
 * Reads, checks and writes cookie files in the Netscape format. parseCookieLine and
 * parseCookieFile both skip comments with isComment and hand other lines to lineFault, which
 * checks each field and fills a Cookie only when all of them pass. cookieLine and cookieFileText
 * write the format back. readCookieFile opens the file without blocking, refuses anything that is
 * not a regular file within kMaxCookieFileBytes, reads it into a buffer that grows as needed, then
 * parses it. writeCookieFile writes the whole text to a temporary file beside the target before
 * putting it in place.
 */
#include "platform/cookie_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <unordered_map>

#include "platform/safe_file.h"

namespace veltor {

namespace {

constexpr std::string_view kHttpOnlyMark = "#HttpOnly_";

// Setting bit 0x20 on both bytes folds ASCII upper case to lower; the only words passed in here
// are letters, so just the two cases of each letter match.
bool equalsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return (x | 0x20) == (y | 0x20);
         });
}

std::optional<bool> flag(std::string_view text) {
  if (equalsNoCase(text, "TRUE")) return true;
  if (equalsNoCase(text, "FALSE")) return false;
  return std::nullopt;
}

bool hasControl(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F;
  });
}

// Splits at every tab and keeps empty fields: "a\t\tb" gives three fields and a trailing tab gives
// an empty last one; a line without a tab is one field.
std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  while (true) {
    const auto tab = line.find('\t');
    out.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return out;
    line.remove_prefix(tab + 1);
  }
}

// Why LINE (not a comment) is no cookie line; empty when it is one, and then OUT holds it.
std::string lineFault(std::string_view line, Cookie& out) {
  Cookie cookie;
  // The mark comes off before splitting, so the first field is the domain that follows it.
  if (line.starts_with(kHttpOnlyMark)) {
    cookie.httpOnly = true;
    line.remove_prefix(kHttpOnlyMark.size());
  }
  const std::vector<std::string_view> f = fields(line);
  // An empty value is sometimes written without its tab.
  if (f.size() != 7 && f.size() != 6)
    return "is no cookie: seven fields separated by tabs expected (domain, include subdomains, "
           "path, secure, expires, name, value)";
  std::string_view domain = f[0];
  while (domain.starts_with('.')) domain.remove_prefix(1);
  // Leading dots are dropped first, so a domain of only dots ends up empty and is refused.
  if (domain.empty() || domain.find(' ') != std::string_view::npos || hasControl(domain))
    return "has no domain";
  const auto subdomains = flag(f[1]);
  const auto secure = flag(f[3]);
  if (!subdomains || !secure) return "has a flag that is neither TRUE nor FALSE";
  const std::string_view expires = f[4];
  const char* end = expires.data() + expires.size();
  // The whole field must be digits: "12x" stops short of the end, "-5" parses but is negative, and
  // an empty field is refused outright.
  const auto [at, ec] = std::from_chars(expires.data(), end, cookie.expires);
  if (expires.empty() || ec != std::errc() || at != end || cookie.expires < 0)
    return "has an expiry that is not a number of seconds";
  if (f[5].empty()) return "has no cookie name";
  // A six-field line is a cookie whose value is empty.
  const std::string_view value = f.size() == 7 ? f[6] : std::string_view();
  if (hasControl(f[2]) || hasControl(f[5]) || hasControl(value)) return "holds a control character";
  cookie.domain = std::string(domain);
  cookie.includeSubdomains = *subdomains;
  cookie.path = f[2].empty() ? std::string("/") : std::string(f[2]);
  cookie.secure = *secure;
  cookie.name = std::string(f[5]);
  cookie.value = std::string(value);
  // OUT is assigned only here, so a line with a fault leaves it as it was.
  out = std::move(cookie);
  return {};
}

// This test has to come before the '#' test, because the HttpOnly mark itself starts with '#'. A
// line of only spaces and tabs also counts as a comment.
bool isComment(std::string_view line) {
  if (line.starts_with(kHttpOnlyMark)) return false;
  return line.empty() || line.starts_with('#') ||
         line.find_first_not_of(" \t") == std::string_view::npos;
}

}  // namespace

std::optional<Cookie> parseCookieLine(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  if (isComment(line)) return std::nullopt;
  Cookie cookie;
  // The reason for the fault is dropped here; only parseCookieFile reports it.
  if (!lineFault(line, cookie).empty()) return std::nullopt;
  return cookie;
}

std::string cookieLine(const Cookie& cookie) {
  std::string line;
  if (cookie.httpOnly) line += kHttpOnlyMark;
  // A domain written with a '#' first would read back as a comment or as the HttpOnly mark; a
  // leading dot, which reading drops, keeps it the cookie it was.
  if (cookie.includeSubdomains || cookie.domain.starts_with('#')) line += '.';
  line += cookie.domain;
  line += cookie.includeSubdomains ? "\tTRUE\t" : "\tFALSE\t";
  line += cookie.path.empty() ? std::string("/") : cookie.path;
  line += cookie.secure ? "\tTRUE\t" : "\tFALSE\t";
  line += std::to_string(cookie.expires);
  line += '\t';
  line += cookie.name;
  line += '\t';
  line += cookie.value;
  return line;
}

CookieFileText parseCookieFile(std::string_view text) {
  CookieFileText out;
  // Counts every line, comments included, so a fault names the line as it stands in the file.
  long number = 0;
  // Each cookie replaces the one of the same domain, path and name read before it, as the HTTP
  // client's store would; the places are kept by key so the whole read stays linear.
  std::unordered_map<std::string, std::size_t> places;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A final line without '\n' is taken whole, and a trailing '\n' leaves empty text, so no extra
    // empty line is read.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (isComment(line)) continue;
    Cookie cookie;
    if (const std::string fault = lineFault(line, cookie); !fault.empty()) {
      // On a fault the cookies read so far are dropped, so the caller gets either a fault or
      // cookies, never part of a file.
      out.cookies.clear();
      out.fault = "line " + std::to_string(number) + " " + fault;
      return out;
    }
    // Fields cannot hold a tab, since the line was split at tabs, so joining them with tabs gives
    // distinct keys for distinct triples.
    std::string key = cookie.domain;
    for (const std::string* part : {&cookie.path, &cookie.name}) {
      key += '\t';
      key += *part;
    }
    // The map keeps the index of the first cookie with this key; a later duplicate overwrites that
    // slot and does not count toward the limit.
    const auto [place, isNew] = places.try_emplace(std::move(key), out.cookies.size());
    if (!isNew) {
      out.cookies[place->second] = std::move(cookie);
      continue;
    }
    // Checked before the push: 10000 distinct cookies are accepted and the 10001st is refused.
    if (out.cookies.size() == kMaxCookies) {
      out.cookies.clear();
      out.fault = "holds more than " + std::to_string(kMaxCookies) + " cookies (line " +
                  std::to_string(number) + "), more than any service sets";
      return out;
    }
    out.cookies.push_back(std::move(cookie));
  }
  return out;
}

std::string cookieFileText(const std::vector<Cookie>& cookies) {
  std::string text =
      "# Netscape HTTP Cookie File\n"
      "# Written by Veltor: the cookies of the services it asks. Keep this file private.\n\n";
  for (const Cookie& cookie : cookies) {
    text += cookieLine(cookie);
    text += '\n';
  }
  return text;
}

std::optional<std::vector<Cookie>> readCookieFile(const std::filesystem::path& file,
                                                  std::string& error, bool* missing) {
  if (missing) *missing = false;
  // Non-blocking, so that a pipe at the name (which would wait for a writer) is opened and then
  // refused like any other file that is not a regular one.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) {
      if (missing) *missing = true;
      return std::vector<Cookie>{};
    }
    error = "cannot read " + file.string() + ": " + std::strerror(errno);
    return std::nullopt;
  }
  // fstat on the open descriptor checks the file that was actually opened, not whatever is at the
  // name by then.
  struct stat info {};
  std::string refusal;
  if (::fstat(fd, &info) != 0) {
    refusal = "cannot read " + file.string() + ": " + std::strerror(errno);
  } else if (S_ISDIR(info.st_mode)) {
    refusal = file.string() + " is a folder, not a cookie file";
  } else if (!S_ISREG(info.st_mode)) {
    refusal = file.string() + " is not a regular file (a device or a pipe), not a cookie file";
  } else if (static_cast<std::uintmax_t>(info.st_size) > kMaxCookieFileBytes) {
    // With 4 << 20 bytes as the bound, shifting by 20 prints 4.
    refusal = file.string() + " is larger than " + std::to_string(kMaxCookieFileBytes >> 20) +
              " MB, more than a cookie file holds";
  }
  std::string text;
  if (refusal.empty()) {
    // Read up to one byte past the bound: a file that grows meanwhile is refused as well.
    text.resize(static_cast<std::size_t>(info.st_size) + 1);
    std::size_t got = 0;
    while (refusal.empty() && got < text.size()) {
      const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) refusal = "cannot read " + file.string() + ": " + std::strerror(errno);
      // Zero bytes is the end of the file; a negative count has already set the refusal.
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
      // When the buffer fills and is still within the bound, it doubles, up to the bound plus one
      // byte. A full buffer larger than the bound ends the loop, so a file that keeps growing is
      // read only up to that point.
      if (got == text.size() && text.size() <= kMaxCookieFileBytes)
        text.resize(std::min(text.size() * 2, kMaxCookieFileBytes + 1));
    }
    text.resize(got);
    if (refusal.empty() && got > kMaxCookieFileBytes) {
      refusal = file.string() + " is larger than " + std::to_string(kMaxCookieFileBytes >> 20) +
                " MB, more than a cookie file holds";
    }
  }
  ::close(fd);
  // The descriptor has been closed on every path that reaches this point.
  if (!refusal.empty()) {
    error = std::move(refusal);
    return std::nullopt;
  }
  CookieFileText parsed = parseCookieFile(text);
  if (!parsed.fault.empty()) {
    error = file.string() + ": " + parsed.fault;
    return std::nullopt;
  }
  return std::move(parsed.cookies);
}

bool writeCookieFile(const std::filesystem::path& file, const std::vector<Cookie>& cookies,
                     std::string& error) {
  std::filesystem::path temporary;
  const int fd = createTemporaryBeside(file, temporary);
  // Zero means success; any other value is an error code that is later passed to
  // writeRefusalMessage.
  int refusal = fd < 0 ? errno : writeWhole(fd, cookieFileText(cookies));
  // On a failed write the temporary file is closed and removed, and the target file is not
  // touched.
  if (fd >= 0 && refusal != 0) {
    ::close(fd);
    ::unlink(temporary.c_str());
  } else if (fd >= 0) {
    refusal = replaceWithTemporary(fd, temporary, file);
  }
  if (refusal == 0) return true;
  error = writeRefusalMessage(file, refusal);
  return false;
}

}  // namespace veltor
