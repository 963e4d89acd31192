#include "platform/ini_file.h"
#include "written.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace veltor {
namespace {

namespace fs = std::filesystem;

// GBK bytes: "中文", and characters whose trail byte is an ASCII letter or "]".
const std::string kZhongWen = "\xD6\xD0\xCE\xC4";
const std::string kTrailUpperA = "\xB0\x41";
const std::string kTrailLowerA = "\xB0\x61";
const std::string kTrailBracket = "\xB0\x5D";

constexpr uid_t kNobody = 65534;

class IniFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "ini_file_test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(m_dir, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(m_dir, ec);
  }

  fs::path file(const std::string& name = "Config.ini") const { return m_dir / name; }

  void writeRaw(const std::string& content, const std::string& name = "Config.ini") const {
    std::ofstream(file(name), std::ios::binary) << content;
  }
  std::string readRaw(const std::string& name = "Config.ini") const {
    std::ifstream in(file(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::set<std::string> folderEntries() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_dir)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  fs::path m_dir;
};

TEST_F(IniFileTest, ReadsValuesByTheConventions) {
  writeRaw(
      "; comment=not a key\r\n"
      "[Default]\r\n"
      "Version = 2.8 \r\n"
      "Domain=Domain\n"
      "\tTabbed\t=\tvalue with  inner  spaces\t\r\n"
      "[Indexed]\r\n"
      "  BSpeed  =  0x10  \r\n"
      "Hex2=$1F\n"
      "Letters=abc\r\n"
      "Trailing=12abc\r\n"
      "Neg=-12\r\n"
      "Plus=+7\r\n"
      "NoDigits=0x\r\n"
      "SignedHex=$-1\r\n"
      "Huge=99999999999999999999\r\n"
      "Se_Google=2\r\n"
      "Se_Baidu=0\r\n"
      "Se_Bing=\r\n"
      "[dup]\r\n"
      "a=first\r\n"
      "A=second\r\n"
      "[DUP]\r\n"
      "a=third\r\n"
      "b=hidden\r\n"
      "[" +
      kZhongWen + "]\r\n" + kTrailUpperA + "=upper\r\n" + kTrailLowerA +
      "=lower\r\n"
      "[" +
      kTrailBracket +
      "]\r\n"
      "k=" +
      kZhongWen + "\r\n");
  IniFile ini(file());

  const struct {
    std::string section, key, expected;
  } strings[] = {
      {"DEFAULT", "version", "2.8"},
      {"default", "DOMAIN", "Domain"},
      {"Default", "Tabbed", "value with  inner  spaces"},
      {" Default ", " Version ", "2.8"},
      {"Default", "Missing", "dflt"},
      {"Nowhere", "Version", "dflt"},
      {"dup", "a", "first"},
      {"dup", "b", "dflt"},
      {kZhongWen, kTrailUpperA, "upper"},
      {kZhongWen, kTrailLowerA, "lower"},
      {kTrailBracket, "K", kZhongWen},
  };
  for (const auto& c : strings) {
    EXPECT_EQ(ini.readString(c.section, c.key, "dflt"), c.expected) << c.section << "/" << c.key;
  }

  const struct {
    std::string key;
    long long expected;
  } integers[] = {
      {"BSpeed", 16}, {"Hex2", 31},      {"Letters", 200},   {"Trailing", 200}, {"Neg", -12},
      {"Plus", 7},    {"NoDigits", 200}, {"SignedHex", 200}, {"Huge", 200},     {"Missing", 200},
  };
  for (const auto& c : integers) {
    EXPECT_EQ(ini.readInteger("Indexed", c.key, 200), c.expected) << c.key;
  }

  EXPECT_TRUE(ini.readBool("Indexed", "Se_Google", false));
  EXPECT_FALSE(ini.readBool("Indexed", "Se_Baidu", true));
  EXPECT_TRUE(ini.readBool("Indexed", "Se_Bing", true));
  EXPECT_FALSE(ini.readBool("Indexed", "Se_Bing", false));
  EXPECT_TRUE(ini.readBool("Indexed", "Se_Missing", true));

  EXPECT_EQ(ini.readSections(),
            (std::vector<std::string>{"Default", "Indexed", "dup", kZhongWen, kTrailBracket}));
  EXPECT_EQ(ini.readSection("DEFAULT"), (std::vector<std::string>{"Version", "Domain", "Tabbed"}));
  EXPECT_EQ(ini.readSection("dup"), std::vector<std::string>{"a"});
  EXPECT_EQ(ini.readSection(kZhongWen), (std::vector<std::string>{kTrailUpperA, kTrailLowerA}));
  EXPECT_TRUE(ini.sectionExists("indexed"));
  EXPECT_FALSE(ini.sectionExists("comment"));
  EXPECT_TRUE(ini.valueExists("Indexed", "se_bing"));
  EXPECT_FALSE(ini.valueExists("Indexed", "Se_Yahoo"));
}

TEST_F(IniFileTest, WritesKeepTheLayout) {
  writeRaw(
      "; settings\r\n"
      "[Default]\r\n"
      "Version=1\r\n"
      "; groups follow\r\n"
      "Domain=Domain\n"
      "\r\n"
      "[Indexed]\r\n"
      "Se_Baidu=1\r\n");
  IniFile ini(file());

  testing::written(
      ini.writeString("DEFAULT", "version", "2"));  // replaced where it stands, spelling kept
  testing::written(
      ini.writeString("default", "MyStat", "site"));  // after the last key, before the blank line
  testing::written(ini.writeBool("Indexed", "Se_Google", false));  // section at the end of the file
  testing::written(ini.writeInteger("StatMon", "FTop", -5));       // new section at the end
  testing::written(ini.writeString("StatMon", "  Run ", " 1 "));
  EXPECT_EQ(readRaw(),
            "; settings\r\n"
            "[Default]\r\n"
            "Version=2\r\n"
            "; groups follow\r\n"
            "Domain=Domain\r\n"
            "MyStat=site\r\n"
            "\r\n"
            "[Indexed]\r\n"
            "Se_Baidu=1\r\n"
            "Se_Google=0\r\n"
            "\r\n"
            "[StatMon]\r\n"
            "FTop=-5\r\n"
            "Run= 1 \r\n");
  EXPECT_EQ(ini.readString("StatMon", "run", ""), "1");

  testing::written(ini.deleteKey("default", "DOMAIN"));
  testing::written(ini.deleteKey("Default", "NoSuchKey"));
  testing::written(ini.eraseSection("INDEXED"));
  testing::written(ini.eraseSection("NoSuchSection"));
  EXPECT_EQ(readRaw(),
            "; settings\r\n"
            "[Default]\r\n"
            "Version=2\r\n"
            "; groups follow\r\n"
            "MyStat=site\r\n"
            "\r\n"
            "[StatMon]\r\n"
            "FTop=-5\r\n"
            "Run= 1 \r\n");

  // Erasing and writing a section again does not pile up blank lines.
  testing::written(ini.eraseSection("StatMon"));
  testing::written(ini.writeInteger("StatMon", "FTop", 7));
  EXPECT_EQ(readRaw(),
            "; settings\r\n"
            "[Default]\r\n"
            "Version=2\r\n"
            "; groups follow\r\n"
            "MyStat=site\r\n"
            "\r\n"
            "[StatMon]\r\n"
            "FTop=7\r\n");

  // Only the target and its lock remain: no temporary file is left behind.
  EXPECT_EQ(folderEntries(), (std::set<std::string>{"Config.ini", ".Config.ini.lock"}));
}

TEST_F(IniFileTest, DuplicatesResolveToTheFirst) {
  writeRaw("[s]\r\nk=1\r\nK=2\r\n[S]\r\nk=3\r\n");
  IniFile ini(file());
  testing::written(ini.writeString("S", "k", "new"));
  testing::written(ini.deleteKey("s", "K"));
  EXPECT_EQ(readRaw(), "[s]\r\nK=2\r\n[S]\r\nk=3\r\n");
  EXPECT_EQ(ini.readString("s", "k", ""), "2");
  testing::written(ini.eraseSection("s"));
  EXPECT_EQ(readRaw(), "[S]\r\nk=3\r\n");
}

TEST_F(IniFileTest, LongValuesAndListingsAreReadWhole) {
  IniFile ini(file("History.dat"));
  std::string longValue;
  for (int i = 0; longValue.size() < 5000; ++i) {
    longValue += "www.domain" + std::to_string(i) + ".cn,";
  }
  std::vector<std::string> keys;
  std::vector<std::string> sections;
  testing::written(ini.update([&](IniFile::Editor& e) {
    e.writeString("Domain", "Group", longValue);
    for (int i = 0; i < 2000; ++i) {
      keys.push_back("key_with_a_long_name_" + std::to_string(i));
      e.writeString("Keys", keys.back(), std::to_string(i));
    }
    for (int i = 0; i < 1500; ++i) {
      sections.push_back("www.section-name-" + std::to_string(i) + ".com");
      e.writeString(sections.back(), "d", "1");
    }
  }));
  EXPECT_EQ(ini.readString("domain", "group", ""), longValue);
  EXPECT_EQ(ini.readSection("Keys"), keys);
  std::vector<std::string> expectedSections{"Domain", "Keys"};
  expectedSections.insert(expectedSections.end(), sections.begin(), sections.end());
  EXPECT_EQ(ini.readSections(), expectedSections);
}

// The scan of one section gives what the whole-file read gives, for every section of files with
// the awkward cases: CR LF and LF, headers after blanks, "[" inside values and at the end of a
// read block, duplicates, GBK names, a last line without its line end.
TEST_F(IniFileTest, ScanningASectionAgreesWithReadingTheWholeFile) {
  const std::string filler(300 * 1024, 'x');  // longer than a read block
  const std::vector<std::string> files = {
      "[a]\r\nk=1\r\nK=2\r\n[b]\r\nk=[3]\r\n  [A]\r\nk=4\r\n",
      "pre=1\n[a]\nv=" + filler + "\n\t[b] \nw = [x\n;c=1\n[" + kZhongWen + kTrailBracket +
          "]\nq=" + kTrailUpperA + "\n",
      "[a]\nlong=" + filler + "[not a header\n[b]\nz=1",
      "[b]\n" + std::string(256 * 1024 - 4, '[') + "\n[a]\nk=v\r",
      "",
      "[a]",
  };
  for (std::size_t i = 0; i < files.size(); ++i) {
    writeRaw(files[i], "History.dat");
    IniFile ini(file("History.dat"));
    for (const std::string& section :
         {std::string("a"), std::string("A"), std::string("b"), std::string(" b "),
          kZhongWen + kTrailBracket, std::string("missing")}) {
      EXPECT_EQ(ini.scanSectionValues(section), ini.readSectionValues(section))
          << "file " << i << ", section " << section;
    }
  }
  EXPECT_TRUE(IniFile(file("absent.dat")).scanSectionValues("a").empty());
  fs::create_directories(file("folder.dat"));
  EXPECT_TRUE(IniFile(file("folder.dat")).scanSectionValues("a").empty());
}

TEST_F(IniFileTest, GbkNamesAndValuesRoundTrip) {
  IniFile ini(file());
  testing::written(ini.writeString(kZhongWen, kTrailUpperA, kZhongWen + " 1"));
  testing::written(ini.writeString(kZhongWen, kTrailLowerA, "2"));
  testing::written(ini.writeString(kTrailBracket, kZhongWen, kTrailBracket));
  EXPECT_EQ(ini.readString(kZhongWen, kTrailUpperA, ""), kZhongWen + " 1");
  EXPECT_EQ(ini.readString(kZhongWen, kTrailLowerA, ""), "2");
  EXPECT_EQ(ini.readString(kTrailBracket, kZhongWen, ""), kTrailBracket);
  EXPECT_EQ(ini.readSections(), (std::vector<std::string>{kZhongWen, kTrailBracket}));
  EXPECT_EQ(ini.readSection(kZhongWen), (std::vector<std::string>{kTrailUpperA, kTrailLowerA}));
}

TEST_F(IniFileTest, LineBreaksInWrittenTextCannotForgeLines) {
  IniFile ini(file());
  testing::written(ini.writeString("a.com", "2026-1-1", "12\r\n[evil]\r\nkey=1"));
  testing::written(ini.writeString("b\ncom", "k\r", "v"));
  EXPECT_EQ(ini.readSections(), (std::vector<std::string>{"a.com", "b com"}));
  EXPECT_EQ(ini.readString("a.com", "2026-1-1", ""), "12  [evil]  key=1");
  EXPECT_EQ(ini.readString("b com", "k", ""), "v");
}

TEST_F(IniFileTest, AFolderInPlaceOfTheFileReadsDefaults) {
  fs::create_directories(file());
  IniFile ini(file());
  EXPECT_EQ(ini.readString("a", "b", "d"), "d");
  EXPECT_EQ(ini.readInteger("a", "b", 7), 7);
  EXPECT_TRUE(ini.readSections().empty());
  const WriteResult refused = ini.writeString("a", "b", "c");
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->path, file());
}

TEST_F(IniFileTest, MissingFileReadsDefaultsAndFirstWriteCreatesIt) {
  IniFile ini(file());
  EXPECT_FALSE(ini.exists());
  EXPECT_EQ(ini.readString("Default", "Domain", "Domain"), "Domain");
  EXPECT_EQ(ini.readInteger("Indexed", "BSpeed", 200), 200);
  EXPECT_TRUE(ini.readBool("Indexed", "Se_Baidu", true));
  EXPECT_TRUE(ini.readSection("Default").empty());
  EXPECT_TRUE(ini.readSections().empty());

  testing::written(ini.deleteKey("Default", "Version"));
  testing::written(ini.eraseSection("Default"));
  EXPECT_FALSE(ini.exists());

  testing::written(ini.writeString("Default", "Version", "2.8.4.0"));
  EXPECT_TRUE(ini.exists());
  EXPECT_EQ(readRaw(), "[Default]\r\nVersion=2.8.4.0\r\n");

  mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(fs::status(file()).permissions(), static_cast<fs::perms>(0666 & ~mask));
}

TEST_F(IniFileTest, ReplacingKeepsPermissionBits) {
  writeRaw("[a]\r\nb=1\r\n");
  fs::permissions(file(), static_cast<fs::perms>(0640));
  testing::written(IniFile(file()).writeString("a", "b", "2"));
  EXPECT_EQ(fs::status(file()).permissions(), static_cast<fs::perms>(0640));
  EXPECT_EQ(readRaw(), "[a]\r\nb=2\r\n");
}

TEST_F(IniFileTest, UpdateAppliesSeveralChangesInOneWrite) {
  writeRaw(
      "[Default]\r\nDomain=Old\r\n[Domain]\r\nOld=a.com\r\nOther=b.com\r\n[Keyword]\r\nk=|\r\n");
  IniFile ini(file());
  testing::written(ini.update([](IniFile::Editor& e) {
    e.eraseSection("Domain");
    e.writeString("Domain", "New", "c.com,d.com");
    e.writeString("Domain", "Second", "e.com");
    e.writeString("Default", "Domain", "New");
    EXPECT_EQ(e.readString("domain", "new", ""), "c.com,d.com");
    EXPECT_EQ(e.readString("domain", "old", "gone"), "gone");
  }));
  EXPECT_EQ(readRaw(),
            "[Default]\r\nDomain=New\r\n[Keyword]\r\nk=|\r\n\r\n"
            "[Domain]\r\nNew=c.com,d.com\r\nSecond=e.com\r\n");
}

// Runs CHECK as an unprivileged user when the tests run as root (root ignores permission bits),
// in a child process so the test process keeps its rights. CHECK returns whether it held.
::testing::AssertionResult holdsWithoutPrivileges(const fs::path& dir,
                                                  const std::function<bool()>& check) {
  if (::geteuid() != 0) {
    return check() ? ::testing::AssertionSuccess() : ::testing::AssertionFailure();
  }
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (::lchown(entry.path().c_str(), kNobody, kNobody) != 0) {
      return ::testing::AssertionFailure() << "chown failed";
    }
  }
  if (::chown(dir.c_str(), kNobody, kNobody) != 0) {
    return ::testing::AssertionFailure() << "chown failed";
  }
  pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
    bool held = false;
    try {
      held = check();
    } catch (...) {
    }
    ::_exit(held ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status)) return ::testing::AssertionFailure() << "child did not exit";
  if (WEXITSTATUS(status) == 2) return ::testing::AssertionFailure() << "could not drop rights";
  return WEXITSTATUS(status) == 0 ? ::testing::AssertionSuccess()
                                  : ::testing::AssertionFailure() << "check failed unprivileged";
}

// The refusal names the file and the cause the file system gave.
bool refusesWith(const fs::path& path, const std::string& cause,
                 const std::function<WriteResult(IniFile&)>& write) {
  IniFile ini(path);
  const WriteResult refused = write(ini);
  return refused && refused->message() == "Unable to write to " + path.string() + ": " + cause &&
         refused->path == path;
}

TEST_F(IniFileTest, RefusedWritesAreReportedAndLeaveTheFileIntact) {
  const std::string original = "[Default]\r\nVersion=1\r\n";
  auto write = [](IniFile& ini) { return ini.writeString("Default", "Version", "2"); };

  // A folder that is a regular file refuses even root.
  writeRaw("not a folder", "plain");
  EXPECT_TRUE(refusesWith(file("plain") / "Config.ini", "文件夹不存在", write));
  EXPECT_TRUE(refusesWith(m_dir / "missing" / "Config.ini", "文件夹不存在", write));
  EXPECT_FALSE(fs::exists(m_dir / "missing"));

  // A read-only file in a writable folder.
  writeRaw(original);
  fs::permissions(file(), static_cast<fs::perms>(0444));
  const fs::path target = file();
  EXPECT_TRUE(
      holdsWithoutPrivileges(m_dir, [&] { return refusesWith(target, "没有写入权限", write); }));
  EXPECT_TRUE(holdsWithoutPrivileges(m_dir, [&] {
    return refusesWith(target, "没有写入权限",
                       [](IniFile& ini) { return ini.eraseSection("Default"); });
  }));
  EXPECT_EQ(readRaw(), original);

  // A writable file in a read-only folder: the new file cannot be put in place.
  fs::remove(file("plain"));
  fs::permissions(file(), static_cast<fs::perms>(0644));
  fs::permissions(m_dir, static_cast<fs::perms>(0555));
  EXPECT_TRUE(
      holdsWithoutPrivileges(m_dir, [&] { return refusesWith(target, "没有写入权限", write); }));
  fs::permissions(m_dir, static_cast<fs::perms>(0755));
  EXPECT_EQ(readRaw(), original);
  for (const std::string& name : folderEntries()) {
    EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
  }
}

TEST_F(IniFileTest, ThreadsLoseNoUpdateAndReadersSeeWholeFiles) {
  IniFile ini(file());
  testing::written(ini.writeString("Default", "Version", "1"));
  constexpr int kThreads = 8;
  constexpr int kKeys = 100;
  std::atomic<int> writersLeft{kThreads};
  std::atomic<int> readerFaults{0};
  std::atomic<int> reads{0};

  std::thread reader([&] {
    IniFile view(file());
    std::set<std::string> seen;
    // Reads at least once after the last writer finished.
    for (bool last = false; !last;) {
      last = writersLeft.load() == 0;
      std::vector<std::string> keys = view.readSection("S");
      std::set<std::string> now(keys.begin(), keys.end());
      bool whole = view.readString("Default", "Version", "") == "1" && now.size() == keys.size();
      for (const std::string& key : seen) whole = whole && now.count(key) == 1;
      if (!whole) ++readerFaults;
      seen = std::move(now);
      ++reads;
    }
  });

  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      IniFile mine(file());
      for (int k = 0; k < kKeys; ++k) {
        testing::written(mine.writeInteger("S", "t" + std::to_string(t) + "_k" + std::to_string(k),
                                           t * 1000 + k));
      }
      --writersLeft;
    });
  }
  for (std::thread& w : writers) w.join();
  reader.join();

  EXPECT_EQ(readerFaults.load(), 0) << "over " << reads.load() << " reads";
  std::vector<std::pair<std::string, std::string>> values = ini.readSectionValues("S");
  std::set<std::pair<std::string, std::string>> expected;
  for (int t = 0; t < kThreads; ++t) {
    for (int k = 0; k < kKeys; ++k) {
      expected.emplace("t" + std::to_string(t) + "_k" + std::to_string(k),
                       std::to_string(t * 1000 + k));
    }
  }
  EXPECT_EQ(std::set(values.begin(), values.end()), expected);
  EXPECT_EQ(values.size(), expected.size());
}

TEST_F(IniFileTest, ProcessesLoseNoUpdate) {
  constexpr int kProcesses = 2;
  constexpr int kKeys = 100;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int code = 0;
      try {
        IniFile ini(file());
        for (int k = 0; k < kKeys; ++k) {
          testing::written(
              ini.writeString("P", "p" + std::to_string(p) + "_k" + std::to_string(k), "v"));
        }
      } catch (...) {
        code = 1;
      }
      ::_exit(code);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(IniFile(file()).readSection("P").size(), std::size_t{kProcesses * kKeys});
}

}  // namespace
}  // namespace veltor

namespace veltor {
namespace {

TEST_F(IniFileTest, NamesThatWouldNotReadBackAreRefusedAndTheFileStaysWhole) {
  struct Case {
    std::string section;
    std::string key;
  };
  const Case cases[] = {
      {"a]b.com", "2026-01-01"},          // "]" ends the section name early
      {"ab" + std::string("\xB0"), "k"},  // a lone lead byte swallows the "]"
      {"Result", "[x.com"},               // a key that starts a section
      {"Result", ";x.com"},               // a key that reads as a comment
      {"Result", "a=b"},                  // "=" splits the key
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.section + " / " + c.key);
    writeRaw("[Result]\r\nkept=1\r\n");
    IniFile ini(file());
    EXPECT_TRUE(ini.writeString(c.section, c.key, "v").has_value());
    // In one update the good change still goes through; the bad one is left out and reported.
    const WriteResult refused = ini.update([&](IniFile::Editor& e) {
      e.writeString(c.section, c.key, "v");
      e.writeString("Result", "after", "2");
    });
    EXPECT_TRUE(refused.has_value());
    EXPECT_EQ(readRaw(), "[Result]\r\nkept=1\r\nafter=2\r\n");
  }
  // A GBK character whose trail byte is "]" is a whole character and reads back.
  IniFile ini(file());
  testing::written(ini.writeString("x" + kTrailBracket, "k" + kTrailBracket, "v"));
  EXPECT_EQ(ini.readString("x" + kTrailBracket, "k" + kTrailBracket, ""), "v");
}

TEST_F(IniFileTest, NextWriterRemovesTemporariesOfAKilledWriter) {
  writeRaw("[a]\r\nb=1\r\n");
  writeRaw(std::string(4096, 'x'), "Config.ini.tmp-Ab12Cd");
  writeRaw("keep", "Other.ini.tmp-Ab12Cd");
  testing::written(IniFile(file()).writeString("a", "b", "2"));
  EXPECT_EQ(folderEntries(),
            (std::set<std::string>{".Config.ini.lock", "Config.ini", "Other.ini.tmp-Ab12Cd"}));
}

// Large sections are looked up through an index, and the parsed file is reused between calls:
// what the store writes must equal what a fresh parse of the file reads.
TEST_F(IniFileTest, ReusedDocumentAgreesWithTheFileAfterManyEdits) {
  std::string raw = "; head\r\n[Big]\r\n";
  for (int i = 0; i < 40; ++i) raw += "K" + std::to_string(i) + "=" + std::to_string(i) + "\r\n";
  raw += "k3=duplicate\r\n\r\n; tail of Big\r\n[big]\r\nhidden=1\r\n";
  writeRaw(raw);
  IniFile ini(file());
  EXPECT_EQ(ini.readString("big", "k3", ""), "3");
  testing::written(ini.update([](IniFile::Editor& e) {
    e.writeString("Big", "k5", "five");  // replaced in place, stored spelling kept
    e.deleteKey("BIG", "K3");            // the duplicate comes to light
    e.writeString("Big", "new", "n");    // after the last key, before the blank and comment
    e.eraseSection("Big");               // the second [big] comes to light
    e.writeString("big", "hidden", "2");
  }));
  testing::written(ini.writeString("Big", "again", "a"));
  const std::string expected = "; head\r\n[big]\r\nhidden=2\r\nagain=a\r\n";
  EXPECT_EQ(readRaw(), expected);

  // A change made by someone else (a new file renamed over the old one) is seen.
  writeRaw("[big]\r\nhidden=3\r\n", "Other.ini");
  fs::rename(file("Other.ini"), file());
  EXPECT_EQ(ini.readString("big", "hidden", ""), "3");
  testing::written(ini.writeString("big", "x", "1"));
  EXPECT_EQ(readRaw(), "[big]\r\nhidden=3\r\nx=1\r\n");

  // Many replaced values in a large section: the file always reads as written.
  for (int round = 0; round < 3; ++round) {
    testing::written(ini.update([&](IniFile::Editor& e) {
      for (int i = 0; i < 200; ++i)
        e.writeString("big", "k" + std::to_string(i), std::to_string(round));
      e.deleteKey("big", "k7");
    }));
  }
  fs::copy_file(file(), file("Copy.ini"));
  IniFile fresh(file("Copy.ini"));
  EXPECT_EQ(fresh.readSectionValues("big"), ini.readSectionValues("big"));
  EXPECT_EQ(fresh.readString("big", "k199", ""), "2");
  EXPECT_FALSE(fresh.valueExists("big", "k7"));
}

// A section no write touches is written back as the bytes it was read from only when those are
// what its lines give with CR LF; any other line end comes out as CR LF, as in the sections
// written line by line.
TEST_F(IniFileTest, UntouchedSectionsComeOutAsTheirLinesWithCrLf) {
  struct Case {
    std::string before;
    std::string after;  // once "[w] k=v" is written
  };
  const std::vector<Case> cases = {
      {"[a]\r\nx=1\r\n\r\n[w]\r\nk=old\r\n", "[a]\r\nx=1\r\n\r\n[w]\r\nk=v\r\n"},
      {"[a]\nx=1\ny=2\n[w]\r\nk=old\r\n", "[a]\r\nx=1\r\ny=2\r\n[w]\r\nk=v\r\n"},
      {"[w]\r\nk=old\r\n[a]\r\nx=1", "[w]\r\nk=v\r\n[a]\r\nx=1\r\n"},
      {"; top\n[w]\r\nk=old\r\n[a]\r\nx=1\rz\r\ny=2\r\r\n[b]\r",
       "; top\r\n[w]\r\nk=v\r\n[a]\r\nx=1\rz\r\ny=2\r\r\n[b]\r\n"},
      {"[a]\r\nx=1\r\n[b]", "[a]\r\nx=1\r\n[b]\r\n\r\n[w]\r\nk=v\r\n"},
      {"[b]\r", "[b]\r\n\r\n[w]\r\nk=v\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    writeRaw(c.before);
    IniFile ini(file());
    EXPECT_FALSE(ini.readSections().empty());  // the write reuses the document this read parsed
    testing::written(ini.writeString("w", "k", "v"));
    EXPECT_EQ(readRaw(), c.after);
    // A section read from a header that ended the file holds no line.
    testing::written(ini.writeString("b", "n", "1"));
    IniFile fresh(file());
    EXPECT_EQ(fresh.readSectionValues("b"),
              (std::vector<std::pair<std::string, std::string>>{{"n", "1"}}));
    EXPECT_EQ(fresh.readSectionValues("w"),
              (std::vector<std::pair<std::string, std::string>>{{"k", "v"}}));
  }
}

}  // namespace
}  // namespace veltor

namespace veltor {
namespace {

// An editor or a shell redirection rewrites the file while a write has read it and is still
// looking into it; the lock binds only this program. The process must live on, and the write
// puts in place what it read plus its change.
TEST_F(IniFileTest, AFileCutShortByAnotherProgramDuringAWriteNeverKillsTheProcess) {
  std::string big = "[Head]\r\nk=1\r\n[Body]\r\n";
  for (int i = 0; i < 20000; ++i)
    big += "key" + std::to_string(i) + "=" + std::string(40, 'v') + "\r\n";
  writeRaw(big);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    IniFile ini(file());
    const WriteResult refused = ini.update([&](IniFile::Editor& e) {
      std::ofstream(file(), std::ios::binary | std::ios::trunc) << "[Head]\r\n";
      // Looking into a section after the cut is what touched bytes that were gone.
      e.writeString("Body", "key19999", "changed");
    });
    ::_exit(refused ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(IniFile(file()).readString("Body", "key19999", ""), "changed");
  EXPECT_EQ(IniFile(file()).readString("Body", "key0", ""), std::string(40, 'v'));
}

}  // namespace
}  // namespace veltor

namespace veltor {
namespace {

// A symlink planted at the lock's name must not make the store create or touch its target, and
// the refusal names the lock file, the one the user has to remove.
TEST_F(IniFileTest, ASymlinkAtTheLockNameRefusesTheWriteAndTouchesNothingElse) {
  const fs::path outside = m_dir / "outside";
  fs::create_directory(outside);
  fs::create_symlink(outside / "created", file(".Config.ini.lock"));
  const WriteResult refused = IniFile(file()).writeString("a", "b", "1");
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->message(),
            "Unable to write to " + file(".Config.ini.lock").string() + ": 文件名是一个符号链接");
  EXPECT_FALSE(fs::exists(outside / "created"));
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(IniFileTest, TemporariesOfAKilledWriterAreRemovedAtStart) {
  writeRaw("[a]\r\nb=1\r\n", "History.dat");
  writeRaw("half", "History.dat.tmp-Ab12Cd");
  writeRaw("keep", "History.dat.tmp-notours");
  writeRaw("keep", "Other.dat.tmp-Ab12Cd");
  IniFile(file("History.dat")).removeTemporariesOfKilledWriters();
  EXPECT_EQ(folderEntries(),
            (std::set<std::string>{".History.dat.lock", "History.dat", "History.dat.tmp-notours",
                                   "Other.dat.tmp-Ab12Cd"}));
  EXPECT_EQ(readRaw("History.dat"), "[a]\r\nb=1\r\n");
}

// A file that may hold a secret (Config.ini and its scrambled view passwords) never stays
// readable by others once written: a 0644 file made by hand or an older version loses the bits.
TEST_F(IniFileTest, AFileForSecretsIsOwnerOnlyOnceWritten) {
  testing::written(IniFile(file(), 0600).writeString("a", "b", "1"));
  EXPECT_EQ(fs::status(file()).permissions() & fs::perms::all, static_cast<fs::perms>(0600));
  struct Case {
    unsigned before;
    unsigned after;
  };
  for (const Case c : {Case{0644, 0600}, Case{0666, 0600}, Case{0604, 0600}}) {
    fs::permissions(file(), static_cast<fs::perms>(c.before));
    testing::written(IniFile(file(), 0600).writeString("a", "b", "2"));
    EXPECT_EQ(fs::status(file()).permissions() & fs::perms::all, static_cast<fs::perms>(c.after))
        << std::oct << c.before;
  }
  // Any other file keeps its own bits.
  fs::permissions(file(), static_cast<fs::perms>(0644));
  testing::written(IniFile(file()).writeString("a", "b", "3"));
  EXPECT_EQ(fs::status(file()).permissions() & fs::perms::all, static_cast<fs::perms>(0644));
}

}  // namespace
}  // namespace veltor
