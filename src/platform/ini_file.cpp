#include "platform/ini_file.h"

#include "platform/safe_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <unordered_map>

namespace veltor {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBlanks = " \t";

std::string_view trim(std::string_view s) {
  std::size_t first = s.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  std::size_t last = s.find_last_not_of(kBlanks);
  return s.substr(first, last - first + 1);
}

bool isGbkLead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

unsigned char asciiLowerByte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// ASCII letters compared without regard to case; the two bytes of a GBK character are compared
// exactly, since a trail byte may have the value of an ASCII letter.
bool equalNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto x = static_cast<unsigned char>(a[i]);
    auto y = static_cast<unsigned char>(b[i]);
    if (isGbkLead(x)) {
      if (x != y) return false;
      if (i + 1 < a.size()) {
        if (a[i + 1] != b[i + 1]) return false;
        ++i;
      }
      continue;
    }
    if (asciiLowerByte(x) != asciiLowerByte(y)) return false;
  }
  return true;
}

bool isBlankLine(std::string_view line) { return trim(line).empty(); }

enum class LineKind { Other, Section, Key };

struct ParsedLine {
  LineKind kind = LineKind::Other;
  std::string_view name;
  std::string_view value;
};

ParsedLine parseLine(std::string_view raw) {
  std::string_view t = trim(raw);
  if (t.empty() || t.front() == ';') return {};
  if (t.front() == '[') {
    // "]" can be the trail byte of a GBK character, so the name is walked character by character.
    std::size_t i = 1;
    while (i < t.size() && t[i] != ']') {
      i += (isGbkLead(static_cast<unsigned char>(t[i])) && i + 1 < t.size()) ? 2 : 1;
    }
    return {LineKind::Section, trim(t.substr(1, i - 1)), {}};
  }
  // "=" (0x3D) is never a GBK trail byte.
  std::size_t eq = t.find('=');
  if (eq == std::string_view::npos) return {};
  return {LineKind::Key, trim(t.substr(0, eq)), trim(t.substr(eq + 1))};
}

// Hash and equality of names as the store compares them (see equalNoCase).
struct FoldHash {
  std::size_t operator()(std::string_view s) const noexcept {
    std::size_t h = 1469598103934665603ULL;
    for (std::size_t i = 0; i < s.size(); ++i) {
      auto c = static_cast<unsigned char>(s[i]);
      if (isGbkLead(c) && i + 1 < s.size()) {
        h = (h ^ c) * 1099511628211ULL;
        c = static_cast<unsigned char>(s[++i]);
      } else {
        c = asciiLowerByte(c);
      }
      h = (h ^ c) * 1099511628211ULL;
    }
    return h;
  }
};
struct FoldEqual {
  bool operator()(std::string_view a, std::string_view b) const noexcept {
    return equalNoCase(a, b);
  }
};
template <class T>
using NameMap = std::unordered_map<std::string_view, T, FoldHash, FoldEqual>;

// Below this many lines a section is searched line by line; above it, by a key index built on
// first use.
constexpr std::size_t kIndexedSection = 16;

std::vector<std::string_view> splitLines(std::string_view content) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < content.size()) {
    std::size_t nl = content.find('\n', start);
    std::size_t stop = nl == std::string_view::npos ? content.size() : nl;
    std::string_view line = content.substr(start, stop - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = stop + 1;
  }
  return lines;
}

}  // namespace

// The parsed file. Lines are views into the text last read or written (`base`) or into
// lines added since (`owned`); neither moves while the document lives, so views and index keys stay
// valid until the document is rebuilt from a fresh text.
//
// Parsing finds the section headers only: a section's lines are split the first time it is looked
// into, and a section nobody changed is written back as the bytes it was read from. Reading a
// large file and changing one section so costs one scan for headers, the section itself and the
// write, not a split and a re-join of every line.
struct IniDocument {
  struct Section {
    std::string_view header;
    std::string_view name;
    // From the start of the header line to the start of the next section's (or the end).
    std::string_view raw;
    // RAW is already what the section's lines give when each is ended by CR LF.
    bool rawExact = false;
    // Lines after the header; split from RAW on first use.
    bool split = false;
    bool changed = false;
    std::vector<std::string_view> body;
    NameMap<std::size_t> keys;  // first line of each key, in body; built on first use
    bool keysBuilt = false;
  };

  // The text read; never a mapping of the file, which another program may cut short under it.
  std::string heldText;
  std::string_view base;
  std::deque<std::string> owned;
  std::size_t ownedBytes = 0;
  std::vector<std::string_view> preamble;  // lines before the first section
  std::vector<std::unique_ptr<Section>> sections;
  NameMap<Section*> index;  // the first section of each name

  explicit IniDocument(std::string text) : heldText(std::move(text)), base(heldText) { parse(); }
  IniDocument(const IniDocument&) = delete;
  IniDocument& operator=(const IniDocument&) = delete;

  void parse() {
    Section* current = nullptr;
    const char* const data = base.data();
    const std::size_t size = base.size();
    std::size_t start = 0;
    // A header is the first line of its section's bytes.
    auto close = [&](std::size_t end) {
      if (current)
        current->raw = std::string_view(
            current->header.data(), static_cast<std::size_t>(data + end - current->header.data()));
    };
    while (start < size) {
      const void* found = std::memchr(data + start, '\n', size - start);
      const std::size_t stop =
          found ? static_cast<std::size_t>(static_cast<const char*>(found) - data) : size;
      std::string_view line(data + start, stop - start);
      const bool crlf = found && !line.empty() && line.back() == '\r';
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      // Only a line whose first non-blank byte is "[" can be a header.
      const std::size_t first = line.find_first_not_of(kBlanks);
      if (first != std::string_view::npos && line[first] == '[') {
        close(start);
        ParsedLine p = parseLine(line);
        sections.push_back(std::make_unique<Section>());
        current = sections.back().get();
        current->header = line;
        current->name = p.name;
        current->rawExact = true;
        index.try_emplace(p.name, current);
      } else if (!current) {
        preamble.push_back(line);
      }
      if (current && !crlf) current->rawExact = false;
      start = stop + 1;
    }
    close(size);
  }

  std::string_view keep(std::string line) {
    ownedBytes += line.size();
    return owned.emplace_back(std::move(line));
  }

  static std::vector<std::string_view>& lines(Section& s) {
    if (!s.split) {
      std::string_view rest = s.raw.substr(s.header.size());
      // The header's own line end: CR LF, LF, or a CR ending the file.
      if (rest.starts_with("\r\n"))
        rest.remove_prefix(2);
      else if (rest.starts_with("\n") || rest == "\r")
        rest.remove_prefix(1);
      s.body = splitLines(rest);
      s.split = true;
    }
    return s.body;
  }
  static std::vector<std::string_view>& change(Section& s) {
    s.changed = true;
    return lines(s);
  }

  Section* find(std::string_view name) const {
    auto it = index.find(name);
    return it == index.end() ? nullptr : it->second;
  }

  static std::optional<std::size_t> findKey(Section& s, std::string_view key) {
    const std::vector<std::string_view>& body = lines(s);
    if (body.size() < kIndexedSection) {
      for (std::size_t i = 0; i < body.size(); ++i) {
        ParsedLine p = parseLine(body[i]);
        if (p.kind == LineKind::Key && equalNoCase(p.name, key)) return i;
      }
      return std::nullopt;
    }
    if (!s.keysBuilt) {
      s.keys.clear();
      for (std::size_t i = 0; i < body.size(); ++i) {
        ParsedLine p = parseLine(body[i]);
        if (p.kind == LineKind::Key) s.keys.try_emplace(p.name, i);
      }
      s.keysBuilt = true;
    }
    auto it = s.keys.find(key);
    if (it == s.keys.end()) return std::nullopt;
    return it->second;
  }

  std::optional<std::string_view> value(std::string_view section, std::string_view key) const {
    Section* s = find(trim(section));
    if (!s) return std::nullopt;
    std::optional<std::size_t> at = findKey(*s, trim(key));
    if (!at) return std::nullopt;
    return parseLine(s->body[*at]).value;
  }

  // Duplicates (a later key or section of the same name) are hidden behind the first.
  std::vector<std::pair<std::string, std::string>> pairs(std::string_view section) const {
    std::vector<std::pair<std::string, std::string>> out;
    Section* s = find(trim(section));
    if (!s) return out;
    NameMap<bool> seen;
    for (std::string_view line : lines(*s)) {
      ParsedLine p = parseLine(line);
      if (p.kind != LineKind::Key || !seen.try_emplace(p.name, true).second) continue;
      out.emplace_back(std::string(p.name), std::string(p.value));
    }
    return out;
  }

  std::vector<std::string> sectionNames() const {
    std::vector<std::string> out;
    NameMap<bool> seen;
    for (const auto& s : sections)
      if (seen.try_emplace(s->name, true).second) out.emplace_back(s->name);
    return out;
  }

  bool lastLineBlank() const {
    if (!sections.empty()) {
      Section& s = *sections.back();
      const std::vector<std::string_view>& body = lines(s);
      return body.empty() ? isBlankLine(s.header) : isBlankLine(body.back());
    }
    return preamble.empty() || isBlankLine(preamble.back());
  }
  bool empty() const { return sections.empty() && preamble.empty(); }

  void write(std::string_view section, std::string_view key, std::string_view value) {
    Section* s = find(section);
    if (!s) {
      if (!empty() && !lastLineBlank()) {
        if (sections.empty())
          preamble.emplace_back();
        else
          change(*sections.back()).emplace_back();
      }
      auto fresh = std::make_unique<Section>();
      fresh->header = keep("[" + std::string(section) + "]");
      fresh->name = fresh->header.substr(1, section.size());
      fresh->split = true;
      fresh->changed = true;
      fresh->body.push_back(keep(std::string(key) + "=" + std::string(value)));
      index.try_emplace(fresh->name, fresh.get());
      sections.push_back(std::move(fresh));
      return;
    }
    std::vector<std::string_view>& body = change(*s);
    if (std::optional<std::size_t> at = findKey(*s, key)) {
      // The stored spelling of the key stays; the old line's text outlives this edit, so the
      // index keeps its key.
      std::string_view stored = parseLine(body[*at]).name;
      body[*at] = keep(std::string(stored) + "=" + std::string(value));
      return;
    }
    // After the last key of the section, so that blank lines and comments closing it stay last.
    std::size_t insertAt = body.size();
    while (insertAt > 0 && parseLine(body[insertAt - 1]).kind != LineKind::Key) --insertAt;
    std::string_view line = keep(std::string(key) + "=" + std::string(value));
    body.insert(body.begin() + static_cast<std::ptrdiff_t>(insertAt), line);
    if (s->keysBuilt) s->keys.try_emplace(parseLine(line).name, insertAt);
  }

  void eraseKey(std::string_view section, std::string_view key) {
    Section* s = find(section);
    if (!s) return;
    if (std::optional<std::size_t> at = findKey(*s, key)) {
      change(*s).erase(s->body.begin() + static_cast<std::ptrdiff_t>(*at));
      s->keysBuilt = false;
    }
  }

  void eraseSection(std::string_view section) {
    Section* s = find(section);
    if (!s) return;
    std::erase_if(sections, [s](const std::unique_ptr<Section>& p) { return p.get() == s; });
    index.erase(section);
    // A later section of the same name comes to light.
    for (const auto& other : sections) {
      if (equalNoCase(other->name, section)) {
        index.try_emplace(other->name, other.get());
        break;
      }
    }
  }

  // The text as pieces in file order: unchanged sections as the bytes they were read from
  // (neighbours joined into one piece), everything else rendered into SCRATCH.
  std::vector<std::string_view> pieces(std::string& scratch) const {
    std::size_t rendered = 0;
    auto count = [&rendered](std::string_view line) { rendered += line.size() + 2; };
    for (std::string_view line : preamble) count(line);
    for (const auto& s : sections) {
      if (s->changed || !s->rawExact) {
        count(s->header);
        for (std::string_view line : lines(*s)) count(line);
      }
    }
    // Reserved up front: the pieces point into it.
    scratch.clear();
    scratch.reserve(rendered);
    std::vector<std::string_view> out;
    auto add = [&out](std::string_view piece) {
      if (piece.empty()) return;
      if (!out.empty() && out.back().data() + out.back().size() == piece.data())
        out.back() = std::string_view(out.back().data(), out.back().size() + piece.size());
      else
        out.push_back(piece);
    };
    auto render = [&](std::string_view line) {
      const std::size_t at = scratch.size();
      scratch += line;
      scratch += "\r\n";
      add(std::string_view(scratch).substr(at));
    };
    for (std::string_view line : preamble) render(line);
    for (const auto& s : sections) {
      if (s->changed || !s->rawExact) {
        render(s->header);
        for (std::string_view line : s->body) render(line);
      } else {
        add(s->raw);
      }
    }
    return out;
  }

  std::string text() const {
    std::string scratch;
    std::string out;
    const std::vector<std::string_view> parts = pieces(scratch);
    std::size_t size = 0;
    for (std::string_view p : parts) size += p.size();
    out.reserve(size);
    for (std::string_view p : parts) out += p;
    return out;
  }
};

namespace {

// What tells the file apart from the one the store last parsed.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  long long mtimeNs = 0;
  bool operator==(const FileStamp&) const = default;
};

FileStamp stampOf(const struct stat& info) {
  return {info.st_dev, info.st_ino, info.st_size,
          static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec};
}

// The documents last read or written, by path. A document is taken out while a write edits it,
// so readers meanwhile read the file themselves.
struct DocumentCache {
  std::mutex mutex;
  std::unordered_map<std::string, std::pair<FileStamp, std::unique_ptr<IniDocument>>> entries;
};
DocumentCache& documentCache() {
  static DocumentCache cache;
  return cache;
}

std::unique_ptr<IniDocument> takeCached(const std::string& key, const FileStamp& stamp) {
  DocumentCache& cache = documentCache();
  std::lock_guard lock(cache.mutex);
  auto it = cache.entries.find(key);
  if (it == cache.entries.end() || !(it->second.first == stamp)) return nullptr;
  std::unique_ptr<IniDocument> doc = std::move(it->second.second);
  cache.entries.erase(it);
  return doc;
}

void putCached(const std::string& key, const FileStamp& stamp, std::unique_ptr<IniDocument> doc) {
  DocumentCache& cache = documentCache();
  std::lock_guard lock(cache.mutex);
  cache.entries[key] = {stamp, std::move(doc)};
}

void dropCached(const std::string& key) {
  DocumentCache& cache = documentCache();
  std::lock_guard lock(cache.mutex);
  cache.entries.erase(key);
}

// The whole file and its stamp, or nullopt when it is missing or cannot be read (a folder in its
// place, no access): readers then see defaults, never an exception.
std::optional<std::pair<std::string, FileStamp>> readWholeFile(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  std::optional<std::pair<std::string, FileStamp>> content;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    // Read straight into the text; it grows should the file have grown since the stat.
    std::string data(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t filled = 0;
    char probe[4096];
    for (;;) {
      const bool full = filled == data.size();
      const ssize_t n = full ? ::read(fd, probe, sizeof probe)
                             : ::read(fd, data.data() + filled, data.size() - filled);
      if (n > 0) {
        if (full) data.append(probe, static_cast<std::size_t>(n));
        filled += static_cast<std::size_t>(n);
      } else if (n == 0) {
        data.resize(filled);
        content.emplace(std::move(data), stampOf(info));
        break;
      } else if (errno != EINTR) {
        break;
      }
    }
  }
  ::close(fd);
  return content;
}

// Runs READ on the current document of PATH: the cached one while the file is unchanged, else
// the file read afresh (which then becomes the cached one). Nothing when the file is missing or
// unreadable.
template <class Read>
auto withDocument(const fs::path& path, Read read)
    -> std::optional<decltype(read(std::declval<const IniDocument&>()))> {
  const std::string key = path.string();
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    DocumentCache& cache = documentCache();
    std::lock_guard lock(cache.mutex);
    auto it = cache.entries.find(key);
    if (it != cache.entries.end() && it->second.second && it->second.first == stampOf(info))
      return read(*it->second.second);
  }
  auto content = readWholeFile(path);
  if (!content) return std::nullopt;
  auto doc = std::make_unique<IniDocument>(std::move(content->first));
  auto result = read(*doc);
  DocumentCache& cache = documentCache();
  std::lock_guard lock(cache.mutex);
  auto& slot = cache.entries[key];
  // A writer holding the document (slot emptied) or a newer one already cached wins.
  if (!slot.second || !(slot.first == content->second)) slot = {content->second, std::move(doc)};
  return result;
}

std::optional<unsigned long long> parseDigits(std::string_view digits, int base) {
  unsigned long long value = 0;
  if (digits.empty()) return std::nullopt;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

std::optional<long long> parseInteger(std::string_view text) {
  std::string_view s = trim(text);
  constexpr auto kMax = static_cast<unsigned long long>(LLONG_MAX);
  if (s.starts_with("0x") || s.starts_with("0X") || s.starts_with("$")) {
    s.remove_prefix(s.front() == '$' ? 1 : 2);
    // from_chars would take a sign; a hexadecimal value has none.
    if (s.empty() || s.front() == '-' || s.front() == '+') return std::nullopt;
    std::optional<unsigned long long> v = parseDigits(s, 16);
    if (!v || *v > kMax) return std::nullopt;
    return static_cast<long long>(*v);
  }
  bool negative = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty() || s.front() < '0' || s.front() > '9') return std::nullopt;
  std::optional<unsigned long long> v = parseDigits(s, 10);
  if (!v) return std::nullopt;
  if (negative) {
    if (*v > kMax + 1) return std::nullopt;
    return *v == kMax + 1 ? LLONG_MIN : -static_cast<long long>(*v);
  }
  if (*v > kMax) return std::nullopt;
  return static_cast<long long>(*v);
}

class FdGuard final {
 public:
  explicit FdGuard(int fd) : m_fd(fd) {}
  ~FdGuard() {
    if (m_fd >= 0) ::close(m_fd);
  }
  FdGuard(const FdGuard&) = delete;
  FdGuard& operator=(const FdGuard&) = delete;
  int get() const { return m_fd; }
  // Closes now so that a failing close (a late write error) is seen.
  bool close() {
    int fd = m_fd;
    m_fd = -1;
    return ::close(fd) == 0;
  }

 private:
  int m_fd;
};

// Writes PIECES one after another, IOV_MAX at a time.
bool writeAll(int fd, std::vector<std::string_view> pieces) {
  std::size_t next = 0;
  std::vector<iovec> vectors;
  while (next < pieces.size()) {
    vectors.clear();
    for (std::size_t i = next; i < pieces.size() && vectors.size() < IOV_MAX; ++i)
      vectors.push_back({const_cast<char*>(pieces[i].data()), pieces[i].size()});
    ssize_t n = ::writev(fd, vectors.data(), static_cast<int>(vectors.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A short write leaves the rest of a piece for the next round.
    auto left = static_cast<std::size_t>(n);
    while (next < pieces.size() && left >= pieces[next].size()) left -= pieces[next++].size();
    if (next < pieces.size()) pieces[next].remove_prefix(left);
  }
  return true;
}

// The permission bits a newly created file gets. umask() itself cannot be read without changing
// it, which would race with other threads creating files.
mode_t newFileMode() {
  mode_t mask = 022;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("Umask:")) {
      unsigned value = 0;
      std::string_view digits = trim(std::string_view(line).substr(6));
      auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 8);
      if (ec == std::errc()) mask = static_cast<mode_t>(value);
      break;
    }
  }
  return static_cast<mode_t>(0666 & ~mask);
}

}  // namespace

std::string WriteRefused::message() const { return writeRefusalMessage(path, error); }

namespace {

// Whether "[NAME]" reads back as the section NAME.
bool sectionNameReadable(std::string_view name) {
  const std::string line = "[" + std::string(name) + "]";
  ParsedLine p = parseLine(line);
  return p.kind == LineKind::Section && p.name == name;
}

// Whether "KEY=" reads back as the key KEY.
bool keyNameReadable(std::string_view key) {
  const std::string line = std::string(key) + "=";
  ParsedLine p = parseLine(line);
  return p.kind == LineKind::Key && p.name == key;
}

// A line break inside a name or value would split it into lines of its own and could forge a
// section or key (values often come from fetched pages): each CR or LF is written as a space.
std::string singleLine(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return out;
}

}  // namespace

IniFile::IniFile(std::filesystem::path path, std::optional<mode_t> secretMode)
    : m_path(std::move(path)), m_secretMode(secretMode) {}

bool IniFile::exists() const {
  std::error_code ec;
  return fs::exists(m_path, ec);
}

std::string IniFile::readString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const {
  auto value = withDocument(m_path, [&](const IniDocument& doc) -> std::optional<std::string> {
    auto v = doc.value(section, key);
    return v ? std::optional<std::string>(*v) : std::nullopt;
  });
  return value && *value ? **value : std::string(defaultValue);
}

long long IniFile::readInteger(std::string_view section, std::string_view key,
                               long long defaultValue) const {
  auto value = withDocument(m_path, [&](const IniDocument& doc) -> std::optional<long long> {
    auto v = doc.value(section, key);
    return v ? parseInteger(*v) : std::nullopt;
  });
  return value && *value ? **value : defaultValue;
}

bool IniFile::readBool(std::string_view section, std::string_view key, bool defaultValue) const {
  return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

bool IniFile::sectionExists(std::string_view section) const {
  return withDocument(m_path,
                      [&](const IniDocument& doc) { return doc.find(trim(section)) != nullptr; })
      .value_or(false);
}

bool IniFile::valueExists(std::string_view section, std::string_view key) const {
  return withDocument(m_path,
                      [&](const IniDocument& doc) { return doc.value(section, key).has_value(); })
      .value_or(false);
}

std::vector<std::string> IniFile::readSection(std::string_view section) const {
  std::vector<std::string> keys;
  for (auto& [key, value] : readSectionValues(section)) keys.push_back(std::move(key));
  return keys;
}

std::vector<std::string> IniFile::readSections() const {
  return withDocument(m_path, [](const IniDocument& doc) { return doc.sectionNames(); })
      .value_or(std::vector<std::string>{});
}

std::vector<std::pair<std::string, std::string>> IniFile::readSectionValues(
    std::string_view section) const {
  return withDocument(m_path, [&](const IniDocument& doc) { return doc.pairs(section); })
      .value_or(std::vector<std::pair<std::string, std::string>>{});
}

namespace {

// The lines of a file read a block at a time, each without its line end (LF, or CR LF).
class LineScanner final {
 public:
  explicit LineScanner(int fd) : m_fd(fd) {}

  // The next line whose first non-blank byte is "[" (the only lines that can be headers), lines
  // before it passed over unread; nullopt at the end of the file or on a read error.
  std::optional<std::string_view> nextHeader() {
    for (;;) {
      const std::string_view rest = unread();
      std::size_t at = 0;
      while (at < rest.size()) {
        const void* hit = std::memchr(rest.data() + at, '[', rest.size() - at);
        if (!hit) {
          at = rest.size();
          break;
        }
        const auto bracket = static_cast<std::size_t>(static_cast<const char*>(hit) - rest.data());
        const std::size_t lineStart = rest.find_last_of('\n', bracket) + 1;  // npos + 1 is 0
        if (rest.find_first_not_of(kBlanks, lineStart) == bracket) {
          m_pos += lineStart;
          if (auto line = nextLine()) return line;
          return std::nullopt;
        }
        at = bracket + 1;
      }
      // No header in what is held: keep only the last, unfinished line and read on.
      const std::size_t lastBreak = rest.rfind('\n');
      if (lastBreak != std::string_view::npos) m_pos += lastBreak + 1;
      if (!fill()) return std::nullopt;
    }
  }

  // The next line; nullopt at the end of the file or on a read error.
  std::optional<std::string_view> nextLine() {
    for (;;) {
      const std::string_view rest = unread();
      const std::size_t end = rest.find('\n');
      if (end != std::string_view::npos || (m_eof && !rest.empty())) {
        std::string_view line = rest.substr(0, end);
        m_pos += end == std::string_view::npos ? rest.size() : end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        return line;
      }
      if (!fill()) return std::nullopt;
    }
  }

 private:
  std::string_view unread() const { return std::string_view(m_buffer).substr(m_pos); }
  // Drops what was read and adds a block; false at the end of the file or on an error.
  bool fill() {
    if (m_eof) return false;
    m_buffer.erase(0, m_pos);
    m_pos = 0;
    const std::size_t held = m_buffer.size();
    m_buffer.resize(held + kBlock);
    ssize_t n;
    do {
      n = ::read(m_fd, m_buffer.data() + held, kBlock);
    } while (n < 0 && errno == EINTR);
    m_buffer.resize(held + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    if (n <= 0) m_eof = true;
    return n > 0 || !m_buffer.empty();
  }

  static constexpr std::size_t kBlock = 256 * 1024;
  int m_fd;
  std::string m_buffer;
  std::size_t m_pos = 0;
  bool m_eof = false;
};

}  // namespace

std::vector<std::pair<std::string, std::string>> IniFile::scanSectionValues(
    std::string_view section) const {
  std::vector<std::pair<std::string, std::string>> out;
  const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  const FdGuard guard(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return out;
  const std::string_view wanted = trim(section);
  LineScanner scanner(fd);
  // The first section of the name holds its keys; later ones are hidden behind it.
  for (;;) {
    const std::optional<std::string_view> header = scanner.nextHeader();
    if (!header) return out;
    if (equalNoCase(parseLine(*header).name, wanted)) break;
  }
  std::unordered_map<std::string, bool, FoldHash, FoldEqual> seen;
  while (const std::optional<std::string_view> line = scanner.nextLine()) {
    const std::size_t first = line->find_first_not_of(kBlanks);
    if (first != std::string_view::npos && (*line)[first] == '[') break;
    const ParsedLine p = parseLine(*line);
    if (p.kind != LineKind::Key || !seen.try_emplace(std::string(p.name), true).second) continue;
    out.emplace_back(std::string(p.name), std::string(p.value));
  }
  return out;
}

bool IniFile::scanAllValues(
    const std::function<void(std::string_view, std::string_view, std::string_view)>& visit,
    const std::function<void(std::string_view)>& enter) const {
  const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const FdGuard guard(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  LineScanner scanner(fd);
  std::string section;
  bool inSection = false;
  while (const std::optional<std::string_view> line = scanner.nextLine()) {
    const ParsedLine p = parseLine(*line);
    if (p.kind == LineKind::Section) {
      section.assign(p.name);
      inSection = true;
      if (enter) enter(section);
    } else if (p.kind == LineKind::Key && inSection) {
      visit(section, p.name, p.value);
    }
  }
  return true;
}

std::shared_ptr<const IniValues> IniFile::readAll() const {
  auto values = withDocument(m_path, [](const IniDocument& doc) {
    auto all = std::make_shared<IniValues>();
    for (std::string& name : doc.sectionNames()) {
      std::vector<std::pair<std::string, std::string>> pairs = doc.pairs(name);
      all->m_sections.push_back({std::move(name), std::move(pairs)});
    }
    return all;
  });
  if (!values) return nullptr;
  return std::move(*values);
}

IniFile::Strict IniFile::readAllStrictly(std::size_t maxBytes) const {
  Strict out;
  // O_NONBLOCK: a pipe in the file's place does not hold the open up.
  const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    out.error = errno;
    return out;
  }
  struct stat info {};
  std::string data;
  if (::fstat(fd, &info) != 0) {
    out.error = errno;
  } else if (S_ISDIR(info.st_mode)) {
    out.error = EISDIR;
  } else if (!S_ISREG(info.st_mode)) {
    out.error = EINVAL;
  } else if (static_cast<std::uintmax_t>(info.st_size) > maxBytes) {
    out.error = EFBIG;
  } else {
    // Never more than the bound, should the file grow meanwhile.
    data.resize(maxBytes + 1);
    std::size_t filled = 0;
    for (;;) {
      const ssize_t n = ::read(fd, data.data() + filled, data.size() - filled);
      if (n > 0) {
        filled += static_cast<std::size_t>(n);
        if (filled < data.size()) continue;
        out.error = EFBIG;
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0) {
        out.error = errno;
      }
      break;
    }
    data.resize(filled);
  }
  ::close(fd);
  if (out.error != 0) return out;
  const IniDocument doc(std::move(data));
  auto all = std::make_shared<IniValues>();
  for (std::string& name : doc.sectionNames()) {
    std::vector<std::pair<std::string, std::string>> pairs = doc.pairs(name);
    all->m_sections.push_back({std::move(name), std::move(pairs)});
  }
  out.values = std::move(all);
  return out;
}

std::vector<std::pair<std::string, std::string>> IniValues::sectionValues(
    std::string_view section) const {
  section = trim(section);
  for (const Section& s : m_sections)
    if (equalNoCase(s.name, section)) return s.values;
  return {};
}

const std::string* IniValues::find(std::string_view section, std::string_view key) const {
  section = trim(section);
  key = trim(key);
  for (const Section& s : m_sections) {
    if (!equalNoCase(s.name, section)) continue;
    for (const auto& [name, value] : s.values)
      if (equalNoCase(name, key)) return &value;
    return nullptr;
  }
  return nullptr;
}

std::string IniValues::readString(std::string_view section, std::string_view key,
                                  std::string_view defaultValue) const {
  const std::string* value = find(section, key);
  return value ? *value : std::string(defaultValue);
}

std::optional<long long> IniValues::integer(std::string_view section, std::string_view key) const {
  const std::string* value = find(section, key);
  return value ? parseInteger(*value) : std::nullopt;
}

long long IniValues::readInteger(std::string_view section, std::string_view key,
                                 long long defaultValue) const {
  return integer(section, key).value_or(defaultValue);
}

bool IniValues::readBool(std::string_view section, std::string_view key, bool defaultValue) const {
  return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

bool IniValues::valueExists(std::string_view section, std::string_view key) const {
  return find(section, key) != nullptr;
}

WriteResult IniFile::writeString(std::string_view section, std::string_view key,
                                 std::string_view value) {
  return update([&](Editor& e) { e.writeString(section, key, value); });
}

WriteResult IniFile::writeInteger(std::string_view section, std::string_view key, long long value) {
  return update([&](Editor& e) { e.writeInteger(section, key, value); });
}

WriteResult IniFile::writeBool(std::string_view section, std::string_view key, bool value) {
  return update([&](Editor& e) { e.writeBool(section, key, value); });
}

WriteResult IniFile::deleteKey(std::string_view section, std::string_view key) {
  return update([&](Editor& e) { e.deleteKey(section, key); });
}

WriteResult IniFile::eraseSection(std::string_view section) {
  return update([&](Editor& e) { e.eraseSection(section); });
}

WriteResult IniFile::update(const std::function<void(Editor&)>& change) {
  const fs::path folder = m_path.has_parent_path() ? m_path.parent_path() : fs::path(".");
  const std::string name = m_path.filename().string();
  const std::string cacheKey = m_path.string();
  auto refused = [&](int error) { return WriteRefused{m_path, error}; };

  // The lock lives on a file of its own: a lock on the target itself would be lost with the inode
  // that the rename below replaces. flock excludes other threads (each opens its own description)
  // and other processes alike.
  const fs::path lockFile = folder / ("." + name + ".lock");
  FdGuard lock(openLockFile(lockFile));
  // The refusal names the file that refused: a lock file that is a symlink, a folder or a pipe is
  // what the user has to remove, not the store file; a missing or closed folder is the store's.
  if (lock.get() < 0) {
    const int error = errno;
    const bool lockItself = error == ELOOP || error == EISDIR || error == EINVAL;
    return WriteRefused{lockItself ? lockFile : m_path, error};
  }
  while (::flock(lock.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return refused(errno);
  }
  // Under the lock no live writer holds one.
  removeStaleTemporaries(m_path);

  struct stat old {};
  const bool existed = ::stat(m_path.c_str(), &old) == 0;
  // The rename would succeed over a read-only file in a writable folder; the file's own
  // permission is what refuses the write.
  if (existed && !S_ISREG(old.st_mode)) return refused(EISDIR);
  if (existed && ::access(m_path.c_str(), W_OK) != 0) return refused(errno);

  // The document parsed last is reused while the file is the one it was parsed from.
  Editor editor;
  if (existed) {
    editor.m_doc = takeCached(cacheKey, stampOf(old));
    // Read, not mapped: the lock binds only this program, and an editor or a shell redirection
    // that cuts the file short under a mapping would kill the process with SIGBUS.
    if (!editor.m_doc) {
      auto content = readWholeFile(m_path);
      if (!content) return refused(errno);
      editor.m_doc = std::make_unique<IniDocument>(std::move(content->first));
    }
  } else {
    dropCached(cacheKey);
  }
  change(editor);
  const bool refusedName = editor.m_refusedName;
  // Deleting from a file that is not there creates nothing.
  if (!existed && editor.doc().empty()) {
    return refusedName ? WriteResult(refused(0)) : std::nullopt;
  }

  std::string scratch;
  std::vector<std::string_view> out = editor.doc().pieces(scratch);

  fs::path tempName;
  const int tempFd = createTemporaryBeside(m_path, tempName);
  if (tempFd < 0) return refused(errno);
  FdGuard temp(tempFd);
  auto fail = [&](int error) {
    ::unlink(tempName.c_str());
    return refused(error);
  };
  if (existed) {
    // The temporary is 0600 from its creation, so a secret is never readable by others, not
    // even for the moment before this.
    const mode_t mode = old.st_mode & 07777 & (m_secretMode ? *m_secretMode : 07777);
    if (::fchmod(temp.get(), mode) != 0) return fail(errno);
    struct stat mine {};
    // Only root can give the file back to another owner; anyone else keeps the file as theirs.
    if (::fstat(temp.get(), &mine) == 0 &&
        (mine.st_uid != old.st_uid || mine.st_gid != old.st_gid)) {
      [[maybe_unused]] int ignored = ::fchown(temp.get(), old.st_uid, old.st_gid);
    }
  } else if (::fchmod(temp.get(), m_secretMode ? *m_secretMode : newFileMode()) != 0) {
    return fail(errno);
  }
  struct stat written {};
  if (!writeAll(temp.get(), out) || ::fsync(temp.get()) != 0 ||
      ::fstat(temp.get(), &written) != 0 || !temp.close())
    return fail(errno);
  if (::rename(tempName.c_str(), m_path.c_str()) != 0) return fail(errno);

  // The rename is durable only once the folder itself is on disk; the new content is in place
  // either way, so a failure here is not a refused write.
  FdGuard dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());

  // Lines replaced since the text was parsed pile up in the document; once they outweigh half
  // of it, the document starts again from the text just written.
  std::unique_ptr<IniDocument> doc = std::move(editor.m_doc);
  if (!doc || doc->ownedBytes > doc->base.size() / 2 + 65536)
    doc = std::make_unique<IniDocument>(doc ? doc->text() : std::string());
  putCached(cacheKey, stampOf(written), std::move(doc));
  return refusedName ? WriteResult(refused(0)) : std::nullopt;
}

void IniFile::removeTemporariesOfKilledWriters() const {
  const fs::path folder = m_path.has_parent_path() ? m_path.parent_path() : fs::path(".");
  const std::string prefix = temporaryPrefix(m_path);
  bool any = false;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && !any && it != end; it.increment(ec))
    any = it->path().filename().string().starts_with(prefix);
  if (!any) return;
  // Under the writers' lock, so a live writer's temporary is never taken for a killed one's.
  FdGuard lock(openLockFile(folder / ("." + m_path.filename().string() + ".lock")));
  if (lock.get() < 0) return;
  while (::flock(lock.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return;
  }
  removeStaleTemporaries(m_path);
}

IniFile::Editor::Editor() = default;
IniFile::Editor::~Editor() = default;
IniFile::Editor::Editor(Editor&&) noexcept = default;
IniFile::Editor& IniFile::Editor::operator=(Editor&&) noexcept = default;

IniDocument& IniFile::Editor::doc() const {
  if (!m_doc) m_doc = std::make_unique<IniDocument>(std::string());
  return *m_doc;
}

void IniFile::Editor::clear() { m_doc = std::make_unique<IniDocument>(std::string()); }

void IniFile::Editor::writeString(std::string_view sectionText, std::string_view keyText,
                                  std::string_view valueText) {
  const std::string sectionLine = singleLine(sectionText);
  const std::string keyLine = singleLine(keyText);
  std::string_view section = trim(sectionLine);
  std::string_view key = trim(keyLine);
  // A name that would not read back as itself is not written: it could split a section, start
  // one, or never be found again.
  if (!sectionNameReadable(section) || !keyNameReadable(key)) {
    m_refusedName = true;
    return;
  }
  doc().write(section, key, singleLine(valueText));
}

void IniFile::Editor::writeInteger(std::string_view section, std::string_view key,
                                   long long value) {
  writeString(section, key, std::to_string(value));
}

void IniFile::Editor::writeBool(std::string_view section, std::string_view key, bool value) {
  writeString(section, key, value ? "1" : "0");
}

void IniFile::Editor::deleteKey(std::string_view section, std::string_view key) {
  doc().eraseKey(trim(section), trim(key));
}

void IniFile::Editor::eraseSection(std::string_view section) { doc().eraseSection(trim(section)); }

std::string IniFile::Editor::readString(std::string_view section, std::string_view key,
                                        std::string_view defaultValue) const {
  std::optional<std::string_view> value = doc().value(section, key);
  return std::string(value ? *value : defaultValue);
}

std::vector<std::string> IniFile::Editor::lines() const {
  std::vector<std::string> out;
  for (std::string_view line : splitLines(doc().text())) out.emplace_back(line);
  return out;
}

}  // namespace veltor
