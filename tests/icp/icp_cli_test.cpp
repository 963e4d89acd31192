#include "icp/icp_cli.h"

#include "cli_run.h"
#include "icp_figures.h"
#include "platform/charset.h"
#include "standin_test.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <streambuf>

namespace veltor {
namespace {

using testing::runCli;
using testing::tabFields;

// Standard input that answers the picture the stand-in handed out last, read only when the
// command asks for it, as a script watching standard error would.
class AnsweringInput final : public std::streambuf {
 public:
  // Only a reference is kept, so the server must outlive the stream.
  explicit AnsweringInput(const standin::StandinServer& server) : m_server(server) {}

 protected:
  // Called when the get area is empty. The first call reads the server's latest answer at that
  // moment, after the command has fetched its picture, and serves it as one line. Every later call
  // reports end of file.
  int_type underflow() override {
    if (m_answered) return traits_type::eof();
    m_answered = true;
    m_line = m_server.icpLatestAnswer() + "\n";
    setg(m_line.data(), m_line.data(), m_line.data() + m_line.size());
    // Returns the first character without consuming it, as the streambuf contract asks of
    // underflow().
    return traits_type::to_int_type(m_line.front());
  }

 private:
  const standin::StandinServer& m_server;
  bool m_answered = false;
  // setg() points into this string, so it must live as long as the stream reads from it.
  std::string m_line;
};

class IcpCliTest : public testing::StandinTest {
 protected:
  void SetUp() override {
    m_folder = freshFolder("icpcli");
    ASSERT_TRUE(s_server->writeServicesIni(m_folder / "Services.ini"));
    m_list = m_folder / "list.txt";
    std::ofstream(m_list) << "http://www.tworec.example.test\n";
  }
  void TearDown() override { std::filesystem::remove_all(m_folder); }

  // Runs the command with standard input answering the picture.
  testing::CliResult runAnswered(std::vector<std::string> args) {
    std::vector<const char*> argv{"veltor-cli"};
    // The c_str() pointers stay valid because args, taken by value, lives until the function
    // returns.
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    AnsweringInput answers(*s_server);
    std::istream in(&answers);
    std::ostringstream out;
    std::ostringstream err;
    const auto commands = icp::cliCommands();
    testing::CliResult result;
    // The command reads from the answering stream instead of the process's standard input.
    result.status = cli::run(commands, static_cast<int>(argv.size()), argv.data(), out, err, in);
    result.out = out.str();
    result.err = err.str();
    return result;
  }

  // Takes the text after "picture code: " up to the next newline, or to the end when none follows.
  // Returns an empty string when the marker is absent.
  static std::string picturePath(const std::string& err) {
    const std::string marker = "picture code: ";
    const auto at = err.find(marker);
    if (at == std::string::npos) return {};
    const auto start = at + marker.size();
    return err.substr(start, err.find('\n', start) - start);
  }

  std::filesystem::path m_folder;
  std::filesystem::path m_list;
};

TEST_F(IcpCliTest, PrintsTheGridAfterTheAnswerFromStandardInput) {
  const auto result = runAnswered({"icp", "--data-dir", m_folder.string(), m_list.string()});
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string path = picturePath(result.err);
  ASSERT_FALSE(path.empty()) << result.err;
  EXPECT_NE(result.err.find("answer: "), std::string::npos);
  EXPECT_TRUE(path.ends_with(".bmp"));
  // The path is printed while the run is going, but the file is gone once it ends.
  EXPECT_FALSE(std::filesystem::exists(path)) << "the picture is removed at the end";

  const auto lines = result.lines();
  // One header line plus one line per record: the two records of tworec.example.test.
  ASSERT_EQ(lines.size(), 3u) << result.out;
  const auto header = tabFields(lines[0]);
  ASSERT_EQ(header.size(), 9u);
  EXPECT_EQ(header[1], "域名");
  EXPECT_EQ(header[8], "ID");  // no blank of the window's layout
  const auto records = standin::icpRecords("tworec.example.test", false);
  const auto second = tabFields(lines[2]);
  ASSERT_EQ(second.size(), 9u);
  EXPECT_EQ(second[0], "2");
  EXPECT_EQ(second[1], "tworec.example.test");
  EXPECT_EQ(second[4], narrowToUtf8(records[1].license));
}

TEST_F(IcpCliTest, JsonRecordsCarryTheDocumentedKeys) {
  const auto result =
      runAnswered({"icp", "--json", "--data-dir", m_folder.string(), m_list.string()});
  ASSERT_EQ(result.status, 0) << result.err;
  const auto lines = result.lines();
  // One JSON line per record. The keys are checked on the first line only.
  ASSERT_EQ(lines.size(), 2u) << result.out;
  for (const char* key :
       {"\"number\":\"1\"", "\"item\":\"tworec.example.test\"", "\"sponsor\":", "\"nature\":",
        "\"license\":", "\"site_name\":", "\"home_page\":", "\"approved\":", "\"id\":"})
    EXPECT_NE(lines[0].find(key), std::string::npos) << key;
}

TEST_F(IcpCliTest, ARejectedCodeWithoutATerminalExitsOne) {
  const struct {
    std::vector<std::string> args;
    std::string input;
    std::string reason;
  } cases[] = {
      // A wrong --code: no terminal to ask again.
      {{"icp", "--code", "999", "--data-dir", m_folder.string(), m_list.string()}, "", "rejected"},
      // The list on standard input and no --code: nothing to answer with.
      {{"icp", "--data-dir", m_folder.string(), "-"}, "one.test\n", "no terminal"},
      // Standard input ends before an answer.
      {{"icp", "--data-dir", m_folder.string(), m_list.string()}, "", "no answer"},
  };
  for (const auto& c : cases) {
    const auto result = runCli(icp::cliCommands(), c.args, c.input);
    EXPECT_EQ(result.status, 1) << c.reason;
    EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
    // In every case a picture was fetched and its path printed before the command gave up.
    EXPECT_FALSE(picturePath(result.err).empty()) << c.reason;
  }
}

TEST_F(IcpCliTest, BadInputIsRefused) {
  // A code with '&' and '=' is refused with status 2. The list argument "x" is never read.
  const auto code =
      runCli(icp::cliCommands(), {"icp", "--code", "1&x=2", "--data-dir", m_folder.string(), "x"});
  EXPECT_EQ(code.status, 2);
  const auto empty =
      runCli(icp::cliCommands(), {"icp", "--data-dir", m_folder.string(), "-"}, "\n  \n");
  EXPECT_EQ(empty.status, 1);
  EXPECT_NE(empty.err.find("no domain"), std::string::npos) << empty.err;
}

}  // namespace
}  // namespace veltor
