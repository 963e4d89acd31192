#include "platform/ini_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <fstream>
#include <optional>
#include <system_error>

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

// Lines [header + 1, end) belong to the section whose header line is HEADER.
struct SectionSpan {
  std::size_t header;
  std::size_t end;
};

template <class Lines>
std::optional<SectionSpan> findSection(const Lines& lines, std::string_view section) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    ParsedLine p = parseLine(lines[i]);
    if (p.kind != LineKind::Section || !equalNoCase(p.name, section)) continue;
    std::size_t end = i + 1;
    while (end < lines.size() && parseLine(lines[end]).kind != LineKind::Section) ++end;
    return SectionSpan{i, end};
  }
  return std::nullopt;
}

template <class Lines>
std::optional<std::size_t> findKey(const Lines& lines, SectionSpan span, std::string_view key) {
  for (std::size_t i = span.header + 1; i < span.end; ++i) {
    ParsedLine p = parseLine(lines[i]);
    if (p.kind == LineKind::Key && equalNoCase(p.name, key)) return i;
  }
  return std::nullopt;
}

template <class Lines>
std::optional<std::string_view> findValue(const Lines& lines, std::string_view section,
                                          std::string_view key) {
  std::optional<SectionSpan> span = findSection(lines, trim(section));
  if (!span) return std::nullopt;
  std::optional<std::size_t> at = findKey(lines, *span, trim(key));
  if (!at) return std::nullopt;
  return parseLine(lines[*at]).value;
}

// Duplicates (a later key or section of the same name) are hidden behind the first, as for reads.
template <class Lines>
std::vector<std::pair<std::string, std::string>> sectionPairs(const Lines& lines,
                                                              std::string_view section) {
  std::vector<std::pair<std::string, std::string>> pairs;
  std::optional<SectionSpan> span = findSection(lines, trim(section));
  if (!span) return pairs;
  for (std::size_t i = span->header + 1; i < span->end; ++i) {
    ParsedLine p = parseLine(lines[i]);
    if (p.kind != LineKind::Key) continue;
    bool seen = false;
    for (const auto& [name, value] : pairs) {
      if (equalNoCase(name, p.name)) {
        seen = true;
        break;
      }
    }
    if (!seen) pairs.emplace_back(std::string(p.name), std::string(p.value));
  }
  return pairs;
}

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

// The whole file, or nullopt when it is missing or cannot be read (a folder in its place, no
// access): readers then see defaults, never an exception.
std::optional<std::string> readWholeFile(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  std::optional<std::string> content;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    std::string data;
    data.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) {
        data.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0) {
        content = std::move(data);
        break;
      } else if (errno != EINTR) {
        break;
      }
    }
  }
  ::close(fd);
  return content;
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

bool isBlankLine(std::string_view line) { return trim(line).empty(); }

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

bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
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

std::string WriteRefused::message() const { return "Unable to write to " + path.string(); }

IniFile::IniFile(std::filesystem::path path) : m_path(std::move(path)) {}

bool IniFile::exists() const {
  std::error_code ec;
  return fs::exists(m_path, ec);
}

std::string IniFile::readString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const {
  std::optional<std::string> content = readWholeFile(m_path);
  if (!content) return std::string(defaultValue);
  std::optional<std::string_view> value = findValue(splitLines(*content), section, key);
  return std::string(value ? *value : defaultValue);
}

long long IniFile::readInteger(std::string_view section, std::string_view key,
                               long long defaultValue) const {
  std::optional<std::string> content = readWholeFile(m_path);
  if (!content) return defaultValue;
  std::optional<std::string_view> value = findValue(splitLines(*content), section, key);
  if (!value) return defaultValue;
  return parseInteger(*value).value_or(defaultValue);
}

bool IniFile::readBool(std::string_view section, std::string_view key, bool defaultValue) const {
  return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

bool IniFile::sectionExists(std::string_view section) const {
  std::optional<std::string> content = readWholeFile(m_path);
  return content && findSection(splitLines(*content), trim(section)).has_value();
}

bool IniFile::valueExists(std::string_view section, std::string_view key) const {
  std::optional<std::string> content = readWholeFile(m_path);
  return content && findValue(splitLines(*content), section, key).has_value();
}

std::vector<std::string> IniFile::readSection(std::string_view section) const {
  std::vector<std::string> keys;
  for (auto& [key, value] : readSectionValues(section)) keys.push_back(std::move(key));
  return keys;
}

std::vector<std::string> IniFile::readSections() const {
  std::vector<std::string> sections;
  std::optional<std::string> content = readWholeFile(m_path);
  if (!content) return sections;
  for (std::string_view line : splitLines(*content)) {
    ParsedLine p = parseLine(line);
    if (p.kind != LineKind::Section) continue;
    bool seen = false;
    for (const std::string& name : sections) {
      if (equalNoCase(name, p.name)) {
        seen = true;
        break;
      }
    }
    if (!seen) sections.emplace_back(p.name);
  }
  return sections;
}

std::vector<std::pair<std::string, std::string>> IniFile::readSectionValues(
    std::string_view section) const {
  std::optional<std::string> content = readWholeFile(m_path);
  if (!content) return {};
  return sectionPairs(splitLines(*content), section);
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

  // The lock lives on a file of its own: a lock on the target itself would be lost with the inode
  // that the rename below replaces. flock excludes other threads (each opens its own description)
  // and other processes alike.
  const fs::path lockPath = folder / ("." + name + ".lock");
  FdGuard lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
  if (lock.get() < 0) return WriteRefused{m_path};
  while (::flock(lock.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return WriteRefused{m_path};
  }

  struct stat old {};
  const bool existed = ::stat(m_path.c_str(), &old) == 0;
  // The rename would succeed over a read-only file in a writable folder; the file's own
  // permission is what refuses the write.
  if (existed && (!S_ISREG(old.st_mode) || ::access(m_path.c_str(), W_OK) != 0)) {
    return WriteRefused{m_path};
  }

  Editor editor;
  std::optional<std::string> content;
  if (existed) {
    content = readWholeFile(m_path);
    if (!content) return WriteRefused{m_path};
    for (std::string_view line : splitLines(*content)) editor.lines.emplace_back(line);
  }
  change(editor);
  // Deleting from a file that is not there creates nothing.
  if (!existed && editor.lines.empty()) return std::nullopt;

  std::string out;
  for (const std::string& line : editor.lines) {
    out += line;
    out += "\r\n";
  }

  std::string tempName = (folder / (name + ".tmp-XXXXXX")).string();
  FdGuard temp(::mkostemp(tempName.data(), O_CLOEXEC));
  if (temp.get() < 0) return WriteRefused{m_path};
  auto fail = [&]() {
    ::unlink(tempName.c_str());
    return WriteRefused{m_path};
  };
  if (existed) {
    if (::fchmod(temp.get(), old.st_mode & 07777) != 0) return fail();
    struct stat mine {};
    // Only root can give the file back to another owner; anyone else keeps the file as theirs.
    if (::fstat(temp.get(), &mine) == 0 &&
        (mine.st_uid != old.st_uid || mine.st_gid != old.st_gid)) {
      [[maybe_unused]] int ignored = ::fchown(temp.get(), old.st_uid, old.st_gid);
    }
  } else if (::fchmod(temp.get(), newFileMode()) != 0) {
    return fail();
  }
  if (!writeAll(temp.get(), out) || ::fsync(temp.get()) != 0 || !temp.close()) return fail();
  if (::rename(tempName.c_str(), m_path.c_str()) != 0) return fail();

  // The rename is durable only once the folder itself is on disk; the new content is in place
  // either way, so a failure here is not a refused write.
  FdGuard dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return std::nullopt;
}

namespace {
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

void IniFile::Editor::writeString(std::string_view sectionText, std::string_view keyText,
                                  std::string_view valueText) {
  const std::string sectionLine = singleLine(sectionText);
  const std::string keyLine = singleLine(keyText);
  const std::string valueLine = singleLine(valueText);
  std::string_view section = trim(sectionLine);
  std::string_view key = trim(keyLine);
  std::string_view value = valueLine;
  std::optional<SectionSpan> span = findSection(lines, section);
  if (!span) {
    if (!lines.empty() && !isBlankLine(lines.back())) lines.emplace_back();
    lines.push_back("[" + std::string(section) + "]");
    lines.push_back(std::string(key) + "=" + std::string(value));
    return;
  }
  if (std::optional<std::size_t> at = findKey(lines, *span, key)) {
    // The stored spelling of the key stays.
    std::string stored(parseLine(lines[*at]).name);
    lines[*at] = stored + "=" + std::string(value);
    return;
  }
  // After the last key of the section, so that blank lines and comments closing it stay last.
  std::size_t insertAt = span->header + 1;
  for (std::size_t i = span->header + 1; i < span->end; ++i) {
    if (parseLine(lines[i]).kind == LineKind::Key) insertAt = i + 1;
  }
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt),
               std::string(key) + "=" + std::string(value));
}

void IniFile::Editor::writeInteger(std::string_view section, std::string_view key,
                                   long long value) {
  writeString(section, key, std::to_string(value));
}

void IniFile::Editor::writeBool(std::string_view section, std::string_view key, bool value) {
  writeString(section, key, value ? "1" : "0");
}

void IniFile::Editor::deleteKey(std::string_view section, std::string_view key) {
  std::optional<SectionSpan> span = findSection(lines, trim(section));
  if (!span) return;
  if (std::optional<std::size_t> at = findKey(lines, *span, trim(key))) {
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(*at));
  }
}

void IniFile::Editor::eraseSection(std::string_view section) {
  std::optional<SectionSpan> span = findSection(lines, trim(section));
  if (!span) return;
  lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(span->header),
              lines.begin() + static_cast<std::ptrdiff_t>(span->end));
}

std::string IniFile::Editor::readString(std::string_view section, std::string_view key,
                                        std::string_view defaultValue) const {
  std::optional<std::string_view> value = findValue(lines, section, key);
  return std::string(value ? *value : defaultValue);
}

}  // namespace veltor
