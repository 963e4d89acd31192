#include "services/catalogue.h"

#include "platform/charset.h"
#include "platform/program_folder.h"
#include "platform/regexp.h"
#include "services/json_reply.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <toml++/toml.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

namespace veltor {
namespace {

namespace fs = std::filesystem;

const std::set<std::string, std::less<>> kFileKeys = {"service", "host", "verification", "lookups"};
const std::set<std::string, std::less<>> kLookupKeys = {
    "title",   "host",         "method",      "path",   "body",       "headers", "charset",
    "read",    "value",        "remove",      "prefix", "max",        "pattern", "none",
    "refused", "verification", "page",        "check",  "fields",     "section", "strip",
    "browse",  "browse_host",  "backup_host", "type",   "none_status"};

// What a JSON entry reads with pointers instead: the keys of marker-read pages it has no use for.
const std::set<std::string, std::less<>> kNotForJson = {
    "charset", "remove", "prefix", "pattern", "none", "refused", "page", "section", "strip"};

// The placeholder whose value is a secret: it goes only into a POST body or the page the user
// opens, never into an address the program asks (which the request log, kept pages and
// "services check" print) nor into a marker (which a changed page's reason names).
constexpr std::string_view kSecretPlaceholder = "password";
// The service's API key: a secret too, but one the service asks for in a header or the address's
// query. Where it stands there, whatever shows a request shows "***" in its place.
constexpr std::string_view kApiKeyPlaceholder = "api_key";

// An override file is text anyone may have written: the parser is handed nothing larger or deeper
// than a catalogue file ever needs. Its nesting is recursion in the parser, on whichever thread
// reads the file, so a key of 40 000 dotted parts would end the program.
constexpr std::size_t kMaxFileBytes = 1024 * 1024;
constexpr int kMaxDepth = 32;

int lineOf(const toml::node& node) { return static_cast<int>(node.source().begin.line); }

// The text of FILE, or why it is not read: a file that is not a regular one (a folder, a device,
// a pipe that would never end) or larger than kMaxFileBytes is refused before a byte is read.
std::optional<std::string> boundedText(const fs::path& file, std::string& why) {
  // O_NONBLOCK: opening a pipe put in place of the file returns at once instead of waiting.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    why = std::string("无法读取文件：") + std::strerror(errno);
    return std::nullopt;
  }
  struct stat info {};
  std::optional<std::string> text;
  if (::fstat(fd, &info) != 0) {
    why = std::string("无法读取文件：") + std::strerror(errno);
  } else if (!S_ISREG(info.st_mode)) {
    why = "无法读取文件：不是普通文件";
  } else if (static_cast<std::uintmax_t>(info.st_size) > kMaxFileBytes) {
    why = "文件过大（超过 1 MB），未读取";
  } else {
    // Read no more than the bound even if the file grows meanwhile.
    std::string data(kMaxFileBytes + 1, '\0');
    std::size_t filled = 0;
    for (;;) {
      const ssize_t n = ::read(fd, data.data() + filled, data.size() - filled);
      if (n > 0) {
        filled += static_cast<std::size_t>(n);
        if (filled < data.size()) continue;
        why = "文件过大（超过 1 MB），未读取";
      } else if (n == 0) {
        data.resize(filled);
        text = std::move(data);
      } else if (errno == EINTR) {
        continue;
      } else {
        why = std::string("无法读取文件：") + std::strerror(errno);
      }
      break;
    }
  }
  ::close(fd);
  return text;
}

// The line of TEXT where a value first lies deeper than kMaxDepth (the parts of its table's header
// and of its dotted key, and the arrays and inline tables around it); nullopt when none does.
// Counted without recursion before the parser sees the text; a rough count (a dot inside a
// quoted key or in a value is no part) that only has to stay above every real file's.
std::optional<int> tooDeepAt(std::string_view text) {
  enum class Mode { Key, Header, Value };
  struct Open {
    char kind;  // '[' an array, '{' an inline table
    int depth;  // of what it holds
  };
  std::vector<Open> open;
  Mode mode = Mode::Key;
  int line = 1;
  int tableDepth = 0;  // the parts of the latest table header
  int parts = 1;       // of the key (or header) being read
  int valueDepth = 0;  // of the value being read
  const auto holderDepth = [&] { return open.empty() ? tableDepth : open.back().depth; };
  const std::size_t n = text.size();
  std::size_t i = 0;
  // Past the string that begins at I; a single-line one ends at its line's end at the latest.
  const auto skipString = [&](std::size_t at) {
    const char quote = text[at];
    const std::string_view triple = quote == '"' ? "\"\"\"" : "'''";
    const bool multi = text.substr(at, 3) == triple;
    std::size_t p = at + (multi ? 3 : 1);
    while (p < n) {
      const char c = text[p];
      if (c == '\n') {
        if (!multi) return p;
        ++line;
      } else if (quote == '"' && c == '\\') {
        if (p + 1 < n && text[p + 1] == '\n') {
          if (!multi) return p + 1;
          ++line;
        }
        p += 2;
        continue;
      } else if (multi ? text.substr(p, 3) == triple : c == quote) {
        return p + (multi ? 3 : 1);
      }
      ++p;
    }
    return n;
  };
  while (i < n) {
    const char c = text[i];
    if (c == '"' || c == '\'') {
      i = skipString(i);
      continue;
    }
    ++i;
    if (c == '#') {
      while (i < n && text[i] != '\n') ++i;
      continue;
    }
    if (c == '\n') {
      ++line;
      if (open.empty()) {
        mode = Mode::Key;
        parts = 1;
      }
      continue;
    }
    switch (mode) {
      case Mode::Header:
        if (c == '.' && ++parts > kMaxDepth) return line;
        if (c == ']') {
          tableDepth = parts;
          mode = Mode::Value;  // what follows on the line is a comment or an error
          valueDepth = tableDepth;
        }
        break;
      case Mode::Key:
        if (c == '.' && ++parts + holderDepth() > kMaxDepth) return line;
        if (c == '=') {
          mode = Mode::Value;
          valueDepth = holderDepth() + parts;
          parts = 1;
        } else if (c == '[' && open.empty()) {
          mode = Mode::Header;
          parts = 1;
        } else if (c == '}' && !open.empty() && open.back().kind == '{') {
          open.pop_back();
          mode = Mode::Value;
          valueDepth = holderDepth();
        }
        break;
      case Mode::Value:
        if (c == '[' || c == '{') {
          if (valueDepth + 1 > kMaxDepth) return line;
          open.push_back(Open{c, valueDepth + 1});
          valueDepth += 1;
          if (c == '{') {
            mode = Mode::Key;
            parts = 1;
          }
        } else if ((c == ']' || c == '}') && !open.empty()) {
          open.pop_back();
          valueDepth = holderDepth();
        } else if (c == ',' && !open.empty()) {
          valueDepth = holderDepth();
          if (open.back().kind == '{') {
            mode = Mode::Key;
            parts = 1;
          }
        }
        break;
    }
  }
  return std::nullopt;
}

// Whether TMPL, an address after the lookup's base, keeps the request on that host: it begins
// with "/" itself (never with a placeholder), so nothing filled in later reaches the part of the
// address that names the host ("@other:8080/…" would).
bool keepsHost(std::string_view tmpl) { return tmpl.starts_with('/'); }

// An entry under construction; the first refusal ends it.
class EntryReader {
 public:
  EntryReader(const fs::path& file, std::vector<CatalogueProblem>& problems)
      : m_file(file), m_problems(problems) {}

  bool refuse(int line, std::string reason) {
    m_problems.push_back(CatalogueProblem{m_file, line, std::move(reason)});
    return false;
  }

  bool text(const toml::table& t, std::string_view key, std::string& out, bool required,
            int tableLine) {
    const toml::node* node = t.get(key);
    if (!node) {
      if (required) return refuse(tableLine, "缺少必需的键 \"" + std::string(key) + "\"");
      return true;
    }
    const auto* s = node->as_string();
    if (!s) return refuse(lineOf(*node), "\"" + std::string(key) + "\" 应为字符串");
    out = s->get();
    return true;
  }

  bool texts(const toml::table& t, std::string_view key, std::vector<std::string>& out) {
    const toml::node* node = t.get(key);
    if (!node) return true;
    const auto* a = node->as_array();
    if (!a) return refuse(lineOf(*node), "\"" + std::string(key) + "\" 应为字符串数组");
    for (const toml::node& item : *a) {
      const auto* s = item.as_string();
      if (!s) return refuse(lineOf(item), "\"" + std::string(key) + "\" 应为字符串数组");
      out.push_back(utf8ToNarrow(s->get()));
    }
    return true;
  }

  bool templateOk(std::string_view tmpl, int line, std::string_view key, bool secretAllowed = false,
                  bool apiKeyAllowed = false) {
    for (std::size_t at = tmpl.find('{'); at != std::string_view::npos;
         at = tmpl.find('{', at + 1)) {
      const std::size_t close = tmpl.find('}', at);
      if (close == std::string_view::npos)
        return refuse(line, "\"" + std::string(key) + "\" 中的 { 没有配对的 }");
      const std::string_view name = tmpl.substr(at + 1, close - at - 1);
      const auto& known = Catalogue::placeholders();
      if (std::find(known.begin(), known.end(), name) == known.end())
        return refuse(
            line, "\"" + std::string(key) + "\" 使用了未知的占位符 {" + std::string(name) + "}");
      if (name == kSecretPlaceholder && !secretAllowed)
        return refuse(line, "{password} 只能用在 body 或 browse 中，\"" + std::string(key) +
                                "\" 会出现在请求日志、保存的页面或检查结果中");
      if (name == kApiKeyPlaceholder && !apiKeyAllowed)
        return refuse(line, "{api_key} 只能用在 headers 或 path 的查询部分（? 之后），不能用在 \"" +
                                std::string(key) + "\" 中");
    }
    return true;
  }

  // JSON: a pointer (RFC 6901) in KEY of T.
  bool pointer(const toml::node& node, std::string_view key, std::string& out) {
    const auto* s = node.as_string();
    if (!s)
      return refuse(lineOf(node),
                    "\"" + std::string(key) + "\" 应为 JSON 指针字符串（如 '/data/rank'）");
    if (const std::string why = jsonPointerProblem(s->get()); !why.empty())
      return refuse(lineOf(node),
                    "\"" + std::string(key) + "\" 不是有效的 JSON 指针 '" + s->get() + "'：" + why);
    out = s->get();
    return true;
  }

  // "text", "count" or "date", the kinds a JSON value may stand for.
  bool valueKind(const toml::node& node, std::string_view key, ReadKind& out) {
    const auto* s = node.as_string();
    const std::string name = s ? s->get() : std::string();
    if (name == "text")
      out = ReadKind::Text;
    else if (name == "count")
      out = ReadKind::Count;
    else if (name == "date")
      out = ReadKind::Date;
    else
      return refuse(lineOf(node), "\"" + std::string(key) + "\" 只能是 text、count 或 date");
    return true;
  }

  // fields = { NAME = '/pointer', NAME = { value = '/pointer', read = "count", optional = true } }
  bool jsonFields(const toml::node& node, std::vector<FieldEntry>& out) {
    const auto* table = node.as_table();
    if (!table) return refuse(lineOf(node), "\"fields\" 应为表");
    for (auto&& [name, item] : *table) {
      FieldEntry field;
      field.name = std::string(name.str());
      if (item.is_string()) {
        if (!pointer(item, "fields." + field.name, field.pointer)) return false;
        out.push_back(std::move(field));
        continue;
      }
      const auto* t = item.as_table();
      if (!t) return refuse(lineOf(item), "字段 \"" + field.name + "\" 应为 JSON 指针或表");
      for (auto&& [k, v] : *t) {
        if (k.str() != "value" && k.str() != "read" && k.str() != "optional")
          return refuse(lineOf(v), "字段 \"" + field.name + "\" 中未知的键 \"" +
                                       std::string(k.str()) +
                                       "\"（JSON 字段只有 value、read、optional）");
      }
      const toml::node* value = t->get("value");
      if (!value) return refuse(lineOf(item), "字段 \"" + field.name + "\" 缺少 \"value\"");
      if (!pointer(*value, "fields." + field.name, field.pointer)) return false;
      if (const toml::node* read = t->get("read"); read && !valueKind(*read, "read", field.read))
        return false;
      if (const toml::node* optional = t->get("optional")) {
        const auto* b = optional->as_boolean();
        if (!b) return refuse(lineOf(*optional), "\"optional\" 应为 true 或 false");
        field.optional = b->get();
      }
      out.push_back(std::move(field));
    }
    return true;
  }

  // The keys only a JSON entry has, and what it reads.
  bool json(const toml::table& t, LookupEntry& e, int line) {
    for (auto&& [k, node] : t) {
      if (kNotForJson.contains(k.str()))
        return refuse(lineOf(node),
                      "read = \"json\" 的查询不使用 \"" + std::string(k.str()) + "\"");
    }
    if (const toml::node* value = t.get("value"); value && !pointer(*value, "value", e.pointer))
      return false;
    if (const toml::node* f = t.get("fields"); f && !jsonFields(*f, e.fields)) return false;
    if (!t.get("value") && e.fields.empty())
      return refuse(line, "read = \"json\" 的查询需要 \"value\" 或 \"fields\"");
    if (const toml::node* type = t.get("type"); type && !valueKind(*type, "type", e.valueType))
      return false;
    if (const toml::node* statuses = t.get("none_status")) {
      const auto* a = statuses->as_array();
      if (!a) return refuse(lineOf(*statuses), "\"none_status\" 应为 HTTP 状态码的数组");
      for (const toml::node& item : *a) {
        const auto* n = item.as_integer();
        if (!n || n->get() < 100 || n->get() > 599)
          return refuse(lineOf(item), "\"none_status\" 的每一项应为 100 到 599 的 HTTP 状态码");
        e.noneStatus.push_back(static_cast<long>(n->get()));
      }
    }
    return true;
  }

  // One pair ['start', 'end'], or a list of pairs tried in order.
  bool markerPairs(const toml::node& values, std::string_view key, std::vector<MarkerPair>& out) {
    const std::string quoted = "\"" + std::string(key) + "\"";
    const auto* a = values.as_array();
    if (!a) return refuse(lineOf(values), quoted + " 应为 [开始标记, 结束标记] 的数组");
    std::vector<const toml::array*> pairs;
    if (!a->empty() && a->front().is_string()) {
      pairs.push_back(a);
    } else {
      for (const toml::node& item : *a) {
        const auto* pair = item.as_array();
        if (!pair) return refuse(lineOf(item), quoted + " 应为 [开始标记, 结束标记] 的数组");
        pairs.push_back(pair);
      }
    }
    for (const toml::array* pair : pairs) {
      if (pair->size() != 2 || !(*pair)[0].is_string() || !(*pair)[1].is_string() ||
          (*pair)[0].as_string()->get().empty())
        return refuse(lineOf(*pair), quoted + " 的每一项应为 [开始标记, 结束标记]");
      if (!templateOk((*pair)[0].as_string()->get(), lineOf(*pair), key) ||
          !templateOk((*pair)[1].as_string()->get(), lineOf(*pair), key))
        return false;
      out.push_back(MarkerPair{utf8ToNarrow((*pair)[0].as_string()->get()),
                               utf8ToNarrow((*pair)[1].as_string()->get())});
    }
    return true;
  }

  // ['start', 'end'] and nothing else.
  bool onePair(const toml::node& node, MarkerPair& out) {
    std::vector<MarkerPair> pairs;
    if (!markerPairs(node, "section", pairs)) return false;
    if (pairs.size() != 1) return refuse(lineOf(node), "\"section\" 应为一对 [开始标记, 结束标记]");
    out = pairs.front();
    return true;
  }

  // fields = { NAME = { value = [...], read = "text" | "count", remove = [...] }, … }
  bool fields(const toml::node& node, std::vector<FieldEntry>& out) {
    const auto* table = node.as_table();
    if (!table) return refuse(lineOf(node), "\"fields\" 应为表");
    for (auto&& [name, item] : *table) {
      const auto* t = item.as_table();
      const std::string fieldName(name.str());
      if (!t) return refuse(lineOf(item), "字段 \"" + fieldName + "\" 应为表");
      for (auto&& [k, v] : *t) {
        if (k.str() != "value" && k.str() != "read" && k.str() != "remove" &&
            k.str() != "section" && k.str() != "nth" && k.str() != "optional")
          return refuse(lineOf(v),
                        "字段 \"" + fieldName + "\" 中未知的键 \"" + std::string(k.str()) + "\"");
      }
      FieldEntry field;
      field.name = fieldName;
      const toml::node* values = t->get("value");
      if (!values) return refuse(lineOf(item), "字段 \"" + fieldName + "\" 缺少 \"value\"");
      if (!markerPairs(*values, "value", field.values) || !texts(*t, "remove", field.remove))
        return false;
      std::string readName = "text";
      if (!text(*t, "read", readName, false, lineOf(item))) return false;
      if (readName == "count")
        field.read = ReadKind::Count;
      else if (readName == "date")
        field.read = ReadKind::Date;
      else if (readName != "text")
        return refuse(lineOf(*t->get("read")), "字段的读取方式只能是 text、count 或 date");
      if (const toml::node* optional = t->get("optional")) {
        const auto* b = optional->as_boolean();
        if (!b) return refuse(lineOf(*optional), "\"optional\" 应为 true 或 false");
        field.optional = b->get();
      }
      if (const toml::node* section = t->get("section");
          section && !onePair(*section, field.section))
        return false;
      if (const toml::node* nth = t->get("nth")) {
        const auto* n = nth->as_integer();
        if (!n || n->get() < 1 || n->get() > 100)
          return refuse(lineOf(*nth), "\"nth\" 应为 1 到 100 的整数");
        field.nth = static_cast<int>(n->get());
      }
      out.push_back(std::move(field));
    }
    return true;
  }

  bool read(const std::string& service, const std::string& fileHost, const std::string& key,
            const toml::table& t, LookupEntry& e) {
    const int line = lineOf(t);
    e.line = line;
    e.file = m_file;
    e.service = service;
    e.hostKey = fileHost;
    for (auto&& [k, node] : t) {
      if (!kLookupKeys.contains(k.str()))
        return refuse(lineOf(node), "未知的键 \"" + std::string(k.str()) + "\"");
    }
    std::string readName;
    if (!text(t, "title", e.title, true, line) || !text(t, "host", e.hostKey, false, line) ||
        !text(t, "method", e.method, false, line) || !text(t, "path", e.path, true, line) ||
        !text(t, "body", e.body, false, line) || !text(t, "charset", e.charset, false, line) ||
        !text(t, "read", readName, true, line) ||
        !text(t, "backup_host", e.backupHostKey, false, line) ||
        !text(t, "browse", e.browse, false, line) ||
        !text(t, "browse_host", e.browseHostKey, false, line))
      return false;
    // A browse page is on the lookup's own host unless it names another.
    if (e.browseHostKey.empty() && t.get("browse")) e.browseHostKey = e.hostKey;
    if (e.hostKey.empty()) return refuse(line, "缺少必需的键 \"host\"");
    if (e.method != "GET" && e.method != "POST")
      return refuse(lineOf(*t.get("method")), "\"method\" 只能是 GET 或 POST");
    if (!templateOk(e.path, lineOf(*t.get("path")), "path", false, true)) return false;
    if (const std::size_t key = e.path.find("{api_key}"); key != std::string::npos) {
      // Before the query it would be part of the path, which no mask of a query value covers.
      if (e.path.find('?') > key)
        return refuse(lineOf(*t.get("path")), "{api_key} 只能用在 path 的查询部分（? 之后）");
      e.asksApiKey = true;
    }
    if (!keepsHost(e.path))
      return refuse(lineOf(*t.get("path")),
                    "\"path\" 应以 / 开头：请求只能发往该查询在 Services.ini 中的主机");
    if (const auto* body = t.get("body"); body && !templateOk(e.body, lineOf(*body), "body", true))
      return false;
    if (const auto* browse = t.get("browse");
        browse && !templateOk(e.browse, lineOf(*browse), "browse", true))
      return false;
    // An empty browse is the host's front page.
    if (!e.browse.empty() && !keepsHost(e.browse))
      return refuse(lineOf(*t.get("browse")),
                    "\"browse\" 应以 / 开头：打开的页面只能在该查询在 Services.ini 中的主机上");

    static const std::map<std::string, ReadKind, std::less<>> kReads = {
        {"count", ReadKind::Count},
        {"text", ReadKind::Text},
        {"date", ReadKind::Date},
        {"toolbar-rank", ReadKind::ToolbarRank},
        {"prefixed-number", ReadKind::PrefixedNumber},
        {"entries", ReadKind::Entries},
        {"page", ReadKind::Page},
        {"image", ReadKind::Image},
        {"json", ReadKind::Json}};
    const auto kind = kReads.find(readName);
    if (kind == kReads.end())
      return refuse(lineOf(*t.get("read")), "未知的读取方式 \"" + readName + "\"");
    e.read = kind->second;

    if (const toml::node* headers = t.get("headers")) {
      const auto* table = headers->as_table();
      if (!table) return refuse(lineOf(*headers), "\"headers\" 应为表");
      for (auto&& [name, value] : *table) {
        const auto* s = value.as_string();
        if (!s)
          return refuse(lineOf(value), "请求头 \"" + std::string(name.str()) + "\" 应为字符串");
        if (!templateOk(s->get(), lineOf(value), "headers", false, true)) return false;
        if (s->get().find("{api_key}") != std::string::npos) e.asksApiKey = true;
        e.headers.emplace_back(std::string(name.str()), s->get());
      }
    }

    if (e.read == ReadKind::Json) {
      if (!json(t, e, line)) return false;
    } else {
      for (const char* only : {"type", "none_status"}) {
        if (const toml::node* node = t.get(only))
          return refuse(lineOf(*node), "\"" + std::string(only) + "\" 只用于 read = \"json\"");
      }
      if (const toml::node* values = t.get("value");
          values && !markerPairs(*values, "value", e.values))
        return false;
      if (const toml::node* f = t.get("fields"); f && !fields(*f, e.fields)) return false;
    }
    if (!texts(t, "remove", e.remove) || !texts(t, "verification", e.verification) ||
        !texts(t, "strip", e.strip))
      return false;
    std::string utf8;
    if (!text(t, "prefix", utf8, false, line)) return false;
    e.prefix = utf8ToNarrow(utf8);
    utf8.clear();
    if (!text(t, "none", utf8, false, line)) return false;
    e.none = utf8ToNarrow(utf8);
    utf8.clear();
    if (!text(t, "refused", utf8, false, line)) return false;
    e.refused = utf8ToNarrow(utf8);
    utf8.clear();
    if (!text(t, "page", utf8, false, line)) return false;
    e.pageMarker = utf8ToNarrow(utf8);
    utf8.clear();
    if (!text(t, "pattern", utf8, false, line)) return false;
    e.pattern = utf8ToNarrow(utf8);
    if (const toml::node* max = t.get("max")) {
      const auto* n = max->as_integer();
      if (!n || n->get() < 0) return refuse(lineOf(*max), "\"max\" 应为非负整数");
      e.maxNumber = static_cast<int>(n->get());
    }

    switch (e.read) {
      case ReadKind::Count:
      case ReadKind::Text:
      case ReadKind::Date:
        if (e.values.empty()) return refuse(line, "缺少必需的键 \"value\"");
        break;
      case ReadKind::PrefixedNumber:
        if (e.prefix.empty()) return refuse(line, "缺少必需的键 \"prefix\"");
        if (!t.get("max")) return refuse(line, "缺少必需的键 \"max\"");
        break;
      case ReadKind::ToolbarRank:
        if (e.prefix.empty()) return refuse(line, "缺少必需的键 \"prefix\"");
        // The toolbar's ranks run from 0 to 10.
        if (!t.get("max")) e.maxNumber = 10;
        break;
      case ReadKind::Entries:
        if (e.pattern.empty()) return refuse(line, "缺少必需的键 \"pattern\"");
        break;
      case ReadKind::Page:
      case ReadKind::Image:
      case ReadKind::Json:
        break;
    }

    if (!e.pattern.empty()) {
      if (const std::string error = TRegExp::patternError(widen(e.pattern)); !error.empty())
        return refuse(lineOf(*t.get("pattern")), "PCRE2 不接受此模式：" + error);
    }
    if (const toml::node* section = t.get("section"); section && !onePair(*section, e.section))
      return false;

    const toml::node* check = t.get("check");
    if (!check) return refuse(line, "缺少必需的键 \"check\"（已知答案的查询）");
    const auto* checkTable = check->as_table();
    if (!checkTable) return refuse(lineOf(*check), "\"check\" 应为表");
    for (auto&& [name, value] : *checkTable) {
      const auto& known = Catalogue::placeholders();
      if (std::find(known.begin(), known.end(), name.str()) == known.end())
        return refuse(lineOf(value),
                      "\"check\" 使用了未知的占位符 \"" + std::string(name.str()) + "\"");
      // A password written into the catalogue would be a secret in the clear.
      if (name.str() == kSecretPlaceholder)
        return refuse(lineOf(value), "\"check\" 不能含有密码：已知答案的查询以空密码询问");
      if (name.str() == kApiKeyPlaceholder)
        return refuse(lineOf(value), "\"check\" 不能含有 API 密钥：它保存在密钥环或设置中");
      const auto* s = value.as_string();
      if (!s) return refuse(lineOf(value), "\"check\" 的值应为字符串");
      e.check.emplace(std::string(name.str()), utf8ToNarrow(s->get()));
    }
    e.name = key;
    return true;
  }

 private:
  const fs::path& m_file;
  std::vector<CatalogueProblem>& m_problems;
};

// What an entry takes from its file when it does not say it itself.
struct FileDefaults {
  std::string service;
  std::string host;
};

// The "service" and "host" of FILE; empty where it cannot be read (its own load names why).
FileDefaults defaultsOf(const fs::path& file) {
  FileDefaults d;
  try {
    const toml::table root = toml::parse_file(file.string());
    d.service = root["service"].value_or(std::string());
    d.host = root["host"].value_or(std::string());
  } catch (const toml::parse_error&) {
  }
  return d;
}

// Every entry of FILE that passes its checks; the others are named in PROBLEMS. An override file
// takes the "service" and "host" it leaves out from INHERITED (its shipped namesake's).
std::vector<LookupEntry> readFile(const fs::path& file, LookupEntry::Source source,
                                  std::vector<CatalogueProblem>& problems,
                                  const FileDefaults& inherited = {}) {
  std::vector<LookupEntry> entries;
  std::string why;
  const std::optional<std::string> text = boundedText(file, why);
  if (!text) {
    problems.push_back({file, 0, why});
    return entries;
  }
  if (const std::optional<int> line = tooDeepAt(*text)) {
    problems.push_back(
        {file, *line, "嵌套或点分键过深（超过 " + std::to_string(kMaxDepth) + " 层），未读取"});
    return entries;
  }
  toml::table root;
  try {
    root = toml::parse(*text, file.string());
  } catch (const toml::parse_error& error) {
    problems.push_back({file, static_cast<int>(error.source().begin.line),
                        "不是有效的 TOML：" + std::string(error.description())});
    return entries;
  }
  EntryReader reader(file, problems);
  for (auto&& [k, node] : root) {
    if (!kFileKeys.contains(k.str())) {
      reader.refuse(lineOf(node), "未知的键 \"" + std::string(k.str()) + "\"");
      return entries;
    }
  }
  std::string service = inherited.service;
  std::string host = inherited.host;
  // The words of the service's verification page, which every entry of the file tells by.
  std::vector<std::string> words;
  if (!reader.text(root, "service", service, service.empty(), 1) ||
      !reader.text(root, "host", host, false, 1) || !reader.texts(root, "verification", words))
    return entries;
  const auto* lookups = root["lookups"].as_table();
  if (!lookups) {
    reader.refuse(1, "缺少 [lookups.*] 表");
    return entries;
  }
  const std::string stem = file.stem().string();
  for (auto&& [key, node] : *lookups) {
    const auto* table = node.as_table();
    if (!table) {
      reader.refuse(lineOf(node), "\"lookups." + std::string(key.str()) + "\" 应为表");
      continue;
    }
    LookupEntry entry;
    entry.source = source;
    if (reader.read(service, host, stem + "." + std::string(key.str()), *table, entry)) {
      entry.verification.insert(entry.verification.end(), words.begin(), words.end());
      entries.push_back(std::move(entry));
    }
  }
  return entries;
}

std::vector<fs::path> tomlFiles(const fs::path& dir) {
  std::vector<fs::path> files;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return files;
  for (const auto& item : fs::directory_iterator(dir, ec)) {
    if (item.path().extension() == ".toml" && item.is_regular_file(ec))
      files.push_back(item.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The file stem an entry's name begins with ("baidu" of "baidu.site").
std::string_view stemOf(std::string_view name) { return name.substr(0, name.find('.')); }

}  // namespace

std::string CatalogueProblem::text() const {
  return file.string() + ":" + std::to_string(line) + ": " + reason;
}

const std::vector<std::string_view>& Catalogue::placeholders() {
  static const std::vector<std::string_view> names = {"domain",       "keyword", "keyword_utf8",
                                                      "domain_check", "offset",  "id",
                                                      "password",     "code",    "api_key"};
  return names;
}

std::string Catalogue::apiKeyService(std::string_view lookupName) {
  return std::string(stemOf(lookupName));
}

// The files of a catalogue, each shipped one read at its first use. Entries are never moved once
// read: find() hands out pointers into the lists.
struct Catalogue::Files {
  struct Shipped {
    fs::path file;
    std::once_flag once;
    std::atomic<bool> read{false};
    std::vector<LookupEntry> entries;  // by name; written once, before read is set
    std::vector<CatalogueProblem> problems;
  };

  // The stems and the overrides are fixed at load, so finding reads them without a lock; each
  // shipped file is read once, by whichever thread first needs it.
  std::map<std::string, Shipped, std::less<>> shipped;  // by file stem
  std::vector<LookupEntry> overrides;                   // by name; the valid ones only
  std::vector<CatalogueProblem> overrideProblems;

  std::mutex mutex;              // guards what follows
  std::vector<LookupEntry> all;  // entries(): filled at the first call
  bool allBuilt = false;
  std::thread reader;  // readAhead()'s

  Files() = default;
  Files(const Files&) = delete;
  Files& operator=(const Files&) = delete;
  ~Files() {
    if (reader.joinable()) reader.join();
  }

  Shipped* readShipped(std::string_view stem) {
    const auto it = shipped.find(stem);
    if (it == shipped.end()) return nullptr;
    readOne(it->second);
    return &it->second;
  }
  static void readOne(Shipped& s) {
    std::call_once(s.once, [&s] {
      s.entries = readFile(s.file, LookupEntry::Source::Shipped, s.problems);
      byName(s.entries);
      s.read.store(true, std::memory_order_release);
    });
  }
  void readEveryShipped() {
    for (auto& [stem, s] : shipped) readOne(s);
  }

  // Names are unique: a TOML file cannot give a key twice, and a name begins with its file's stem.
  static void byName(std::vector<LookupEntry>& entries) {
    std::sort(entries.begin(), entries.end(),
              [](const LookupEntry& a, const LookupEntry& b) { return a.name < b.name; });
  }
  static const LookupEntry* in(const std::vector<LookupEntry>& entries, std::string_view name) {
    const auto it =
        std::lower_bound(entries.begin(), entries.end(), name,
                         [](const LookupEntry& e, std::string_view n) { return e.name < n; });
    return it != entries.end() && it->name == name ? &*it : nullptr;
  }
};

Catalogue Catalogue::load(const fs::path& shippedDir, const fs::path& overrideDir) {
  Catalogue catalogue;
  catalogue.m_files = std::make_shared<Files>();
  Files& files = *catalogue.m_files;
  for (const fs::path& file : tomlFiles(shippedDir))
    files.shipped[file.stem().string()].file = file;
  if (!overrideDir.empty()) {
    for (const fs::path& file : tomlFiles(overrideDir)) {
      // An override of a shipped file may hold just the [lookups.KEY] tables it replaces.
      const auto shipped = files.shipped.find(file.stem().string());
      const FileDefaults inherited =
          shipped == files.shipped.end() ? FileDefaults{} : defaultsOf(shipped->second.file);
      for (LookupEntry& e :
           readFile(file, LookupEntry::Source::Override, files.overrideProblems, inherited))
        files.overrides.push_back(std::move(e));
    }
    Files::byName(files.overrides);
  }
  return catalogue;
}

fs::path Catalogue::shippedDir() {
  std::error_code ec;
  const fs::path beside = executableFolder().parent_path() / "share" / "veltor" / "services";
  if (fs::is_directory(beside, ec)) return beside;
  return fs::path(VELTOR_SOURCE_SERVICES_DIR);
}

std::shared_ptr<const Catalogue> Catalogue::shipped() {
  static const std::shared_ptr<const Catalogue> catalogue =
      std::make_shared<const Catalogue>(load(shippedDir(), {}));
  return catalogue;
}

const LookupEntry* Catalogue::find(std::string_view name) const {
  if (!m_files) return nullptr;
  if (const LookupEntry* e = Files::in(m_files->overrides, name)) return e;
  // An entry's name begins with its file's stem: only that shipped file can hold it.
  const Files::Shipped* s = m_files->readShipped(stemOf(name));
  return s ? Files::in(s->entries, name) : nullptr;
}

void Catalogue::readAhead(std::vector<std::string> names) const {
  if (!m_files) return;
  Files& files = *m_files;
  std::lock_guard lock(files.mutex);
  if (files.reader.joinable()) return;
  try {
    files.reader = std::thread([&files, names = std::move(names)] {
      for (const std::string& name : names) files.readShipped(stemOf(name));
    });
  } catch (const std::system_error&) {
    // No thread to spare: each file is read when first asked for, as without a read-ahead.
  }
}

const std::vector<LookupEntry>& Catalogue::entries() const {
  static const std::vector<LookupEntry> none;
  if (!m_files) return none;
  Files& files = *m_files;
  std::lock_guard lock(files.mutex);
  if (!files.allBuilt) {
    files.readEveryShipped();
    std::vector<LookupEntry> all = files.overrides;
    for (const auto& [stem, s] : files.shipped) {
      for (const LookupEntry& e : s.entries)
        if (!Files::in(files.overrides, e.name)) all.push_back(e);
    }
    Files::byName(all);
    files.all = std::move(all);
    files.allBuilt = true;
  }
  return files.all;
}

std::vector<std::string> Catalogue::verificationWords() const {
  std::vector<std::string> words;
  for (const LookupEntry& e : entries()) {
    for (const std::string& word : e.verification)
      if (std::find(words.begin(), words.end(), word) == words.end()) words.push_back(word);
  }
  return words;
}

std::vector<CatalogueProblem> Catalogue::problems() const {
  if (!m_files) return {};
  m_files->readEveryShipped();
  return loadedProblems();
}

std::vector<CatalogueProblem> Catalogue::loadedProblems() const {
  if (!m_files) return {};
  std::vector<CatalogueProblem> out;
  for (const auto& [stem, s] : m_files->shipped) {
    if (s.read.load(std::memory_order_acquire))
      out.insert(out.end(), s.problems.begin(), s.problems.end());
  }
  out.insert(out.end(), m_files->overrideProblems.begin(), m_files->overrideProblems.end());
  return out;
}

}  // namespace veltor
