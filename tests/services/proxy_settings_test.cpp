// Config.ini's [Proxy]: what is read from each key, what is named and left out, which hosts the
// list applies to, and where the passwords go.

#include "services/proxy_settings.h"

#include "memory_secret_store.h"
#include "platform/charset.h"
#include "platform/scramble.h"
#include "services/service_hosts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace veltor {
namespace {

namespace fs = std::filesystem;

class ProxySettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() /
            ("veltor-proxy-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  ProxySettings read(const std::string& section) {
    std::ofstream(m_dir / "Config.ini", std::ios::binary)
        << "[Default]\r\nVersion=2.8.4\r\n[Proxy]\r\n"
        << section;
    return readProxySettings(m_dir / "Config.ini");
  }
  std::string file() const {
    std::ifstream in(m_dir / "Config.ini", std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  static std::vector<std::string> shown(const ProxySettings& settings) {
    std::vector<std::string> out;
    for (const ProxyAddress& proxy : settings.list) out.push_back(proxy.shown());
    return out;
  }

  fs::path m_dir;
};

TEST_F(ProxySettingsTest, EachKeyIsReadAndWhatIsWrongIsNamedWithoutItsPassword) {
  const struct {
    const char* section;
    std::vector<std::string> list;
    ProxyUse use;
    std::vector<std::string> services;
    bool allServices;
    std::vector<std::string> named;  // a text each problem holds, in order
  } cases[] = {
      {"", {}, ProxyUse::None, {}, true, {}},
      {"List=http://10.0.0.1:3128, socks5://u:secret@10.0.0.2:1080 ,,\r\nUse=Rotate\r\n",
       {"http://10.0.0.1:3128", "socks5://u@10.0.0.2:1080"},
       ProxyUse::Rotate,
       {},
       true,
       {}},
      {"List=http://10.0.0.1:3128,http://10.0.0.1:3128\r\nUse=sticky\r\nServices=baidusearch, "
       "GoogleSearch,BaiduSearch\r\n",
       {"http://10.0.0.1:3128"},
       ProxyUse::Sticky,
       {"BaiduSearch", "GoogleSearch"},
       false,
       {}},
      {"List=ftp://h:21,socks5://u:secret@h:99999,http://ok:1\r\nUse=always\r\n"
       "Services=NoSuchHost\r\n",
       {"http://ok:1"},
       ProxyUse::None,
       {},
       false,
       {"List 中的 ftp://h:21：代理类型应为", "socks5://u:***@h:99999：代理端口应为", "Use=always",
        "Services 中的 NoSuchHost：没有这个服务"}},
      // Only a scheme's word before "://" is a scheme: a password before it stays hidden.
      {"List=u:secret@h.test/x://y\r\n", {}, ProxyUse::None, {}, true, {"u:***@h.test/x://y"}},
      {"List=u:secret@h/x://y@z\r\n", {}, ProxyUse::None, {}, true, {"u:***@z"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.section);
    const ProxySettings settings = read(c.section);
    EXPECT_EQ(shown(settings), c.list);
    EXPECT_EQ(settings.use, c.use);
    EXPECT_EQ(settings.services, c.services);
    EXPECT_EQ(settings.allServices, c.allServices);
    ASSERT_EQ(settings.problems.size(), c.named.size());
    for (std::size_t i = 0; i < c.named.size(); ++i) {
      EXPECT_NE(settings.problems[i].find(c.named[i]), std::string::npos) << settings.problems[i];
      EXPECT_EQ(settings.problems[i].find("secret"), std::string::npos);
    }
  }
}

// The list applies to the hosts it names (by their Services.ini key), every service host when it
// names none, and none when it names only unknown keys.
TEST_F(ProxySettingsTest, TheListAppliesToTheOriginsOfItsHosts) {
  std::ofstream(m_dir / "Services.ini")
      << "[Services]\nBaiduSearch=http://127.0.0.1:8080/\nGoogleSearch=http://G.test\n";
  const ServiceHosts hosts = ServiceHosts::load(m_dir / "Services.ini");
  const std::set<std::string> named =
      proxiedOrigins(hosts, read("List=http://p:1\r\nServices=BaiduSearch,GoogleSearch\r\n"));
  EXPECT_EQ(named, (std::set<std::string>{"http://127.0.0.1:8080", "http://g.test"}));
  const std::set<std::string> every = proxiedOrigins(hosts, read("List=http://p:1\r\n"));
  EXPECT_TRUE(every.contains("http://127.0.0.1:8080"));
  EXPECT_GT(every.size(), 10u);
  EXPECT_TRUE(proxiedOrigins(hosts, read("List=http://p:1\r\nServices=Nope\r\n")).empty());
}

// A password goes to the secret store where it takes it, else scrambled into the file; it is
// never in the file as typed, and it reads back either way. A list edited where passwords are not
// shown keeps them.
TEST_F(ProxySettingsTest, PasswordsGoToTheSecretStoreElseScrambledIntoTheFile) {
  ProxySettings wanted;
  wanted.list = {*parseProxyAddress("socks5://alice:s3cr%40t@10.0.0.2:1080"),
                 *parseProxyAddress("http://10.0.0.3:3128")};
  wanted.use = ProxyUse::Sticky;
  wanted.services = {"BaiduSearch"};

  testing::MemorySecretStore store;
  ASSERT_FALSE(saveProxySettings(m_dir, wanted, store));
  EXPECT_EQ(file().find("s3cr"), std::string::npos);
  EXPECT_EQ(file().find("Passwords"), std::string::npos);
  EXPECT_EQ(store.entries().at(proxyPasswordKey(m_dir, wanted.list[0])), "s3cr%40t");
  ProxySettings back = readProxySettings(m_dir / "Config.ini");
  EXPECT_EQ(back.list[0].password, "");
  readProxyPasswords(back, m_dir / "Config.ini", store);
  EXPECT_EQ(back.list, wanted.list);
  EXPECT_EQ(back.use, ProxyUse::Sticky);
  EXPECT_EQ(back.services, wanted.services);

  // The store stops answering: the next save scrambles the password into the file, which is
  // then read before the store.
  store.setAnswering(false);
  wanted.list[0].password = "n3w";
  ASSERT_FALSE(saveProxySettings(m_dir, wanted, store));
  EXPECT_EQ(file().find("n3w"), std::string::npos);
  EXPECT_NE(file().find("Passwords="), std::string::npos);
  back = readProxySettings(m_dir / "Config.ini");
  readProxyPasswords(back, m_dir / "Config.ini", store);
  EXPECT_EQ(back.list, wanted.list);
  EXPECT_TRUE(back.problems.empty());

  // Back again: the store takes it and the file holds it no more.
  store.setAnswering(true);
  ASSERT_FALSE(saveProxySettings(m_dir, wanted, store));
  EXPECT_EQ(file().find("Passwords="), std::string::npos);

  // Typed without its password, a proxy keeps the stored one; a new password replaces it.
  ProxySettings typed;
  typed.list = {*parseProxyAddress("socks5://alice@10.0.0.2:1080"),
                *parseProxyAddress("socks5://bob:b0b@10.0.0.4:1080")};
  keepProxyPasswords(typed, back);
  EXPECT_EQ(typed.list[0].password, "n3w");
  EXPECT_EQ(typed.list[1].password, "b0b");

  // Removed from the list, a proxy's password leaves the store.
  typed.list.erase(typed.list.begin());
  ASSERT_FALSE(saveProxySettings(m_dir, typed, store));
  EXPECT_EQ(store.entries().count(proxyPasswordKey(m_dir, wanted.list[0])), 0u);
  EXPECT_EQ(store.entries().count(proxyPasswordKey(m_dir, typed.list[0])), 1u);

  // Where neither the file nor an answering store has it, the proxy is named.
  store.setAnswering(false);
  back = readProxySettings(m_dir / "Config.ini");
  readProxyPasswords(back, m_dir / "Config.ini", store);
  ASSERT_EQ(back.problems.size(), 1u);
  EXPECT_NE(back.problems[0].find("socks5://bob@10.0.0.4:1080"), std::string::npos);
}

}  // namespace
}  // namespace veltor
