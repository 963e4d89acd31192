#include "cli/cli.h"

#include "config/app_version.h"
#include "config/config_store.h"
#include "core/progress.h"
#include "platform/charset.h"
#include "platform/http_client.h"
#include "platform/program_folder.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>

namespace veltor::cli {
namespace {

// Tips and messages go to standard error, in UTF-8; an address to open is printed instead.
class ConsoleUi final : public UiBridge {
 public:
  explicit ConsoleUi(std::ostream& err) : m_err(err) {}
  void messageBox(std::string_view text, std::string_view title) override {
    std::lock_guard lock(m_mutex);
    m_err << narrowToUtf8(title) << ": " << narrowToUtf8(text) << '\n';
  }
  void showTip(std::string_view text) override {
    std::lock_guard lock(m_mutex);
    m_err << narrowToUtf8(text) << '\n';
  }
  void openUrl(std::string_view url) override {
    std::lock_guard lock(m_mutex);
    m_err << narrowToUtf8(url) << '\n';
  }

 private:
  std::mutex m_mutex;
  std::ostream& m_err;
};

std::string usageLine(const Command& command) {
  return "veltor-cli " + command.name + (command.synopsis.empty() ? "" : " " + command.synopsis);
}

void printCommandList(std::span<const Command> commands, std::ostream& out) {
  out << "usage: veltor-cli [--data-dir DIR] [--json] COMMAND [ARGS]\n"
         "       veltor-cli --help | --version | COMMAND --help\n\n"
         "commands:\n";
  std::size_t width = 0;
  for (const Command& command : commands) width = std::max(width, command.name.size());
  for (const Command& command : commands) {
    out << "  " << command.name << std::string(width - command.name.size() + 2, ' ')
        << command.summary << '\n';
  }
  out << "\noptions of every command:\n"
         "  --data-dir DIR  the folder of Config.ini, Services.ini and the result files\n"
         "                  (default: the program folder)\n"
         "  --json          one JSON object per record instead of tab-separated fields; an\n"
         "                  absent value (\"X\") whose cause is known adds \"reasons\": {key:\n"
         "                  why}, e.g. \"请求失败：连接超时\", \"页面中没有该数据\" or\n"
         "                  \"服务返回了验证页面\"\n"
         "\nexit status: 0 done, 1 the run could not do its work, 2 wrong usage\n";
}

void printCommandHelp(const Command& command, std::ostream& out) {
  out << "usage: " << usageLine(command) << "\n\n" << command.summary << '\n';
  if (!command.options.empty()) {
    out << "\noptions:\n";
    for (const Option& option : command.options) {
      std::string head = option.name + (option.valueName.empty() ? "" : " " + option.valueName);
      out << "  " << head;
      if (head.size() < 20)
        out << std::string(20 - head.size(), ' ');
      else
        out << "\n" << std::string(22, ' ');
      out << option.help << '\n';
    }
  }
  out << "  --data-dir DIR      the folder of Config.ini and the result files\n";
  if (command.printsData) out << "  --json              one JSON object per record\n";
  if (!command.help.empty()) out << '\n' << command.help;
  if (!command.help.empty() && command.help.back() != '\n') out << '\n';
}

const Option* findOption(const Command& command, std::string_view name) {
  for (const Option& option : command.options) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

std::string trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

}  // namespace

std::optional<std::string> Args::value(std::string_view name) const {
  auto it = m_values.find(std::string(name));
  if (it == m_values.end()) return std::nullopt;
  return it->second;
}

std::string escapeField(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (char c : utf8) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string jsonString(std::string_view utf8) {
  std::string out = "\"";
  for (unsigned char c : utf8) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
          out += buffer;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

void Output::record(const std::vector<Field>& fields) {
  std::string line;
  if (m_json) {
    line = "{";
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i > 0) line += ',';
      line += jsonString(fields[i].key);
      line += ':';
      line += jsonString(narrowToUtf8(fields[i].text));
    }
    bool anyReason = false;
    for (const Field& field : fields) {
      if (field.reason.empty()) continue;
      line += anyReason ? "," : ",\"reasons\":{";
      anyReason = true;
      line += jsonString(field.key);
      line += ':';
      line += jsonString(narrowToUtf8(field.reason));
    }
    if (anyReason) line += '}';
    line += '}';
  } else {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i > 0) line += '\t';
      line += escapeField(narrowToUtf8(fields[i].text));
    }
  }
  line += '\n';
  m_out << line;
  m_out.flush();
}

void Output::raw(std::string_view utf8) {
  m_out << utf8;
  m_out.flush();
}

Context::Context(std::filesystem::path dataDir, Output& out, std::istream& in, std::ostream& err)
    : m_dataDir(std::move(dataDir)), m_out(out), m_in(in), m_err(err) {}

Context::~Context() = default;

HttpClient& Context::http() {
  if (!m_http) m_http = std::make_unique<HttpClient>();
  return *m_http;
}

UiBridge& Context::ui() {
  if (!m_ui) m_ui = std::make_unique<ConsoleUi>(m_err);
  return *m_ui;
}

const LoadedSettings& Context::settings() {
  if (!m_settings) m_settings = ConfigStore(m_dataDir, AppVersion()).read();
  return *m_settings;
}

const ServiceHosts& Context::hosts() {
  if (!m_hosts) {
    m_hosts = ServiceHosts::loadKeepingPages(m_dataDir / "Services.ini");
    // A refused entry is said once, on standard error; the run goes on without it.
    for (const std::string& problem : m_hosts->problems())
      m_err << "veltor-cli: " << problem << '\n';
  }
  return *m_hosts;
}

int Context::fail(std::string_view reason) {
  m_err << "veltor-cli: " << reason << '\n';
  return kFailed;
}

int Context::usage(std::string_view reason) {
  m_err << "veltor-cli: " << reason << "\nusage: " << m_usageLine << '\n';
  return kUsage;
}

ProgressLine::ProgressLine(Context& context, Progress& progress) : m_progress(progress) {
  if (::isatty(STDERR_FILENO) == 0) return;
  m_shown = true;
  std::ostream& err = context.err();
  m_progress.setNotifier([this, &err] {
    const ProgressState state = m_progress.get();
    m_progress.acknowledge();
    std::string line = "\r\033[K";
    if (state.active) {
      line += std::to_string(state.done);
      if (state.total > 0) line += "/" + std::to_string(state.total);
      if (!state.what.empty()) line += "  " + narrowToUtf8(state.what);
    }
    err << line << std::flush;
  });
}

ProgressLine::~ProgressLine() {
  if (m_shown) m_progress.setNotifier(nullptr);
}

int run(std::span<const Command> commands, int argc, const char* const* argv, std::ostream& out,
        std::ostream& err, std::istream& in) {
  std::optional<std::filesystem::path> dataDir;
  bool json = false;
  bool help = false;
  const Command* command = nullptr;
  Args args;

  auto usageError = [&](const std::string& reason) {
    err << "veltor-cli: " << reason << '\n';
    if (command) {
      err << "usage: " << usageLine(*command) << '\n';
    } else {
      err << "usage: veltor-cli [--data-dir DIR] [--json] COMMAND [ARGS]\n"
             "try 'veltor-cli --help' for the commands\n";
    }
    return kUsage;
  };

  bool onlyPositional = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (onlyPositional || arg.size() < 2 || arg[0] != '-') {
      if (!command) {
        auto it = std::find_if(commands.begin(), commands.end(),
                               [&](const Command& c) { return c.name == arg; });
        if (it == commands.end()) return usageError("unknown command '" + arg + "'");
        command = &*it;
      } else {
        args.addPositional(arg);
      }
      continue;
    }
    if (arg == "--") {
      onlyPositional = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      help = true;
      continue;
    }
    if (arg == "--version") {
      if (command) return usageError("option '--version' goes before the command");
      out << "veltor-cli " << AppVersion() << '\n';
      return kOk;
    }
    std::string name = arg;
    std::optional<std::string> inlineValue;
    if (const auto eq = arg.find('='); eq != std::string::npos && arg.rfind("--", 0) == 0) {
      name = arg.substr(0, eq);
      inlineValue = arg.substr(eq + 1);
    }
    auto takeValue = [&]() -> std::optional<std::string> {
      if (inlineValue) return inlineValue;
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    if (name == "--data-dir") {
      auto value = takeValue();
      if (!value || value->empty()) return usageError("option '--data-dir' needs a folder");
      dataDir = *value;
      continue;
    }
    if (name == "--json") {
      json = true;
      continue;
    }
    const Option* option = command ? findOption(*command, name) : nullptr;
    if (!option) {
      return usageError(command ? "command '" + command->name + "' takes no option '" + name + "'"
                                : "unknown option '" + name + "'");
    }
    if (option->valueName.empty()) {
      if (inlineValue) return usageError("option '" + name + "' takes no value");
      args.setFlag(name);
    } else {
      auto value = takeValue();
      if (!value) return usageError("option '" + name + "' needs " + option->valueName);
      args.setValue(name, *value);
    }
  }

  if (help) {
    if (command) {
      printCommandHelp(*command, out);
    } else {
      printCommandList(commands, out);
    }
    return kOk;
  }
  if (!command) return usageError("no command given");
  if (json && !command->printsData)
    return usageError("command '" + command->name + "' prints no data to give as JSON");
  const int count = static_cast<int>(args.positional().size());
  if (count < command->minArgs || count > command->maxArgs) {
    return usageError(count < command->minArgs ? "too few arguments" : "too many arguments");
  }

  std::filesystem::path folder = dataDir ? *dataDir : programFolder();
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) {
    err << "veltor-cli: the data folder " << folder.string() << " does not exist\n";
    return kFailed;
  }
  removeTemporariesOfKilledWriters(folder);
  Output output(out, json);
  Context context(std::move(folder), output, in, err);
  context.setUsageLine(usageLine(*command));
  return command->run(context, args);
}

std::optional<std::vector<std::string>> readList(Context& context, const std::string& file) {
  std::string text;
  if (file == "-") {
    std::ostringstream buffer;
    buffer << context.in().rdbuf();
    text = buffer.str();
  } else {
    std::ifstream stream(file, std::ios::binary);
    if (!stream) return std::nullopt;
    std::ostringstream buffer;
    buffer << stream.rdbuf();
    if (stream.bad()) return std::nullopt;
    text = buffer.str();
  }
  std::vector<std::string> items;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string item = trimmed(std::string_view(text).substr(start, end - start));
    if (!item.empty()) items.push_back(utf8ToNarrow(item));
    start = end + 1;
  }
  return items;
}

}  // namespace veltor::cli
