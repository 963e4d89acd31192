// veltor-cli's ICP filing query: the picture code is saved to a private temporary file and
// answered on the terminal, by a script through standard input, or with --code.

#include "icp/icp_cli.h"

#include "icp/icp_query.h"
#include "platform/charset.h"
#include "platform/http_client.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace veltor {
namespace {

constexpr const char* kIcpHelp =
    "The filing service asks for the result of an arithmetic picture code first. The picture is\n"
    "written to a temporary file readable only by you; its path goes to standard error as\n"
    "  picture code: PATH\n"
    "followed by the prompt \"answer: \". The answer is read as one line from standard input,\n"
    "or from the terminal when FILE is \"-\"; --code gives it on the command line instead. A\n"
    "script answers by reading the path from standard error and writing the line to standard\n"
    "input. The file is removed when the command ends.\n"
    "When the service rejects the code, a terminal is asked again with a new picture; otherwise\n"
    "the rows found so far are printed and the command exits 1.\n"
    "\n"
    "prints the grid, its header line first, then one line per record, 9 tab-separated fields:\n"
    "  序号          the row's number (several rows for a line with several records)\n"
    "  域名/备案号   the queried line after normalisation (\"http://\" and a leading \"www.\"\n"
    "                removed, lower case)\n"
    "  主办单位名称  sponsor   性质  sponsor nature\n"
    "  网站备案/许可证号  filing or licence number, or 没有符合条件的记录 (no record), or\n"
    "                查询出错！ (the request failed or the reply held no result)\n"
    "  网站名称  site name   网站首页网址  home page   审核时间  date of approval\n"
    "  ID            the record's identifier in the filing system\n"
    "JSON (no header record): number item sponsor nature license site_name home_page approved\n"
    "id.\n"
    "Exit 1 when FILE cannot be read or holds no line, no picture came, no answer could be read,\n"
    "the code was rejected with no terminal to ask again, or every request failed.\n";

const std::vector<std::string>& jsonKeys() {
  static const std::vector<std::string> keys = {
      "number", "item", "sponsor", "nature", "license", "site_name", "home_page", "approved", "id"};
  return keys;
}

std::string trimmed(std::string text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.back())) text.pop_back();
  std::size_t start = 0;
  while (start < text.size() && blank(text[start])) ++start;
  return text.substr(start);
}

bool validCode(std::string_view code) {
  if (code.empty()) return false;
  for (const char c : code) {
    if (c == 8 || !IcpQuery::acceptsCodeKey(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

std::string imageSuffix(std::string_view bytes) {
  if (bytes.starts_with("\x89PNG")) return ".png";
  if (bytes.starts_with("\xFF\xD8\xFF")) return ".jpg";
  if (bytes.starts_with("GIF8")) return ".gif";
  return ".bmp";
}

// The picture on disk: a fresh name made by mkstemps (mode 0600, never an existing file), removed
// when replaced and when the command ends.
class PictureFile final {
 public:
  PictureFile() = default;
  ~PictureFile() { remove(); }
  PictureFile(const PictureFile&) = delete;
  PictureFile& operator=(const PictureFile&) = delete;

  std::optional<std::filesystem::path> write(std::string_view bytes) {
    remove();
    std::error_code error;
    const std::string suffix = imageSuffix(bytes);
    std::string name =
        (std::filesystem::temp_directory_path(error) / ("veltor-icp-XXXXXX" + suffix)).string();
    if (error) return std::nullopt;
    const int fd = ::mkstemps(name.data(), static_cast<int>(suffix.size()));
    if (fd < 0) return std::nullopt;
    m_path = name;
    std::size_t written = 0;
    while (written < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
      if (n <= 0) break;
      written += static_cast<std::size_t>(n);
    }
    const bool closed = ::close(fd) == 0;
    if (written != bytes.size() || !closed) return std::nullopt;
    return m_path;
  }

 private:
  void remove() {
    if (m_path.empty()) return;
    std::error_code error;
    std::filesystem::remove(m_path, error);
    m_path.clear();
  }
  std::filesystem::path m_path;
};

// Where answers come from: standard input, or the terminal when the list takes standard input.
struct AnswerSource {
  std::istream* stream = nullptr;
  bool terminal = false;  // a person can be asked again
  std::unique_ptr<std::ifstream> tty;
};

AnswerSource answerSource(cli::Context& context, bool listOnStdin) {
  AnswerSource source;
  const bool realStdin = &context.in() == &std::cin;
  if (!listOnStdin) {
    source.stream = &context.in();
    source.terminal = realStdin && ::isatty(STDIN_FILENO) != 0;
  } else if (realStdin) {
    auto tty = std::make_unique<std::ifstream>("/dev/tty");
    if (tty->is_open()) {
      source.stream = tty.get();
      source.terminal = true;
      source.tty = std::move(tty);
    }
  }
  return source;
}

void printGrid(cli::Context& context, const ResultTable& grid) {
  const auto rows = grid.snapshot();
  cli::Output& out = context.out();
  if (!out.json()) {
    std::vector<cli::Field> header;
    // A script splits the header at its tabs: a name carries no blank of the window's layout.
    for (const std::string& text : grid.header())
      header.push_back({"", std::string(trimBlanks(text))});
    out.record(header);
  }
  for (std::size_t r = 0; r < rows.size(); ++r) {
    std::vector<cli::Field> fields;
    for (std::size_t c = 0; c < jsonKeys().size(); ++c)
      fields.push_back({jsonKeys()[c], c < rows[r].size() ? rows[r][c] : std::string(),
                        grid.reason(static_cast<int>(r), static_cast<int>(c))});
    out.record(fields);
  }
}

int runIcp(cli::Context& context, const cli::Args& args) {
  const std::string file = args.positional().front();
  std::optional<std::string> given = args.value("--code");
  if (given && !validCode(*given))
    return context.usage("--code takes the result of the sum: digits, '.', '+' and '-'");

  const auto list = cli::readList(context, file);
  if (!list) return cli::kFailed;
  if (list->empty())
    return context.fail((file == "-" ? std::string("standard input") : file) +
                        " holds no domain or filing number");
  if (!context.mayRun(static_cast<long>(list->size()))) return cli::kFailed;

  IcpQuery query(context.http(), IcpEndpoints::build(context.hosts()), context.ui());
  query.setLines(*list);
  query.setLicense(args.flag("--license"));
  query.chooseChannel(args.flag("--backup"));
  AnswerSource answers = answerSource(context, file == "-");
  PictureFile pictureFile;
  std::ostream& err = context.err();

  // Without a code the start button opens the code box and loads a picture.
  query.start(IcpRequest{});
  for (;;) {
    while (!query.waitPicture(1000)) {
    }
    const IcpPicture picture = query.picture();
    if (picture.failed || picture.bytes.empty()) {
      return context.fail("no picture code came from " +
                          query.endpoints().pictureUrl(query.backup()));
    }
    const auto path = pictureFile.write(picture.bytes);
    if (!path) return context.fail("the picture code could not be saved to a temporary file");
    err << "picture code: " << path->string() << '\n' << std::flush;

    std::string code;
    if (given) {
      code = *given;
      given.reset();
    } else {
      if (!answers.stream) {
        return context.fail("no terminal to answer the picture code on; give it with --code");
      }
      for (;;) {
        err << "answer: " << std::flush;
        std::string line;
        if (!std::getline(*answers.stream, line))
          return context.fail("no answer to the picture code");
        code = trimmed(utf8ToNarrow(line));
        if (validCode(code)) break;
        err << "the answer is the result of the sum: digits, '.', '+' and '-'\n";
        if (!answers.terminal) return context.fail("the answer was not a number");
      }
    }

    query.setCode(code);
    query.start(IcpRequest{.codeConfirmed = true});
    cli::ProgressLine progress(context, query.progress());
    while (!query.waitIdle(1000)) {
    }
    if (!query.rejected()) break;
    err << "the service rejected the picture code\n";
    if (!answers.terminal) {
      printGrid(context, query.grid());
      return context.fail("the picture code was rejected");
    }
    // The rejection brought a fresh picture; the list starts again from its first line.
  }
  printGrid(context, query.grid());
  if (context.http().tally().allFailed()) return context.fail("every request failed");
  return cli::kOk;
}

}  // namespace

std::vector<cli::Command> icp::cliCommands() {
  std::vector<cli::Command> commands;
  commands.push_back(
      {"icp",
       "[--license] [--backup] [--code TEXT] FILE",
       "look up the ICP filing records of the domains (or filing numbers) listed in FILE",
       kIcpHelp,
       {{"--license", "", "the lines are filing numbers, not domains"},
        {"--backup", "", "ask the filing service's backup channel (its main host)"},
        {"--code", "TEXT", "the answer to the picture code, instead of asking for it"}},
       1,
       1,
       true,
       runIcp});
  return commands;
}

}  // namespace veltor
