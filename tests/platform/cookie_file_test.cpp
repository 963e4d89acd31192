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

// What cannot be a cookie file is refused at once: a pipe (which would wait for a writer
// forever), a device (/dev/zero would fill the memory), a file over the size bound; and a file
// of more cookies than the client's store takes in reasonable time.
TEST(CookieFile, RefusesPipesDevicesAndFilesPastTheBounds) {
  const fs::path dir =
      fs::temp_directory_path() / ("veltor-cookies-big-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::string error;
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  EXPECT_FALSE(readCookieFile(dir / "pipe", error));
  EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
  EXPECT_FALSE(readCookieFile("/dev/zero", error));
  EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
  {
    std::ofstream big(dir / "big.txt");
    big.seekp(static_cast<std::streamoff>(kMaxCookieFileBytes));
    big << '\n';
  }
  EXPECT_FALSE(readCookieFile(dir / "big.txt", error));
  EXPECT_NE(error.find("larger than 4 MB"), std::string::npos) << error;
  fs::remove_all(dir);

  const auto line = [](std::size_t n, const std::string& value) {
    return "a.test\tFALSE\t/\tFALSE\t0\tk" + std::to_string(n) + "\t" + value + "\n";
  };
  std::string many;
  for (std::size_t i = 0; i <= kMaxCookies; ++i) many += line(i, "v");
  const CookieFileText tooMany = parseCookieFile(many);
  EXPECT_TRUE(tooMany.cookies.empty());
  EXPECT_NE(tooMany.fault.find("more than 10000 cookies (line 10001)"), std::string::npos)
      << tooMany.fault;
  // A cookie set again replaces the one before it, in its place: a file of repeats stays small.
  std::string repeated = line(1, "first") + line(2, "other");
  for (int i = 0; i < 3 * static_cast<int>(kMaxCookies); ++i)
    repeated += line(1, std::to_string(i));
  const CookieFileText parsed = parseCookieFile(repeated);
  ASSERT_EQ(parsed.fault, "");
  ASSERT_EQ(parsed.cookies.size(), 2u);
  EXPECT_EQ(parsed.cookies[0].value, std::to_string(3 * kMaxCookies - 1));
  EXPECT_EQ(parsed.cookies[1].value, "other");
}

}  // namespace
}  // namespace veltor
