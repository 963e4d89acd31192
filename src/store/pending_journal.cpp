#include "store/pending_journal.h"

#include "platform/fnv1a.h"
#include "platform/safe_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <ctime>

namespace veltor {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMagic = "VJ1 ";
// A journal is values of runs the disk refused for a while; one past this is no journal of ours
// and is left for the user rather than read into memory.
constexpr std::size_t kMaxJournalBytes = std::size_t{256} << 20;

std::uint64_t checksum(std::string_view bytes) { return fnv1a64(bytes); }

void appendField(std::string& line, std::string_view text) {
  line += '\t';
  for (const char c : text) {
    switch (c) {
      case '\\':
        line += "\\\\";
        break;
      case '\t':
        line += "\\t";
        break;
      case '\n':
        line += "\\n";
        break;
      case '\r':
        line += "\\r";
        break;
      default:
        line += c;
    }
  }
}

// The fields of LINE, unescaped; nullopt for a line no writer makes.
std::optional<std::vector<std::string>> splitLine(std::string_view line) {
  std::vector<std::string> fields(1);
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\t') {
      fields.emplace_back();
    } else if (c == '\\') {
      if (++i == line.size()) return std::nullopt;
      switch (line[i]) {
        case '\\':
          fields.back() += '\\';
          break;
        case 't':
          fields.back() += '\t';
          break;
        case 'n':
          fields.back() += '\n';
          break;
        case 'r':
          fields.back() += '\r';
          break;
        default:
          return std::nullopt;
      }
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

std::optional<std::int64_t> parseNumber(std::string_view text) {
  std::int64_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

// The runs of one record's PAYLOAD; nullopt when it is not one a writer made.
std::optional<std::vector<PendingRun>> decodePayload(std::string_view payload) {
  std::vector<PendingRun> runs;
  while (!payload.empty()) {
    const std::size_t end = payload.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    const auto fields = splitLine(payload.substr(0, end));
    payload.remove_prefix(end + 1);
    if (!fields) return std::nullopt;
    const std::vector<std::string>& f = *fields;
    // A run's group is a sixth field, which records of runs without one do not have.
    if (f[0] == "run" && (f.size() == 5 || f.size() == 6)) {
      const auto started = parseNumber(f[4]);
      if (!started || f[1].empty()) return std::nullopt;
      runs.push_back({f[1],
                      f[2],
                      f[3],
                      *started,
                      {},
                      std::nullopt,
                      false,
                      f.size() == 6 ? f[5] : std::string()});
    } else if (f[0] == "val" && f.size() == 7 && !runs.empty()) {
      runs.back().values.push_back({f[1], f[2], f[3], f[4], f[5], f[6]});
    } else if (f[0] == "end" && f.size() == 3 && !runs.empty()) {
      const auto finished = parseNumber(f[1]);
      if (!finished || (f[2] != "0" && f[2] != "1")) return std::nullopt;
      runs.back().finished = *finished;
      runs.back().stopped = f[2] == "1";
    } else {
      return std::nullopt;
    }
  }
  return runs;
}

// A record's first line: its own length, its payload's length and checksum.
struct Head {
  std::size_t size = 0;
  std::size_t length = 0;
  std::uint64_t sum = 0;
};

// The head at the start of BYTES; nullopt when there is none (or only part of one).
std::optional<Head> parseHead(std::string_view bytes) {
  if (!bytes.starts_with(kMagic)) return std::nullopt;
  const std::size_t end = bytes.find('\n');
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view head = bytes.substr(kMagic.size(), end - kMagic.size());
  const std::size_t space = head.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const auto length = parseNumber(head.substr(0, space));
  const std::string_view sum = head.substr(space + 1);
  std::uint64_t expected = 0;
  const auto [last, error] = std::from_chars(sum.data(), sum.data() + sum.size(), expected, 16);
  if (!length || *length < 0 || error != std::errc() || last != sum.data() + sum.size())
    return std::nullopt;
  return Head{end + 1, static_cast<std::size_t>(*length), expected};
}

// Where the whole records of FD end. Only the last can be one a killed writer left unfinished
// (each append checked those before it), so only its payload is read: an append does not read
// the whole journal again.
std::size_t wholeLength(int fd, int& error) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    error = errno;
    return 0;
  }
  const auto size = static_cast<std::size_t>(info.st_size);
  std::size_t at = 0;
  while (at < size) {
    char buffer[64];
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(at));
    if (n <= 0) break;
    const std::optional<Head> head = parseHead({buffer, static_cast<std::size_t>(n)});
    if (!head || head->length > size - at - head->size) break;
    const std::size_t next = at + head->size + head->length;
    if (next == size) {
      std::string payload(head->length, '\0');
      if (::pread(fd, payload.data(), payload.size(), static_cast<off_t>(at + head->size)) !=
              static_cast<ssize_t>(payload.size()) ||
          checksum(payload) != head->sum)
        break;
    }
    at = next;
  }
  return at;
}

// Opens JOURNAL for reading and writing, never through a symlink nor into anything but a regular
// file (a FIFO would hang the writer), and takes its lock. -1 with errno when refused.
int openLocked(const fs::path& journal, bool create) {
  const int fd = openRegularFile(journal, O_RDWR | (create ? O_CREAT : 0), 0600);
  if (fd < 0) return -1;
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// The whole of FD (from its start) into BYTES; 0 or errno.
int readAll(int fd, std::string& bytes) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return errno;
  if (static_cast<std::uint64_t>(info.st_size) > kMaxJournalBytes) return EFBIG;
  bytes.resize(static_cast<std::size_t>(info.st_size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n =
        ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);
  return 0;
}

}  // namespace

fs::path pendingJournalOf(const fs::path& file) { return file.string() + "-pending"; }

std::string encodePendingRecord(const std::vector<PendingRun>& runs) {
  std::string payload;
  for (const PendingRun& run : runs) {
    std::string line = "run";
    appendField(line, run.token);
    appendField(line, run.feature);
    appendField(line, run.source);
    appendField(line, std::to_string(run.started));
    if (!run.group.empty()) appendField(line, run.group);
    payload += line + '\n';
    for (const StoredValue& v : run.values) {
      line = "val";
      for (const std::string* text :
           {&v.lookup, &v.domain, &v.keyword, &v.shown, &v.reason, &v.address})
        appendField(line, *text);
      payload += line + '\n';
    }
    if (run.finished) {
      line = "end";
      appendField(line, std::to_string(*run.finished));
      appendField(line, run.stopped ? "1" : "0");
      payload += line + '\n';
    }
  }
  char head[64];
  std::snprintf(head, sizeof head, "%.*s%zu %016llx\n", static_cast<int>(kMagic.size()),
                kMagic.data(), payload.size(), static_cast<unsigned long long>(checksum(payload)));
  return head + payload;
}

std::vector<PendingRun> decodePendingRecords(std::string_view bytes, std::size_t& validLength) {
  std::vector<PendingRun> runs;
  validLength = 0;
  std::string_view rest = bytes;
  for (;;) {
    const std::optional<Head> head = parseHead(rest);
    if (!head || head->length > rest.size() - head->size) break;
    const std::string_view payload = rest.substr(head->size, head->length);
    if (checksum(payload) != head->sum) break;
    auto decoded = decodePayload(payload);
    if (!decoded) break;
    for (PendingRun& run : *decoded) runs.push_back(std::move(run));
    rest.remove_prefix(head->size + payload.size());
    validLength = bytes.size() - rest.size();
  }
  return runs;
}

int appendPending(const fs::path& journal, const std::vector<PendingRun>& runs) {
  const int fd = openLocked(journal, true);
  if (fd < 0) return errno;
  int error = 0;
  const std::size_t valid = wholeLength(fd, error);
  // What a killed writer left of its record goes; the new record starts where the whole ones end.
  if (error == 0 && ::ftruncate(fd, static_cast<off_t>(valid)) != 0) error = errno;
  if (error == 0 && ::lseek(fd, static_cast<off_t>(valid), SEEK_SET) < 0) error = errno;
  if (error == 0) error = writeWhole(fd, encodePendingRecord(runs));
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (error != 0) {
    // A refused write (a full disk) may have put part of the record in: it is taken out again.
    if (::ftruncate(fd, static_cast<off_t>(valid)) == 0) ::fsync(fd);
  } else if (valid == 0) {
    // The file may be new: its name is made as durable as its content.
    const fs::path folder = journal.has_parent_path() ? journal.parent_path() : fs::path(".");
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
  }
  if (::close(fd) != 0 && error == 0) error = errno;
  return error;
}

PendingJournal::PendingJournal(const fs::path& journal) {
  struct stat info {};
  if (::lstat(journal.c_str(), &info) != 0) {
    if (errno != ENOENT) m_error = errno;
    return;
  }
  if (S_ISREG(info.st_mode) && info.st_size == 0) return;
  m_fd = openLocked(journal, false);
  if (m_fd < 0) {
    m_error = errno;
    return;
  }
  std::string bytes;
  m_error = readAll(m_fd, bytes);
  std::size_t valid = 0;
  if (m_error == 0) m_runs = decodePendingRecords(bytes, valid);
  if (m_error == 0 && valid < bytes.size()) {
    m_unread = bytes.substr(valid);
    m_journal = journal;
  }
}

PendingJournal::~PendingJournal() {
  if (m_fd >= 0) ::close(m_fd);
}

int PendingJournal::clear() {
  if (m_fd < 0) return 0;
  // Bytes after the whole records are a record a killed writer left, or damage with whole records
  // behind it: they go aside (FILE-pending.unread-SECONDS) before the journal is emptied, so what
  // could not be read is never thrown away.
  if (!m_unread.empty()) {
    const std::string stem =
        m_journal.string() + ".unread-" + std::to_string(static_cast<long long>(::time(nullptr)));
    fs::path aside;
    int out = -1;
    for (int n = 0; out < 0 && n < 100; ++n) {
      aside = n == 0 ? fs::path(stem) : fs::path(stem + "-" + std::to_string(n));
      out = ::open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (out < 0 && errno != EEXIST) return errno;
    }
    if (out < 0) return EEXIST;
    int error = writeWhole(out, m_unread);
    if (error == 0 && ::fsync(out) != 0) error = errno;
    if (::close(out) != 0 && error == 0) error = errno;
    if (error != 0) {
      ::unlink(aside.c_str());
      return error;
    }
    m_unread.clear();
  }
  if (::ftruncate(m_fd, 0) != 0 || ::fsync(m_fd) != 0) return errno;
  m_runs.clear();
  return 0;
}

}  // namespace veltor
