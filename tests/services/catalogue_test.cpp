// The catalogue as data: every shipped entry loads, a broken entry is refused with its file, line
// and reason and the shipped entry stays, an override wins, and loading stays cheap.

#include "services/catalogue.h"
#include "services/pacing.h"
#include "services/service_hosts.h"

#include "platform/http_client.h"

#include "platform/charset.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace veltor {
namespace {

namespace fs = std::filesystem;

class CatalogueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() /
            ("veltor-cat-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir / "services");
  }
  void TearDown() override { fs::remove_all(m_dir); }

  void write(const std::string& name, const std::string& text) {
    std::ofstream(m_dir / "services" / name, std::ios::binary) << text;
  }

  fs::path m_dir;
};

TEST(ShippedCatalogue, EveryEntryLoadsWithoutAProblem) {
  const Catalogue catalogue = Catalogue::load(Catalogue::shippedDir(), {});
  for (const CatalogueProblem& problem : catalogue.problems()) ADD_FAILURE() << problem.text();
  ASSERT_NE(catalogue.find("baidu.site"), nullptr);
  const LookupEntry& e = *catalogue.find("baidu.site");
  EXPECT_EQ(e.hostKey, "BaiduSearch");
  EXPECT_EQ(e.path, "/s?wd=site%3A{domain}");
  EXPECT_EQ(e.charset, "gb2312");
  ASSERT_EQ(e.values.size(), 2u);
  EXPECT_EQ(e.values[0].start, gbk("找到相关网页"));
  EXPECT_EQ(e.check.at("domain"), "baidu.com");
  for (const LookupEntry& entry : catalogue.entries()) {
    EXPECT_FALSE(entry.check.empty()) << entry.name << " has no known-answer query";
    EXPECT_EQ(entry.source, LookupEntry::Source::Shipped);
  }
}

// Every shipped lookup tells a verification page by the words its service's file gives (those the
// program knew before they were data), and the client's words for other pages are all of them.
TEST(ShippedCatalogue, EveryEntryKnowsItsServicesVerificationWords) {
  const Catalogue catalogue = Catalogue::load(Catalogue::shippedDir(), {});
  const std::vector<std::string> words = {gbk("安全验证"), gbk("请输入验证码"), gbk("访问过于频繁"),
                                          gbk("异常流量"), "captcha",           "unusual traffic"};
  for (const LookupEntry& entry : catalogue.entries()) {
    for (const std::string& word : words)
      EXPECT_NE(std::find(entry.verification.begin(), entry.verification.end(), word),
                entry.verification.end())
          << entry.name;
  }
  EXPECT_EQ(catalogue.verificationWords(), words);
}

// A file's words reach each of its entries after the entry's own; another file's entries keep
// theirs.
TEST_F(CatalogueTest, FileVerificationWordsFollowEachEntrysOwn) {
  write("baidu.toml",
        "service = '百度'\nhost = 'BaiduSearch'\nverification = ['访问受限', 'robot check']\n"
        "[lookups.site]\ntitle = '百度收录'\npath = '/s?wd=site%3A{domain}'\nread = 'count'\n"
        "value = ['找到约', '个网页']\nverification = ['百度安全验证']\n"
        "check = { domain = 'baidu.com' }\n");
  const Catalogue catalogue = Catalogue::load(Catalogue::shippedDir(), m_dir / "services");
  EXPECT_TRUE(catalogue.problems().empty());
  EXPECT_EQ(catalogue.find("baidu.site")->verification,
            (std::vector<std::string>{gbk("百度安全验证"), gbk("访问受限"), "robot check"}));
  EXPECT_EQ(catalogue.find("google.site")->verification.front(), gbk("安全验证"));
  const std::vector<std::string> all = catalogue.verificationWords();
  EXPECT_NE(std::find(all.begin(), all.end(), "robot check"), all.end());

  write("baidu.toml", "service = '百度'\nverification = '访问受限'\n[lookups.site]\n");
  EXPECT_EQ(Catalogue::load(Catalogue::shippedDir(), m_dir / "services").problems().size(), 1u);
}

// Each broken entry of an override names its line and reason, and the shipped entry stays in use.
TEST_F(CatalogueTest, BrokenOverrideEntriesAreRefusedWithLineAndReason) {
  struct Case {
    std::string entry;  // the body of [lookups.site] after its first line
    int line;           // of the refused key (the table header is line 3)
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"title = 'x'\npathh = '/s'\n", 5, "未知的键 \"pathh\""},
      {"title = 'x'\npath = '/s?wd={domian}'\nread = 'count'\nvalue = ['a', 'b']\ncheck = {}\n", 5,
       "未知的占位符 {domian}"},
      {"title = 'x'\npath = '/s?q={domain}'\nread = 'entries'\npattern = '(<a'\npage = 'p'\n"
       "check = {}\n",
       7, "PCRE2 不接受此模式"},
      {"title = 'x'\npath = '/s?q={domain}'\nread = 'count'\ncheck = {}\n", 3,
       "缺少必需的键 \"value\""},
      {"title = 'x'\nread = 'count'\nvalue = ['a', 'b']\ncheck = {}\n", 3, "缺少必需的键 \"path\""},
      {"title = 'x'\npath = '/s'\nread = 'sideways'\ncheck = {}\n", 6, "未知的读取方式"},
      {"title = 'x'\npath = '/s'\nread = 'count'\nvalue = ['a', 'b']\n", 3,
       "缺少必需的键 \"check\""},
      {"title = 'x'\npath = '/s'\nread = 'page'\ncheck = {}\n"
       "fields.t = { value = ['a', 'b'], reed = 'count' }\n",
       8, "字段 \"t\" 中未知的键 \"reed\""},
      {"title = 'x'\npath = '/s'\nread = 'page'\ncheck = {}\nfields.t = { read = 'count' }\n", 8,
       "字段 \"t\" 缺少 \"value\""},
      {"title = 'x'\npath = '/s'\nread = 'page'\ncheck = {}\nfields.t = { value = ['{nope}', 'b'] "
       "}\n",
       8, "未知的占位符 {nope}"},
      {"title = 'x'\npath = '/s'\nread = 'page'\nsection = [['a', 'b'], ['c', 'd']]\ncheck = {}\n",
       7, "\"section\" 应为一对"},
      // A password goes only into a form body: an address is logged, kept and printed.
      {"title = 'x'\npath = '/s?p={password}'\nread = 'count'\nvalue = ['a', 'b']\ncheck = {}\n", 5,
       "{password} 只能用在 body 或 browse 中"},
      {"title = 'x'\npath = '/s'\nread = 'count'\nvalue = ['a', 'b']\ncheck = { password = 'p' }\n",
       8, "不能含有密码"},
      {"title = 'x'\npath = '/s'\nread = 'page'\ncheck = {}\nfields.t = { value = ['a', 'b'], nth "
       "= 0 }\n",
       8, "\"nth\" 应为"},
      // An address that does not begin with "/" could name another host after the base
      // ("http://host" + "@other:8080/…"), and a browse page could take the password there.
      {"title = 'x'\npath = '@127.0.0.1:9/s?wd={domain}'\nread = 'count'\nvalue = ['a', 'b']\n"
       "check = {}\n",
       5, "\"path\" 应以 / 开头"},
      {"title = 'x'\npath = '{domain}/s'\nread = 'count'\nvalue = ['a', 'b']\ncheck = {}\n", 5,
       "\"path\" 应以 / 开头"},
      {"title = 'x'\npath = '.evil.test/s'\nread = 'count'\nvalue = ['a', 'b']\ncheck = {}\n", 5,
       "\"path\" 应以 / 开头"},
      {"title = 'x'\npath = '/s'\nread = 'count'\nvalue = ['a', 'b']\ncheck = {}\n"
       "browse = 'http://evil.test/?p={password}'\n",
       9, "\"browse\" 应以 / 开头"},
      {"title = 'x'\npath = '/s'\nread = 'page'\ncheck = {}\nfields.t = { value = ['a', 'b'], "
       "optional = 'yes' }\n",
       8, "\"optional\" 应为 true 或 false"},
      {"title = 'x'\npath = '/s'\nread = 'page'\ncheck = {}\nfields.t = { value = ['a', 'b'], "
       "read = 'number' }\n",
       8, "text、count 或 date"},
      // A toolbar reply is read by the prefix its entry names: there is no built-in one.
      {"title = 'x'\npath = '/s'\nread = 'toolbar-rank'\ncheck = {}\n", 3,
       "缺少必需的键 \"prefix\""},
  };
  for (const Case& c : cases) {
    write("baidu.toml", "service = 'b'\nhost = 'BaiduSearch'\n[lookups.site]\n" + c.entry);
    const Catalogue catalogue = Catalogue::load(Catalogue::shippedDir(), m_dir / "services");
    ASSERT_EQ(catalogue.problems().size(), 1u) << c.entry;
    const CatalogueProblem p = catalogue.problems().front();
    EXPECT_EQ(p.file, m_dir / "services" / "baidu.toml");
    EXPECT_EQ(p.line, c.line) << c.entry;
    EXPECT_NE(p.reason.find(c.reason), std::string::npos) << p.reason;
    const LookupEntry* e = catalogue.find("baidu.site");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->source, LookupEntry::Source::Shipped) << "the shipped entry stays in use";
  }
}

// A JSON entry names its values by pointers, checked at load like any other key; a key goes only
// where a mask covers it (a header, the query) and never into a file.
TEST_F(CatalogueTest, JsonEntriesAndApiKeysAreCheckedAtLoad) {
  struct Case {
    std::string entry;  // the body of [lookups.site] after its first line
    int line;
    std::string reason;
  };
  const std::string head = "title = 'x'\npath = '/s?q={domain}'\nread = 'json'\ncheck = {}\n";
  const std::vector<Case> cases = {
      {head + "value = 'data/rank'\n", 8, "不是有效的 JSON 指针 'data/rank'"},
      {head + "value = '/data/~2'\n", 8, "~ 后只能是 0 或 1"},
      {head + "value = ['a', 'b']\n", 8, "应为 JSON 指针字符串"},
      {head + "fields.t = '/t~'\n", 8, "\"fields.t\" 不是有效的 JSON 指针"},
      {head + "fields.t = { value = '/t', nth = 2 }\n", 8, "字段 \"t\" 中未知的键 \"nth\""},
      {head + "value = '/v'\ntype = 'number'\n", 9, "\"type\" 只能是 text、count 或 date"},
      {head + "value = '/v'\nnone_status = [42]\n", 9, "100 到 599"},
      {head + "value = '/v'\npattern = 'a'\n", 9, "read = \"json\" 的查询不使用 \"pattern\""},
      {head, 3, "需要 \"value\" 或 \"fields\""},
      {"title = 'x'\npath = '/s'\nread = 'count'\nvalue = ['a', 'b']\ntype = 'count'\n"
       "check = {}\n",
       8, "\"type\" 只用于 read = \"json\""},
      // The key is masked in a query value; in the path it would be a part no mask covers.
      {"title = 'x'\npath = '/{api_key}/s'\nread = 'json'\nvalue = '/v'\ncheck = {}\n", 5,
       "{api_key} 只能用在 path 的查询部分"},
      {"title = 'x'\npath = '/s'\nmethod = 'POST'\nbody = 'k={api_key}'\nread = 'json'\n"
       "value = '/v'\ncheck = {}\n",
       7, "不能用在 \"body\" 中"},
      {"title = 'x'\npath = '/s'\nread = 'count'\nvalue = ['{api_key}', 'b']\ncheck = {}\n", 7,
       "不能用在 \"value\" 中"},
      {"title = 'x'\npath = '/s?k={api_key}'\nread = 'json'\nvalue = '/v'\n"
       "check = { api_key = 'k' }\n",
       8, "\"check\" 不能含有 API 密钥"},
  };
  for (const Case& c : cases) {
    write("baidu.toml", "service = 'b'\nhost = 'BaiduSearch'\n[lookups.site]\n" + c.entry);
    const Catalogue catalogue = Catalogue::load(Catalogue::shippedDir(), m_dir / "services");
    ASSERT_EQ(catalogue.problems().size(), 1u) << c.entry;
    const CatalogueProblem p = catalogue.problems().front();
    EXPECT_EQ(p.line, c.line) << c.entry;
    EXPECT_NE(p.reason.find(c.reason), std::string::npos) << p.reason;
  }

  write("baidu.toml",
        "service = 'b'\nhost = 'BaiduSearch'\n[lookups.site]\ntitle = 'x'\n"
        "path = '/s?q={domain}&key={api_key}'\nheaders = { X-Api-Key = '{api_key}' }\n"
        "read = 'json'\nvalue = '/a~1b/0'\ntype = 'count'\nmax = 10\nnone_status = [404, 410]\n"
        "fields = { title = '/t', when = { value = '/d', read = 'date', optional = true } }\n"
        "check = { domain = 'b.com' }\n");
  const Catalogue catalogue = Catalogue::load(Catalogue::shippedDir(), m_dir / "services");
  for (const CatalogueProblem& problem : catalogue.loadedProblems())
    ADD_FAILURE() << problem.text();
  const LookupEntry* e = catalogue.find("baidu.site");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->read, ReadKind::Json);
  EXPECT_EQ(e->pointer, "/a~1b/0");
  EXPECT_EQ(e->valueType, ReadKind::Count);
  EXPECT_EQ(e->noneStatus, (std::vector<long>{404, 410}));
  EXPECT_TRUE(e->asksApiKey);
  ASSERT_EQ(e->fields.size(), 2u);
  EXPECT_EQ(e->fields[1].read, ReadKind::Date);
  EXPECT_TRUE(e->fields[1].optional);
}

// An override the parser would spend itself on (its nesting is recursion) is refused before it
// is parsed, with its file and a line; the shipped entries stay in use.
TEST_F(CatalogueTest, OverridesTooLargeOrTooDeepAreRefusedBeforeParsing) {
  const std::string head = "service = 'b'\nhost = 'BaiduSearch'\n";
  std::string dotted = "a";
  std::string header = "[lookups";
  std::string inlineTables = "x = ";
  std::string arrays = "x = ";
  for (int i = 0; i < 40000; ++i) {
    dotted += ".a";
    header += ".a";
    inlineTables += "{a=";
    arrays += "[";
  }
  std::string big = head + "[lookups.site]\n";
  while (big.size() <= 1024 * 1024) big += "# " + std::string(100, 'x') + "\n";
  struct Case {
    std::string text;
    int line;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {head + dotted + " = 1\n", 3, "嵌套或点分键过深"},
      {head + header + "]\n", 3, "嵌套或点分键过深"},
      {head + "[lookups.site]\n" + inlineTables + "\n", 4, "嵌套或点分键过深"},
      {head + "\n" + arrays + "\n", 4, "嵌套或点分键过深"},
      {big, 0, "文件过大（超过 1 MB）"},
  };
  for (const Case& c : cases) {
    write("baidu.toml", c.text);
    const Catalogue catalogue = Catalogue::load(Catalogue::shippedDir(), m_dir / "services");
    const auto problems = catalogue.loadedProblems();
    ASSERT_EQ(problems.size(), 1u) << c.reason;
    EXPECT_EQ(problems.front().file, m_dir / "services" / "baidu.toml");
    EXPECT_EQ(problems.front().line, c.line) << c.reason;
    EXPECT_NE(problems.front().reason.find(c.reason), std::string::npos) << problems.front().reason;
    ASSERT_NE(catalogue.find("baidu.site"), nullptr);
    EXPECT_EQ(catalogue.find("baidu.site")->source, LookupEntry::Source::Shipped);
  }

  // Dots and brackets in comments, strings and values are no depth: such a file loads.
  write("baidu.toml", head +
                          "# a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a\n"
                          "[lookups.site]\ntitle = '" +
                          std::string(100, '.') +
                          "[[[{{{'\npath = \"/s?a.b.c.d={domain}\"\nread = 'count'\n" +
                          "value = [['''\n]]]}}}.a.a''', \"\\\"[[[\"], ['a', 'b']]\n" +
                          "check = { domain = '" + std::string(100, '.') + "' }\n");
  const Catalogue catalogue = Catalogue::load(Catalogue::shippedDir(), m_dir / "services");
  for (const CatalogueProblem& problem : catalogue.loadedProblems())
    ADD_FAILURE() << problem.text();
  EXPECT_EQ(catalogue.find("baidu.site")->source, LookupEntry::Source::Override);
}

TEST_F(CatalogueTest, AnOverrideWinsEntryByEntryAndBadTomlFallsBackWhole) {
  write("baidu.toml",
        "service = '百度'\nhost = 'BaiduSearch'\n[lookups.site]\ntitle = '百度收录'\n"
        "path = '/s?wd=site%3A{domain}'\ncharset = 'gb2312'\nread = 'count'\n"
        "value = ['找到约', '个网页']\ncheck = { domain = 'baidu.com' }\n");
  Catalogue catalogue = Catalogue::load(Catalogue::shippedDir(), m_dir / "services");
  EXPECT_TRUE(catalogue.problems().empty());
  const LookupEntry* site = catalogue.find("baidu.site");
  ASSERT_NE(site, nullptr);
  EXPECT_EQ(site->source, LookupEntry::Source::Override);
  EXPECT_EQ(site->values.front().start, gbk("找到约"));
  EXPECT_EQ(catalogue.find("baidu.domain")->source, LookupEntry::Source::Shipped);

  write("baidu.toml", "service = '百度'\n[lookups.site\n");
  catalogue = Catalogue::load(Catalogue::shippedDir(), m_dir / "services");
  ASSERT_EQ(catalogue.problems().size(), 1u);
  EXPECT_EQ(catalogue.problems().front().line, 2);
  EXPECT_EQ(catalogue.find("baidu.site")->source, LookupEntry::Source::Shipped);
}

// An override of a shipped file may hold just the tables it replaces: the service and host come
// from its namesake. A file with no namesake still says them itself.
TEST_F(CatalogueTest, AnOverrideOfLookupTablesAloneInheritsServiceAndHost) {
  write("baidu.toml",
        "[lookups.site]\ntitle = '百度收录'\npath = '/s?wd=site%3A{domain}'\nread = 'count'\n"
        "value = ['找到约', '个网页']\ncheck = { domain = 'baidu.com' }\n"
        "[lookups.suggest]\ntitle = 't'\nhost = 'BaiduSuggest'\npath = '/su?wd={keyword}'\n"
        "read = 'page'\ncheck = { keyword = 'x' }\n");
  write("mine.toml", "[lookups.site]\ntitle = 't'\npath = '/s'\nread = 'page'\ncheck = {}\n");
  const Catalogue catalogue = Catalogue::load(Catalogue::shippedDir(), m_dir / "services");
  const std::vector<CatalogueProblem> problems = catalogue.loadedProblems();
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems.front().file, m_dir / "services" / "mine.toml");
  EXPECT_NE(problems.front().reason.find("缺少必需的键 \"service\""), std::string::npos);
  const LookupEntry* site = catalogue.find("baidu.site");
  ASSERT_NE(site, nullptr);
  EXPECT_EQ(site->source, LookupEntry::Source::Override);
  EXPECT_EQ(site->service, "百度");
  EXPECT_EQ(site->hostKey, "BaiduSearch");
  ASSERT_NE(catalogue.find("baidu.suggest"), nullptr);
  EXPECT_EQ(catalogue.find("baidu.suggest")->hostKey, "BaiduSuggest") << "its own host wins";
}

// A shipped file is read when one of its entries is first asked for; a broken override is named at
// once; the full list and the full problems read everything.
TEST_F(CatalogueTest, ShippedFilesAreReadAtFirstUseAndOverridesAtOnce) {
  const fs::path shipped = m_dir / "shipped";
  fs::create_directories(shipped);
  const std::string entry =
      "service = 's'\nhost = 'BaiduSearch'\n[lookups.site]\ntitle = 't'\npath = '/s?q={domain}'\n"
      "read = 'count'\nvalue = ['a', 'b']\ncheck = { domain = 'x.cn' }\n";
  std::ofstream(shipped / "good.toml") << entry;
  std::ofstream(shipped / "broken.toml") << "service = 's'\n[lookups.site\n";
  write("mine.toml", entry);
  write("bad.toml", "service = \n");

  const Catalogue catalogue = Catalogue::load(shipped, m_dir / "services");
  ASSERT_EQ(catalogue.loadedProblems().size(), 1u) << "only the override is read at once";
  EXPECT_EQ(catalogue.loadedProblems().front().file, m_dir / "services" / "bad.toml");
  ASSERT_NE(catalogue.find("good.site"), nullptr);
  EXPECT_EQ(catalogue.find("good.site"), catalogue.find("good.site")) << "read once, kept";
  ASSERT_NE(catalogue.find("mine.site"), nullptr);
  EXPECT_EQ(catalogue.find("mine.site")->source, LookupEntry::Source::Override);
  EXPECT_EQ(catalogue.find("nothing.site"), nullptr);
  EXPECT_EQ(catalogue.find("good.nothing"), nullptr);
  EXPECT_EQ(catalogue.loadedProblems().size(), 1u) << "broken.toml not read yet";

  // A read-ahead on its own thread and finds on this one read each file once.
  catalogue.readAhead({"broken.site", "good.site"});
  catalogue.readAhead({"broken.site"});
  EXPECT_NE(catalogue.find("good.site"), nullptr);
  Catalogue().readAhead({"good.site"});

  const std::vector<CatalogueProblem> all = catalogue.problems();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].file, shipped / "broken.toml");
  std::vector<std::string> names;
  for (const LookupEntry& e : catalogue.entries()) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"good.site", "mine.site"}));
}

// A typo in Services.ini makes that service unavailable: never its public host.
TEST_F(CatalogueTest, InvalidServicesIniEntryIsNamedAndItsServiceUnavailable) {
  std::ofstream(m_dir / "Services.ini")
      << "[Services]\nBaiduSearch=file:///etc\nGoogleSearch=http://127.0.0.1:8080/\n";
  const ServiceHosts hosts = ServiceHosts::load(m_dir / "Services.ini");
  EXPECT_TRUE(hosts.unavailable("BaiduSearch"));
  EXPECT_EQ(hosts.base("BaiduSearch").find("baidu.com"), std::string::npos);
  EXPECT_EQ(hosts.base("GoogleSearch"), "http://127.0.0.1:8080");
  EXPECT_TRUE(hosts.fromServicesIni("GoogleSearch"));
  EXPECT_FALSE(hosts.fromServicesIni("SosoSearch"));
  const auto problems = hosts.problems();
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems.front().find("BaiduSearch=file:///etc"), std::string::npos);
}

// Only a base address with a host and a port that exists is an entry; anything else makes its
// service unavailable.
TEST_F(CatalogueTest, ServicesIniAddressesNeedAHostAndAPortThatExists) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"http://127.0.0.1:8080", true},
      {"https://www.example.test", true},
      {"http://h:65535", true},
      {"http://[::1]:8080", true},
      {"http://[::1]", true},
      {"http://:80", false},
      {"http://h:99999", false},
      {"http://h:0", false},
      {"http://h:", false},
      {"http://[::1]:70000", false},
      {"http://h:80:81", false},
      {"http://a@h", false},
      {"http://h:4294967376", false},
      {"http://", false},
  };
  for (const auto& [address, valid] : cases)
    EXPECT_EQ(ServiceHosts::isBaseAddress(address), valid) << address;

  std::ofstream(m_dir / "Services.ini")
      << "[Services]\nBaiduSearch=http://:80\nGoogleSearch=http://127.0.0.1:99999\n";
  const ServiceHosts hosts = ServiceHosts::load(m_dir / "Services.ini");
  EXPECT_TRUE(hosts.unavailable("BaiduSearch"));
  EXPECT_TRUE(hosts.unavailable("GoogleSearch"));
  EXPECT_EQ(hosts.problems().size(), 2u);
}

// A Services.ini that is there but cannot be read says nothing of where requests may go: it is
// named, and every service is unavailable (never its public host).
TEST_F(CatalogueTest, AnUnreadableServicesIniIsNamedAndEveryServiceUnavailable) {
  const fs::path ini = m_dir / "Services.ini";
  struct Case {
    std::string what;
    std::function<bool()> make;  // false: not possible here
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"a folder", [&] { return fs::create_directory(ini); }, "路径是一个文件夹"},
      {"/dev/zero",
       [&] {
         fs::create_symlink("/dev/zero", ini);
         return true;
       },
       "不是普通文件"},
      {"a pipe", [&] { return ::mkfifo(ini.c_str(), 0600) == 0; }, "不是普通文件"},
      {"too large",
       [&] {
         std::ofstream out(ini);
         out << "[Services]\nBaiduSearch=http://127.0.0.1:8080\n";
         for (int i = 0; i < 5000; ++i) out << "; " << std::string(100, 'x') << "\n";
         return true;
       },
       "文件过大"},
      {"no access",
       [&] {
         std::ofstream(ini) << "[Services]\nBaiduSearch=http://127.0.0.1:8080\n";
         fs::permissions(ini, fs::perms::none);
         // The superuser reads it all the same.
         return ::geteuid() != 0;
       },
       "没有读取权限"},
  };
  for (const Case& c : cases) {
    fs::remove_all(ini);
    if (!c.make()) continue;
    const ServiceHosts hosts = ServiceHosts::load(ini);
    for (const std::string& kind : ServiceHosts::allKinds()) {
      EXPECT_TRUE(hosts.unavailable(kind)) << c.what << ": " << kind;
      EXPECT_TRUE(hosts.base(kind).starts_with(kUnavailableAddress)) << c.what << ": " << kind;
    }
    const auto problems = hosts.problems();
    ASSERT_EQ(problems.size(), 1u) << c.what;
    EXPECT_TRUE(problems.front().starts_with("Services.ini 无法读取：")) << problems.front();
    EXPECT_NE(problems.front().find(c.reason), std::string::npos) << problems.front();
  }
  fs::remove_all(ini);
  EXPECT_FALSE(ServiceHosts::load(ini).unavailable("BaiduSearch")) << "a missing file is no error";
}

// Config.ini's [Pacing] names hosts by their Services.ini key; each rule reaches the pacer under
// the address that host is asked at, a bad entry is named and left out, and two keys of one host
// share the stricter rule.
TEST_F(CatalogueTest, PacingRulesReachThePacerUnderTheirHostsAddress) {
  std::ofstream(m_dir / "Services.ini")
      << "[Services]\nBaiduSearch=http://127.0.0.1:8080/\nStat51La=http://Stats.Test\n"
         "Weight51La=http://stats.test\n";
  std::ofstream(m_dir / "Config.ini")
      << "[Default]\nVersion=2.8.4\n[Pacing]\nbaidusearch=1,500,20,0\nGoogleSearch=2,x,0,0\n"
         "NoSuchHost=1,1,1,1\nStat51La=2,300,0,0\nWeight51La=0,900,10,50\n";
  const ServiceHosts hosts = ServiceHosts::load(m_dir / "Services.ini");
  const PacingSettings pacing = readPacing(m_dir / "Config.ini");
  EXPECT_EQ(pacing.rules.size(), 3u);
  ASSERT_EQ(pacing.problems.size(), 2u);
  EXPECT_NE(pacing.problems[0].find("GoogleSearch=2,x,0,0"), std::string::npos);
  EXPECT_NE(pacing.problems[1].find("NoSuchHost"), std::string::npos);

  HttpClient http;
  applyPacing(http, hosts, pacing);
  EXPECT_EQ(http.pacer().rule("http://127.0.0.1:8080"),
            (PaceRule{1, std::chrono::milliseconds(500), 20, 0}));
  EXPECT_EQ(http.pacer().rule("http://stats.test"),
            (PaceRule{2, std::chrono::milliseconds(900), 10, 50}));
  EXPECT_FALSE(http.pacer().rule("http://www.google.com.hk").paces());

  // Read again without the section: nothing is paced any more.
  std::ofstream(m_dir / "Config.ini") << "[Default]\nVersion=2.8.4\n";
  applyPacing(http, hosts, readPacing(m_dir / "Config.ini"));
  EXPECT_FALSE(http.pacer().rule("http://127.0.0.1:8080").paces());
}

}  // namespace
}  // namespace veltor
