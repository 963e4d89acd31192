/*
 * Writes files in a folder so that a crash or a planted link cannot leave a half-written or
 * misdirected file. Appends go through appendWhole. It takes an exclusive flock on the folder's
 * journal, records the target's size there, writes and syncs, then removes the journal, so a later
 * appender or restoreInterruptedAppends cuts off what a killed writer left. Whole-file replacement
 * runs createTemporaryBeside, then writeWhole, then replaceWithTemporary. Opens add O_NOFOLLOW,
 * and failures come back as errno values that writeRefusalReason turns into text for the user.
 */
#include "platform/safe_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace veltor {

namespace fs = std::filesystem;

namespace {

// Longest name a Linux file system takes, in bytes.
constexpr std::size_t kMaxNameBytes = 255;
// Sits between the target's name and the random characters; isTemporaryOf expects exactly
// kRandomChars characters from kNameChars after it.
constexpr std::string_view kTemporaryMark = ".tmp-";
constexpr std::size_t kRandomChars = 6;
constexpr std::string_view kNameChars =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// True only for exactly prefix plus six characters from kNameChars: with prefix "a.txt.tmp-",
// "a.txt.tmp-Q7x9Zk" matches, "a.txt.tmp-Q7x9Z" and "a.txt.tmp-Q7x9Z!" do not.
bool isTemporaryOf(std::string_view entry, std::string_view prefix) {
  if (entry.size() != prefix.size() + kRandomChars || !entry.starts_with(prefix)) return false;
  return entry.substr(prefix.size()).find_first_not_of(kNameChars) == std::string_view::npos;
}

// The journal of the appends in a folder: "SIZE NAME" of the one under way, removed once it is
// whole. Held locked by the writer while it appends.
constexpr std::string_view kAppendJournal = ".append-journal";

// Holds an exclusive flock on a folder's journal for as long as it lives; fd() is -1 when opening
// or locking failed.
class JournalLock {
 public:
  // Waits for the folder's journal, made anew when an earlier holder removed it meanwhile.
  explicit JournalLock(const fs::path& folder) : m_path(folder / kAppendJournal) {
    // A finishing holder unlinks the journal while still locked, so a waiter may win the lock on
    // an inode no longer named; the loop retries until the locked file is the one at the path.
    for (;;) {
      m_fd = openLockFile(m_path);
      if (m_fd < 0) return;
      // flock blocks until the holder finishes; a signal gives EINTR and the wait starts again,
      // any other error gives up.
      while (::flock(m_fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
          close();
          return;
        }
      }
      // Same device and inode means the lock is on the file the name now names; lstat, so a
      // symlink put at the name never matches.
      struct stat held {
      }, named{};
      if (::fstat(m_fd, &held) == 0 && ::lstat(m_path.c_str(), &named) == 0 &&
          held.st_dev == named.st_dev && held.st_ino == named.st_ino)
        return;
      close();
    }
  }
  ~JournalLock() { close(); }
  JournalLock(const JournalLock&) = delete;
  JournalLock& operator=(const JournalLock&) = delete;

  int fd() const { return m_fd; }

  // Cuts the file a killed writer was appending to back to its size before.
  void restore(const fs::path& folder) const {
    char text[512];
    const ssize_t n = ::pread(m_fd, text, sizeof text, 0);
    // An empty journal, as after a fresh create, gives n of 0 and nothing is restored.
    if (n <= 0) return;
    const std::string_view entry(text, static_cast<std::size_t>(n));
    const std::size_t space = entry.find(' ');
    if (space == 0 || space == std::string_view::npos || !entry.ends_with('\n')) return;
    // Takes the text between the space and the final newline: for "1024 log.txt\n" the space is at
    // 4 and the name is "log.txt".
    const std::string name(entry.substr(space + 1, entry.size() - space - 2));
    // Only a plain name inside this folder is accepted, so a damaged entry cannot aim the
    // truncation at another folder.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return;
    off_t size = 0;
    for (const char c : entry.substr(0, space)) {
      // Digits only; stopping once size passes 2^50 keeps size * 10 + digit within off_t.
      if (c < '0' || c > '9' || size > (off_t{1} << 50)) return;
      size = size * 10 + (c - '0');
    }
    const int target = ::open((folder / name).c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (target < 0) return;
    struct stat now {};
    // Only a regular file that grew past the recorded size is cut; one at or below it is left
    // alone.
    if (::fstat(target, &now) == 0 && S_ISREG(now.st_mode) && now.st_size > size &&
        ::ftruncate(target, size) == 0)
      ::fsync(target);
    ::close(target);
  }

  // Ends the journal's use: removed while still held, so a waiter opens a new one.
  void finish() {
    ::unlink(m_path.c_str());
    close();
  }

 private:
  // Sets m_fd to -1 so the destructor after finish() closes nothing twice.
  void close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }

  fs::path m_path;
  int m_fd = -1;
};

}  // namespace

fs::path appendJournal(const fs::path& folder) { return folder / kAppendJournal; }

int appendWhole(const fs::path& file, std::string_view bytes, fs::path* refused) {
  // A bare file name has no parent path, so its folder is the current one.
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  if (refused) *refused = file;
  JournalLock journal(folder);
  if (journal.fd() < 0) {
    const int error = errno;
    if (refused) *refused = appendJournal(folder);
    return error;
  }
  // Repairs a killed writer's append before the entry is overwritten with this append's size.
  journal.restore(folder);
  // A symlink planted at the name would have the append land in whatever it points to; a pipe
  // would hold the writer.
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    journal.finish();
    return error;
  }
  struct stat before {};
  int error = ::fstat(fd, &before) != 0 ? errno : 0;
  if (error == 0 && !S_ISREG(before.st_mode)) {
    ::close(fd);
    journal.finish();
    return EINVAL;
  }
  // The entry, such as "1024 log.txt\n", is written and synced before any byte is appended, so a
  // writer killed mid-append always leaves the size to cut back to.
  if (error == 0) {
    const std::string entry =
        std::to_string(before.st_size) + " " + file.filename().string() + "\n";
    if (::ftruncate(journal.fd(), 0) != 0) error = errno;
    if (error == 0) error = writeWhole(journal.fd(), entry);
    if (error == 0 && ::fsync(journal.fd()) != 0) error = errno;
  }
  if (error == 0) error = writeWhole(fd, bytes);
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  // What a refused write (a full disk) took of it is cut off again.
  if (error != 0 && ::ftruncate(fd, before.st_size) == 0) ::fsync(fd);
  // A failed close counts only when nothing failed before, so the first error is the one returned.
  if (::close(fd) != 0 && error == 0) error = errno;
  // The journal goes only after the data is synced; a crash before this leaves it for the next
  // restore.
  journal.finish();
  return error;
}

void restoreInterruptedAppends(const fs::path& folder) {
  std::error_code ec;
  // Checking first keeps openLockFile from creating a journal in a folder that never had one;
  // otherwise the lock waits for a live appender.
  if (!fs::exists(folder / kAppendJournal, ec)) return;
  JournalLock journal(folder);
  if (journal.fd() < 0) return;
  journal.restore(folder);
  journal.finish();
}

std::string writeRefusalReason(int error) {
  // Each listed errno gets a fixed UTF-8 phrase; any other is given as its number and strerror's
  // text.
  switch (error) {
    case ENOSPC:
    case EDQUOT:
      return "磁盘空间不足";
    case EACCES:
    case EPERM:
      return "没有写入权限";
    case EROFS:
      return "文件系统只读";
    case ENOENT:
    case ENOTDIR:
      return "文件夹不存在";
    case EISDIR:
      return "路径是一个文件夹";
    case ELOOP:
      return "文件名是一个符号链接";
    case ENAMETOOLONG:
      return "文件名过长";
    case EFBIG:
      return "文件过大";
    case EIO:
      return "磁盘读写错误";
    case EMFILE:
    case ENFILE:
      return "打开的文件过多";
    default:
      return "系统错误 " + std::to_string(error) + " (" + std::strerror(error) + ")";
  }
}

std::string writeRefusalMessage(const fs::path& path, int error) {
  std::string text = "Unable to write to " + path.string();
  // With error 0 only the prefix is returned: "Unable to write to /data/a.txt".
  if (error != 0) text += ": " + writeRefusalReason(error);
  return text;
}

std::string temporaryPrefix(const fs::path& target) {
  std::string name = target.filename().string();
  // room is 255 - 5 - 6 = 244 bytes; a longer name is cut at byte 244, backing up past UTF-8
  // continuation bytes (10xxxxxx) so no character is split.
  const std::size_t room = kMaxNameBytes - kTemporaryMark.size() - kRandomChars;
  if (name.size() > room) {
    std::size_t end = room;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
    name.resize(end);
  }
  return name + std::string(kTemporaryMark);
}

int createTemporaryBeside(const fs::path& target, fs::path& name) {
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  const std::string prefix = temporaryPrefix(target);
  // One generator per thread, seeded once from random_device, so concurrent callers share no
  // state.
  thread_local std::mt19937_64 random{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, kNameChars.size() - 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = prefix;
    for (std::size_t i = 0; i < kRandomChars; ++i) candidate += kNameChars[pick(random)];
    name = folder / candidate;
    // O_EXCL never follows a symlink at the name and never opens a file someone else made.
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Each EEXIST tries a new name; any other open error returns -1 at once with open's errno and
    // NAME holding the refused path.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  // After 100 collisions in a row the caller sees EEXIST.
  errno = EEXIST;
  return -1;
}

void removeStaleTemporaries(const fs::path& target) {
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  const std::string prefix = temporaryPrefix(target);
  std::error_code ec;
  // A folder that cannot be listed, or an error mid-listing, ends the scan silently; failed
  // unlinks are ignored.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (isTemporaryOf(it->path().filename().string(), prefix)) ::unlink(it->path().c_str());
  }
}

int openRegularFile(const fs::path& path, int flags, mode_t mode) {
  // O_NONBLOCK lets opening a FIFO return at once instead of waiting for a writer, so the type
  // check gets to run.
  const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) return fd;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    // When fstat itself fails info stays zeroed, which is not a directory, so the error is EINVAL.
    const int error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

int openLockFile(const fs::path& path) { return openRegularFile(path, O_RDWR | O_CREAT, 0666); }

int checkDataSubfolder(const fs::path& folder) {
  struct stat info {};
  // lstat, not stat, so a symlink to a folder is seen as the link and refused.
  if (::lstat(folder.c_str(), &info) != 0) return errno;
  if (S_ISLNK(info.st_mode)) return ELOOP;
  return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

int ensureDataSubfolder(const fs::path& folder) {
  // An existing entry of any kind passes through EEXIST to the check, which refuses a file or a
  // symlink.
  if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) return errno;
  return checkDataSubfolder(folder);
}

int writeWhole(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // A short write advances past the bytes taken and writes the rest; EINTR retries, another
    // error returns with what was written left in place.
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

int replaceWithTemporary(int fd, const fs::path& temporary, const fs::path& target) {
  int error = 0;
  // fsync first so the contents are on disk before the temporary takes the target's name; the
  // first failure of fsync, close or rename is returned.
  if (::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    return error;
  }
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  // Syncing the folder makes the rename durable; a failure here is not reported, since the
  // replacement has already happened.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return 0;
}

}  // namespace veltor
