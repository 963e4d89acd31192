// veltor-cli's conventions, as a table of command lines with the exit code and the stream each
// writes to; then the runs that must report a failure with exit 1.

#include "app/features.h"
#include "cli_run.h"
#include "figures.h"
#include "platform/charset.h"
#include "platform/ini_file.h"
#include "standin_test.h"
#include "written.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include <fstream>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace veltor {
namespace {

namespace fs = std::filesystem;
using testing::runCli;

// Which output stream a table row expects to hold text. Only Out and Err appear in the table, and
// a row with None would be checked against err, the same as Err.
enum class Stream { None, Out, Err };

// One row of the Table test: the arguments, the expected exit status, the stream that must hold
// text and a substring that text must contain.
struct Case {
  std::vector<std::string> args;  // "DIR" stands for an existing empty data folder
  // In the table, 0 is for help and version, 2 is for wrong usage, and 1 is for a run that starts
  // but reports a failure.
  int status;
  Stream writes;         // where the output went (the other stream stays empty)
  const char* mentions;  // text the writing stream holds
};

// Each test gets its own data folder from freshFolder in SetUp, and TearDown removes it with all
// its contents, so no run sees files left by another test.
class CliConventionsTest : public testing::StandinTest {
 protected:
  void SetUp() override { m_dir = freshFolder("veltor-cli-conventions"); }
  void TearDown() override { fs::remove_all(m_dir); }

  // Arguments are taken by value and only the first "DIR" in each one is replaced.
  // "--data-dir=DIR" and "DIR/domains.txt" work as well as a bare "DIR"; for example,
  // "DIR/sites.txt" becomes the folder's path followed by "/sites.txt".
  testing::CliResult cli(std::vector<std::string> args) {
    for (auto& arg : args) {
      if (const auto at = arg.find("DIR"); at != std::string::npos)
        arg.replace(at, 3, m_dir.string());
    }
    // Runs the app's command table with the rewritten arguments, giving back status, out and err
    // as the tests read them.
    return runCli(app::cliCommands(), args);
  }

  fs::path m_dir;
};

TEST_F(CliConventionsTest, Table) {
  // Wrong usage exits 2, including a --data-dir with no folder, an empty domain and a scheme with
  // no host. Runs that cannot succeed exit 1: a missing folder, no records, or too few domains for
  // batch.
  const std::vector<Case> cases = {
      {{"--help"}, 0, Stream::Out, "commands:"},
      {{"-h"}, 0, Stream::Out, "commands:"},
      {{"--version"}, 0, Stream::Out, "veltor-cli "},
      {{"site", "--help"}, 0, Stream::Out, "out_sgrank"},
      {{"--help", "history"}, 0, Stream::Out, "usage: veltor-cli history DOMAIN"},
      {{}, 2, Stream::Err, "no command"},
      {{"nope"}, 2, Stream::Err, "unknown command 'nope'"},
      {{"--nope", "site", "a.com"}, 2, Stream::Err, "unknown option '--nope'"},
      {{"history", "a.com", "--save"}, 2, Stream::Err, "takes no option '--save'"},
      {{"history"}, 2, Stream::Err, "usage: veltor-cli history DOMAIN"},
      {{"history", "a.com", "b.com"}, 2, Stream::Err, "too many arguments"},
      {{"--data-dir"}, 2, Stream::Err, "needs a folder"},
      {{"site", "", "--data-dir", "DIR"}, 2, Stream::Err, "no domain"},
      {{"site", "http://", "--data-dir", "DIR"}, 2, Stream::Err, "no domain"},
      {{"fetch", "--json", "http://a.test/"}, 2, Stream::Err, "no data"},
      {{"fetch", "--charset", "x-none", "--data-dir", "DIR", "http://a.test/"},
       2,
       Stream::Err,
       "unknown charset"},
      {{"--data-dir", "/nonexistent/veltor", "site", "a.com"}, 1, Stream::Err, "does not exist"},
      {{"history", "a.com", "--data-dir", "DIR"}, 1, Stream::Err, "no records of a.com"},
      {{"batch", "--data-dir=DIR"}, 1, Stream::Err, "fewer than two domains"},
  };
  for (const Case& c : cases) {
    std::string line;
    // The arguments are joined with trailing spaces only to label the trace, so the empty domain
    // argument shows as a doubled space.
    for (const auto& arg : c.args) line += arg + ' ';
    SCOPED_TRACE(line);
    const auto run = cli(c.args);
    EXPECT_EQ(run.status, c.status);
    // written is the stream the row names and quiet is the other one.
    const std::string& written = c.writes == Stream::Out ? run.out : run.err;
    const std::string& quiet = c.writes == Stream::Out ? run.err : run.out;
    EXPECT_NE(written.find(c.mentions), std::string::npos) << written;
    // The other stream must stay fully empty, so help must not also warn on err and an error must
    // not leave partial output on out.
    EXPECT_TRUE(quiet.empty()) << quiet;
  }
}

TEST_F(CliConventionsTest, FailedRequestsAndErrorStatusesExitOne) {
  // Every service unreachable: the labels are printed, and the run says it failed.
  IniFile services(m_dir / "Services.ini");
  // Every listed service key in Services.ini points at the same address, so the site command gets
  // no value from any of them.
  for (const char* key : {"BaiduSearch", "GoogleSearch", "PageRank", "YahooSearch", "SogouSearch",
                          "SogouRank", "SosoSearch", "BingSearch", "YoudaoSearch", "AlexaData"})
    testing::written(services.writeString("Services", key, "http://127.0.0.1:9"));
  // site still prints its labelled lines when nothing arrives; only status, err and the line count
  // are checked.
  const auto site = cli({"site", "a.com", "--data-dir", "DIR"});
  EXPECT_EQ(site.status, 1);
  EXPECT_NE(site.err.find("every request failed"), std::string::npos);
  // The same line count is expected from the JSON run on example.com below, so the count does not
  // depend on whether values arrived.
  EXPECT_EQ(site.lines().size(), 22u);

  // An HTTP error status from the server is a failure with exit 1. The --auto fetch of the charset
  // page must exit 0 and put the same characters into out as this source holds.
  const std::string base = s_server->baseUrl(standin::Service::Maker);
  const auto notFound = cli({"fetch", base + "/fault/404", "--data-dir", "DIR"});
  EXPECT_EQ(notFound.status, 1);
  EXPECT_NE(notFound.err.find("status 404"), std::string::npos);
  const auto page = cli({"fetch", "--auto", base + "/charset/gbk-quote", "--data-dir", "DIR"});
  EXPECT_EQ(page.status, 0) << page.err;
  EXPECT_NE(page.out.find("中文"), std::string::npos);
}

// Config.ini sets Indexed/Se_Google to 0 before the run, and with that setting the s_gg record
// must be exactly the value "--".
TEST_F(CliConventionsTest, JsonIsOneObjectPerRecord) {
  ASSERT_TRUE(s_server->writeServicesIni(m_dir / "Services.ini"));
  testing::written(IniFile(m_dir / "Config.ini").writeString("Indexed", "Se_Google", "0"));
  const auto run = cli({"--json", "site", "example.com", "--data-dir", "DIR"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto lines = run.lines();
  ASSERT_EQ(lines.size(), 22u);
  // rfind with position 0 only tests whether the first line starts with the s_bd prefix, which
  // fixes s_bd as the first record.
  EXPECT_EQ(lines.front().rfind("{\"name\":\"s_bd\",\"value\":\"", 0), 0u) << lines.front();
  EXPECT_NE(run.out.find("{\"name\":\"s_gg\",\"value\":\"--\"}"), std::string::npos);
  // Every line must end with '}', so the output holds one complete object per line, with no
  // wrapping array and no trailing commas.
  for (const auto& line : lines) EXPECT_EQ(line.back(), '}');
}

// A missing value is "X", and JSON adds a nested reasons object keyed by the field that is absent,
// here "value".
TEST_F(CliConventionsTest, JsonSaysWhyAValueIsAbsent) {
  ASSERT_TRUE(s_server->writeServicesIni(m_dir / "Services.ini"));
  const auto blocked = cli({"--json", "site", "captcha.fault.test", "--data-dir", "DIR"});
  EXPECT_NE(
      blocked.out.find(R"({"name":"s_bd","value":"X","reasons":{"value":"服务返回了验证页面"}})"),
      std::string::npos)
      << blocked.out;
  // Verification pages are replies, yet no value could be had: the run failed.
  EXPECT_EQ(blocked.status, 1);
  // Even though the server replied, err must say why the run failed.
  EXPECT_NE(blocked.err.find("no value could be had"), std::string::npos) << blocked.err;
  // A connection closed without a reply gives a record of the same shape with a different reason
  // text.
  const auto reset = cli({"--json", "site", "reset.fault.test", "--data-dir", "DIR"});
  EXPECT_NE(
      reset.out.find(
          R"({"name":"s_bd","value":"X","reasons":{"value":"请求失败：连接被关闭，没有回复"}})"),
      std::string::npos)
      << reset.out;
  // Tab-separated output never carries a reason.
  const auto plain = cli({"site", "reset.fault.test", "--data-dir", "DIR"});
  // Only the absence of the reason text is checked, not the layout of the tab-separated line.
  EXPECT_EQ(plain.out.find("请求失败"), std::string::npos);
}

// A folder where a file is expected, an unreadable file or bytes that are not a typed list: a
// clear message and exit 1 from every command, never an abort.
TEST_F(CliConventionsTest, EveryCommandGivenAFolderEndsWithAMessage) {
  // The "folder" subfolder is passed wherever a command takes a file argument.
  ASSERT_TRUE(s_server->writeServicesIni(m_dir / "Services.ini"));
  const std::string folder = (m_dir / "folder").string();
  fs::create_directories(folder);
  // Each command that takes positional arguments gets the folder as its only one; rank takes its
  // lists through --domains and --keywords instead.
  for (const cli::Command& command : app::cliCommands()) {
    SCOPED_TRACE(command.name);
    std::vector<std::string> args = {command.name, "--data-dir", "DIR"};
    if (command.name == "rank") {
      args.insert(args.end(), {"--domains", folder, "--keywords", folder});
    } else if (command.maxArgs > 0) {
      args.push_back(folder);
    }
    const auto run = cli(args);
    // A command may succeed with the folder; only a non-zero exit must come with text on err.
    if (run.status != 0) {
      EXPECT_FALSE(run.err.empty());
    }
    // For these four commands the folder must be refused with exit 1 and a message saying it is a
    // folder.
    if (command.name == "pr" || command.name == "weight" || command.name == "rank" ||
        command.name == "icp") {
      EXPECT_EQ(run.status, 1);
      EXPECT_NE(run.err.find("is a folder"), std::string::npos) << run.err;
    }
  }
}

TEST_F(CliConventionsTest, ListFilesAreCheckedAndBlankLinesSkipped) {
  ASSERT_TRUE(s_server->writeServicesIni(m_dir / "Services.ini"));
  // Writes in binary so that "\r" and NUL bytes stay as given, overwriting the same name on each
  // call, and returns the path.
  const auto write = [&](const char* name, const std::string& bytes) {
    std::ofstream(m_dir / name, std::ios::binary) << bytes;
    return (m_dir / name).string();
  };
  struct Case {
    std::string bytes;
    const char* mentions;
  };
  const std::vector<Case> refused = {
      {"a.test\nb.test\x1b[2J\n", "line 2 holds a control character"},
      {std::string("a.test\n\nc\0.test\n", 12), "line 3 holds a control character"},
      {"a.test\n\xff\xfe\n", "line 2 is not UTF-8 text"},
      {"\xC0\xAF.test", "line 1 is not UTF-8 text"},  // an overlong "/"
  };
  for (const Case& c : refused) {
    const std::string file = write("list.txt", c.bytes);
    // pr and weight apply the same checks, and out stays empty because the checks come before any
    // output.
    for (const char* command : {"pr", "weight"}) {
      const auto run = cli({command, file, "--data-dir", "DIR"});
      EXPECT_EQ(run.status, 1) << command;
      EXPECT_NE(run.err.find(c.mentions), std::string::npos) << command << ": " << run.err;
      EXPECT_TRUE(run.out.empty()) << "nothing was asked";
    }
  }
  const std::string unreadable = write("locked.txt", "a.test\n");
  // With no permission bits the file cannot be opened by an ordinary user; the check below runs
  // only when opening really fails.
  fs::permissions(unreadable, fs::perms::none);
  if (!std::ifstream(unreadable)) {  // root reads every file
    const auto run = cli({"pr", unreadable, "--data-dir", "DIR"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cannot read"), std::string::npos) << run.err;
  }

  // Blank lines and the blanks around a domain ask nothing of their own.
  const std::string list = write("blank.txt", "\n  pr5.test \t\r\n\n\n\tpr3.test\n   \n");
  // The list has four blank or whitespace-only lines and two padded names. The expected output is
  // one first line plus one line per domain, numbered from 1 in file order.
  const auto pr = cli({"pr", list, "--no-truth", "--data-dir", "DIR"});
  ASSERT_EQ(pr.status, 0) << pr.err;
  ASSERT_EQ(pr.lines().size(), 3u);
  // Tab-separated fields: position, trimmed domain, value, and a final empty field after the last
  // tab.
  EXPECT_EQ(pr.lines()[1], "1\tpr5.test\t5\t");
  EXPECT_EQ(pr.lines()[2], "2\tpr3.test\t3\t");
  // weight on the same list must also give three lines, so it skips and trims the same way.
  const auto weight = cli({"weight", list, "--data-dir", "DIR"});
  ASSERT_EQ(weight.status, 0) << weight.err;
  EXPECT_EQ(weight.lines().size(), 3u);
}

// The question a terminal gets before a run of more than 10 000 requests.
TEST(CliQuestion, LargeRunGoesOnOnlyOnYes) {
  // "y" answers yes; a bare newline and a stream that has already ended both count as no.
  std::istringstream yes("y\n");
  std::istringstream no("\n");
  std::istringstream none("");
  std::ostringstream err;
  EXPECT_TRUE(cli::askToGoOn(yes, err, 20000));
  // The prompt is written to err and names the count it was given. err gathers all three prompts,
  // but it is checked only after the first.
  EXPECT_NE(err.str().find("20000 requests"), std::string::npos);
  EXPECT_FALSE(cli::askToGoOn(no, err, 20000));
  EXPECT_FALSE(cli::askToGoOn(none, err, 20000));
}

TEST_F(CliConventionsTest, JsonGivesCountsAlsoAsNumbers) {
  struct Case {
    const char* text;
    bool number;
  };
  // Only plain decimal digits count as numbers, with "0" allowed but leading zeros, separators,
  // dates, empty text and a 20-digit figure refused.
  for (const Case& c : std::vector<Case>{{"56", true},
                                         {"0", true},
                                         {"X", false},
                                         {"--", false},
                                         {"", false},
                                         {"007", false},
                                         {"1,234", false},
                                         {"2012-3-4", false},
                                         {"99999999999999999999", false}})
    EXPECT_EQ(cli::jsonNumber(c.text).has_value(), c.number) << c.text;

  ASSERT_TRUE(s_server->writeServicesIni(m_dir / "Services.ini"));
  const auto run = cli({"--json", "site", "example.com", "--data-dir", "DIR"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The expected rank comes from siteFigures for example.com. Its record must carry it both as the
  // quoted value and as a bare "number" field.
  const std::string alexa = std::to_string(standin::siteFigures("example.com").alexaRank);
  EXPECT_NE(
      run.out.find(R"({"name":"out_alexa","value":")" + alexa + R"(","number":)" + alexa + "}"),
      std::string::npos)
      << run.out;
  // "--" is not a number, so that record ends right after its value and has no number field.
  EXPECT_NE(run.out.find(R"({"name":"sl_yh","value":"--"})"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace veltor

namespace veltor {
namespace {

// A writer killed mid-write left its temporaries; any command's start removes them.
TEST_F(CliConventionsTest, TemporariesOfKilledWritersGoAtStart) {
  // Temporaries named after the data files plus a ".tmp-" suffix must be gone after any command
  // starts.
  const std::vector<std::string> left = {"History.dat.tmp-Ab12Cd", "LCache.dat.tmp-Xy34Zw",
                                         "SLCache.dat.tmp-q1w2e3", "Config.ini.tmp-000000"};
  for (const std::string& name : left) std::ofstream(m_dir / name) << "half";
  // A temporary whose base name is not one of those data files must be left alone.
  std::ofstream(m_dir / "notes.tmp-Ab12Cd") << "someone else's";
  // The history run's own result is ignored; only what it did to the folder is checked.
  cli({"--data-dir", "DIR", "history", "example.com"});
  for (const std::string& name : left) EXPECT_FALSE(fs::exists(m_dir / name)) << name;
  EXPECT_TRUE(fs::exists(m_dir / "notes.tmp-Ab12Cd"));
}

}  // namespace
}  // namespace veltor

namespace veltor {
namespace {

// Two machines with --shard 1/2 and 2/2 ask disjoint halves of the pairs that together are the
// whole run, each printing (and recording) only its own.
TEST_F(CliConventionsTest, RankShardsAreDisjointAndComplete) {
  ASSERT_TRUE(s_server->writeServicesIni(m_dir / "Services.ini"));
  std::ofstream(m_dir / "domains.txt") << standin::rankHost(2) << "\n"
                                       << standin::rankHost(3) << "\n"
                                       << standin::rankHost(5) << "\n";
  // Three domains times four keywords with the one engine bd give the twelve lines the whole run
  // must print.
  std::ofstream(m_dir / "keywords.txt") << "seo\nshort\nk3\nk4\n";
  const auto run = [&](std::vector<std::string> more) {
    std::vector<std::string> args = {
        "rank",       "--data-dir",       "DIR",       "--domains", "DIR/domains.txt",
        "--keywords", "DIR/keywords.txt", "--engines", "bd"};
    args.insert(args.end(), more.begin(), more.end());
    const auto result = cli(args);
    EXPECT_EQ(result.status, 0) << result.err;
    std::vector<std::string> lines = result.lines();
    // Sorting lets the parts be compared with set_union and with the whole run, whatever order the
    // lines were printed in.
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  const std::vector<std::string> whole = run({});
  ASSERT_EQ(whole.size(), 12u);
  const std::vector<std::string> first = run({"--shard", "1/2"});
  const std::vector<std::string> second = run({"--shard", "2/2"});
  EXPECT_FALSE(first.empty());
  EXPECT_FALSE(second.empty());
  std::vector<std::string> both;
  std::set_union(first.begin(), first.end(), second.begin(), second.end(),
                 std::back_inserter(both));
  // set_union keeps only one copy of a line found in both parts. Equal sizes therefore mean the
  // parts share nothing, and equality with the whole means nothing was lost.
  EXPECT_EQ(both.size(), first.size() + second.size());
  EXPECT_EQ(both, whole);
  // A part beyond the parts is wrong usage.
  EXPECT_EQ(cli({"rank", "--data-dir", "DIR", "--domains", "DIR/domains.txt", "--keywords",
                 "DIR/keywords.txt", "--shard", "3/2"})
                .status,
            2);
}

// The list commands' parts: every line in exactly one part, whatever part a machine runs.
TEST_F(CliConventionsTest, ListShardsAreDisjointAndComplete) {
  ASSERT_TRUE(s_server->writeServicesIni(m_dir / "Services.ini"));
  std::ofstream list(m_dir / "sites.txt");
  for (int i = 1; i <= 9; ++i) list << "site" << i << ".example.com\n";
  list.close();
  // Collects the text after "domain":" on each JSON line, up to the next quote, and returns it
  // sorted; lines with no domain field are skipped.
  const auto domains = [&](const std::string& command, const std::string& shard) {
    std::vector<std::string> args = {command, "--data-dir", "DIR", "--json", "DIR/sites.txt"};
    if (!shard.empty()) args.insert(args.end(), {"--shard", shard});
    const auto result = cli(args);
    EXPECT_EQ(result.status, 0) << command << " " << shard << ": " << result.err;
    std::vector<std::string> found;
    for (const std::string& line : result.lines()) {
      const std::size_t at = line.find("\"domain\":\"");
      if (at == std::string::npos) continue;
      // 10 is the length of "domain":" with its three quotes, so start is the first character of
      // the name.
      const std::size_t start = at + 10;
      found.push_back(line.substr(start, line.find('"', start) - start));
    }
    std::sort(found.begin(), found.end());
    return found;
  };
  // The three parts are joined without removing duplicates, so a domain in two parts would make
  // the joined list differ from the whole. Each part must also be smaller than the whole.
  for (const std::string command : {"weight", "pr"}) {
    SCOPED_TRACE(command);
    const std::vector<std::string> whole = domains(command, "");
    ASSERT_EQ(whole.size(), 9u);
    std::vector<std::string> parts;
    for (const char* shard : {"1/3", "2/3", "3/3"}) {
      const std::vector<std::string> part = domains(command, shard);
      EXPECT_LT(part.size(), whole.size());
      parts.insert(parts.end(), part.begin(), part.end());
    }
    std::sort(parts.begin(), parts.end());
    EXPECT_EQ(parts, whole);
  }
}

}  // namespace
}  // namespace veltor
