// Cookie files in the Netscape format: the lines curl and browsers' exporters write, the lines
// that are refused (named by number), the HTTP client's store going through a file and back, and
// a file written for the owner's eyes only.

#include "platform/cookie_file.h"
#include "platform/http_client.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace veltor {
namespace {

namespace fs = std::filesystem;

TEST(CookieFile, ReadsTheLinesExportersWrite) {
  const std::string text =
      "# Netscape HTTP Cookie File\r\n"
      "# https://curl.se/docs/http-cookies.html\n"
      "\n"
      ".example.com\tTRUE\t/\tFALSE\t1893456000\tBAIDUID\tABC:FG=1\n"
      "#HttpOnly_127.0.0.1\tFALSE\t/s\tTRUE\t0\tpass\tverified\r\n"
      "www.example.com\tFALSE\t/\tFALSE\t0\tempty\t\n"
      "www.example.com\tfalse\t/\tfalse\t0\tnovalue\n";
  const CookieFileText parsed = parseCookieFile(text);
  ASSERT_EQ(parsed.fault, "");
  const std::vector<Cookie> expected = {
      {"example.com", true, "/", false, false, 1893456000, "BAIDUID", "ABC:FG=1"},
      {"127.0.0.1", false, "/s", true, true, 0, "pass", "verified"},
      {"www.example.com", false, "/", false, false, 0, "empty", ""},
      {"www.example.com", false, "/", false, false, 0, "novalue", ""},
  };
  EXPECT_EQ(parsed.cookies, expected);
  // Written and read again, nothing changes.
  EXPECT_EQ(parseCookieFile(cookieFileText(parsed.cookies)).cookies, expected);
  EXPECT_EQ(cookieLine(expected[1]), "#HttpOnly_127.0.0.1\tFALSE\t/s\tTRUE\t0\tpass\tverified");
  EXPECT_EQ(cookieLine(expected[0]), ".example.com\tTRUE\t/\tFALSE\t1893456000\tBAIDUID\tABC:FG=1");
}

// A domain beginning with '#' (a leading dot ahead of it in the file) is no comment and no HttpOnly
// mark when the cookie is written back.
TEST(CookieFile, ADomainBeginningWithAHashReadsBackAsItself) {
  const std::vector<Cookie> cookies = {
      {"#HttpOnly_cn", false, "/", false, false, 0, "a", "1"},
      {"#x.test", false, "/", false, false, 0, "b", "2"},
      {"#x.test", true, "/", false, true, 0, "c", "3"},
  };
  EXPECT_EQ(parseCookieFile(".#HttpOnly_cn\tFALSE\t/\tFALSE\t0\ta\t1").cookies,
            std::vector<Cookie>{cookies[0]});
  const CookieFileText again = parseCookieFile(cookieFileText(cookies));
  EXPECT_EQ(again.fault, "");
  EXPECT_EQ(again.cookies, cookies);
}

TEST(CookieFile, RefusesWhatIsNoCookieNamingTheLine) {
  struct Case {
    std::string line;
    std::string fault;
  };
  const std::vector<Case> cases = {
      {"example.com TRUE / FALSE 0 a b", "is no cookie"},
      {"example.com\tTRUE\t/\tFALSE\t0\ta\tb\textra", "is no cookie"},
      {"\tTRUE\t/\tFALSE\t0\ta\tb", "has no domain"},
      {"example.com\tYES\t/\tFALSE\t0\ta\tb", "neither TRUE nor FALSE"},
      {"example.com\tTRUE\t/\tFALSE\tsoon\ta\tb", "expiry"},
      {"example.com\tTRUE\t/\tFALSE\t-5\ta\tb", "expiry"},
      {"example.com\tTRUE\t/\tFALSE\t0\t\tb", "no cookie name"},
      {"example.com\tTRUE\t/\tFALSE\t0\ta\tb\x01", "control character"},
  };
  for (const Case& c : cases) {
    const CookieFileText parsed = parseCookieFile(
        "# Netscape HTTP Cookie File\nexample.com\tTRUE\t/\tFALSE\t0\tok\t1\n" + c.line + "\n");
    EXPECT_EQ(parsed.fault.rfind("line 3 ", 0), 0u) << c.line << ": " << parsed.fault;
    EXPECT_NE(parsed.fault.find(c.fault), std::string::npos) << c.line << ": " << parsed.fault;
    EXPECT_TRUE(parsed.cookies.empty());
    EXPECT_FALSE(parseCookieLine(c.line));
  }
}

// The client's store gives its cookies in lines the file takes, and takes the file's lines back:
// a cookie of one host goes to that host only.
TEST(CookieFile, TheClientsStoreGoesThroughAFile) {
  HttpClient http;
  http.addCookieLine("#HttpOnly_127.0.0.1\tFALSE\t/\tFALSE\t0\tpass\tverified");
  http.addCookieLine(".example.com\tTRUE\t/\tTRUE\t1893456000\tid\t42");
  const CookieFileText parsed = parseCookieFile(http.cookieLines());
  ASSERT_EQ(parsed.fault, "");
  ASSERT_EQ(parsed.cookies.size(), 2u);

  HttpClient again;
  for (const Cookie& cookie : parsed.cookies) again.addCookieLine(cookieLine(cookie));
  std::vector<Cookie> back = parseCookieFile(again.cookieLines()).cookies;
  std::vector<Cookie> before = parsed.cookies;
  const auto byName = [](const Cookie& a, const Cookie& b) { return a.name < b.name; };
  std::sort(back.begin(), back.end(), byName);
  std::sort(before.begin(), before.end(), byName);
  EXPECT_EQ(back, before);
  EXPECT_EQ(before[1], (Cookie{"127.0.0.1", false, "/", false, true, 0, "pass", "verified"}));
}

TEST(CookieFile, WrittenForTheOwnerAloneAndReadBack) {
  const fs::path dir = fs::temp_directory_path() / ("veltor-cookies-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path file = dir / "cookies.txt";
  std::string error;
  bool missing = false;
  const auto none = readCookieFile(file, error, &missing);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_TRUE(missing);

  const std::vector<Cookie> cookies = {{"a.test", false, "/", false, false, 0, "k", "v"}};
  ASSERT_TRUE(writeCookieFile(file, cookies, error)) << error;
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const auto read = readCookieFile(file, error, &missing);
  ASSERT_TRUE(read);
  EXPECT_FALSE(missing);
  EXPECT_EQ(*read, cookies);
  // Nothing but the file is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

  EXPECT_FALSE(readCookieFile(dir, error));
  EXPECT_NE(error.find("is a folder"), std::string::npos);
  std::ofstream(file) << "not a cookie\n";
  EXPECT_FALSE(readCookieFile(file, error));
  EXPECT_NE(error.find("line 1"), std::string::npos) << error;
  EXPECT_FALSE(writeCookieFile(dir / "no-such-folder" / "c.txt", cookies, error));
  EXPECT_FALSE(error.empty());
  fs::remove_all(dir);
}

}  // namespace
}  // namespace veltor
