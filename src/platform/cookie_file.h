#pragma once

// Cookies in the Netscape cookie-file format, as curl and the browsers' cookie exporters write
// them: one cookie a line, seven fields separated by tabs
//
//   domain  include-subdomains  path  secure  expires  name  value
//
// ("TRUE"/"FALSE" flags, expires in seconds since 1970, 0 for a cookie of the session). A domain
// written "#HttpOnly_example.com" is an HttpOnly cookie; other lines starting with '#', and empty
// lines, are comments.
//
// The file holds secrets (a solved verification page's pass, a login): it is written through a
// temporary file beside it, mode 0600, renamed over the old one.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltor {

struct Cookie {
  std::string domain;  // without the leading dot
  bool includeSubdomains = false;
  std::string path = "/";
  bool secure = false;
  bool httpOnly = false;
  std::int64_t expires = 0;  // seconds since 1970; 0 for a cookie of the session
  std::string name;
  std::string value;

  bool operator==(const Cookie&) const = default;
};

// The cookie of one line; nullopt for a comment, an empty line and a line that is no cookie
// (see parseCookieFile for telling the two apart).
std::optional<Cookie> parseCookieLine(std::string_view line);
// The line of COOKIE, without its line end.
std::string cookieLine(const Cookie& cookie);

// What a cookie file may hold: a browser keeps a few thousand cookies in all, and the HTTP
// client's store takes longer per cookie the more it holds (of one domain), so a larger file is
// refused rather than loaded for minutes.
inline constexpr std::size_t kMaxCookieFileBytes = std::size_t{4} << 20;
inline constexpr std::size_t kMaxCookies = 10000;

struct CookieFileText {
  std::vector<Cookie> cookies;
  // Why the text is no cookie file, naming the first bad line (UTF-8); empty when it is one.
  std::string fault;
};
// Every cookie of TEXT (a cookie file's content, line ends of either kind); of cookies with the
// same domain, path and name the last one, in the place of the first. More than kMaxCookies is a
// fault.
CookieFileText parseCookieFile(std::string_view text);
// A cookie file holding COOKIES, with the format's header.
std::string cookieFileText(const std::vector<Cookie>& cookies);

// Reads FILE. A missing file is an empty one (MISSING says so); any other refusal (a folder, a
// device or a pipe, a file over kMaxCookieFileBytes), and a text that is no cookie file, is
// nullopt with the reason in ERROR (UTF-8). Never waits for a writer.
std::optional<std::vector<Cookie>> readCookieFile(const std::filesystem::path& file,
                                                  std::string& error, bool* missing = nullptr);
// Writes COOKIES to FILE (temporary file, mode 0600, renamed over); false with the reason in
// ERROR (UTF-8).
bool writeCookieFile(const std::filesystem::path& file, const std::vector<Cookie>& cookies,
                     std::string& error);

}  // namespace veltor
