// The cookie file (--cookies, the client's cookies written back after a command) over hostile
// text: the file is read line by line as each line alone reads (a repeated cookie in the place of
// the first), and what is written reads back as the same cookies.

#include "platform/cookie_file.h"

#include "fuzz_support.h"

#include <algorithm>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltor;
  const std::string_view text = fuzz::asText(data, size);

  const CookieFileText parsed = parseCookieFile(text);
  if (!parsed.fault.empty() && !parsed.cookies.empty()) fuzz::fail("cookies beside a fault");
  if (parsed.fault.empty()) {
    // A file of cookies is its lines' cookies, in order; a cookie of the same domain, path and
    // name as one before takes that one's place.
    std::vector<Cookie> byLine;
    for (std::string_view rest = text; !rest.empty();) {
      const std::size_t end = rest.find('\n');
      if (std::optional<Cookie> cookie = parseCookieLine(rest.substr(0, end))) {
        auto same = std::find_if(byLine.begin(), byLine.end(), [&](const Cookie& before) {
          return before.domain == cookie->domain && before.path == cookie->path &&
                 before.name == cookie->name;
        });
        if (same != byLine.end())
          *same = std::move(*cookie);
        else
          byLine.push_back(std::move(*cookie));
      }
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    if (byLine != parsed.cookies) fuzz::fail("a file read otherwise than its lines");
  }
  for (const Cookie& cookie : parsed.cookies) {
    if (parseCookieLine(cookieLine(cookie)) != cookie) fuzz::fail("a cookie line read back");
  }
  const CookieFileText again = parseCookieFile(cookieFileText(parsed.cookies));
  if (!again.fault.empty() || again.cookies != parsed.cookies)
    fuzz::fail("a cookie file read back");

  // The file as the commands read it.
  std::string error;
  const std::optional<std::vector<Cookie>> read =
      readCookieFile(fuzz::writeScratch("cookies.txt", text), error);
  if (read.has_value() != parsed.fault.empty()) fuzz::fail("the file read otherwise than its text");
  if (read && *read != parsed.cookies) fuzz::fail("the file's cookies otherwise than its text's");
  return 0;
}
