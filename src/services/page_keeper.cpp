#include "services/page_keeper.h"

#include "platform/charset.h"
#include "platform/fnv1a.h"
#include "platform/http_client.h"
#include "platform/safe_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace veltor {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFirstLine = "veltor-kept-page 1\n";
constexpr std::string_view kExtension = ".page";

// A header value stays on its line.
std::string oneLine(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return out;
}

// The lookup's part of a file name is cut here (bytes): with the time, serial and process id
// before it and the extension after it, a name stays well within the file system's 255 bytes.
constexpr std::size_t kMaxLookupInName = 96;

// What tells apart two long lookup names that begin alike once cut.
std::uint64_t nameHash(std::string_view text) { return fnv1a64(text); }

// Names sort by age: the time to the microsecond, then the keeper's serial number; the process
// id keeps two programs (or two keepers) on one folder apart. The lookup's name follows, for a
// person looking into the folder; a long one is cut (whole UTF-8 characters) and a hash of the
// whole name put after it, so that no name is too long to write.
std::string fileStem(const KeptPage& page, std::uint64_t serial) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
  char number[64];
  std::snprintf(number, sizeof number, "%017lld-%06llu-%d-", static_cast<long long>(micros),
                static_cast<unsigned long long>(serial % 1000000), static_cast<int>(::getpid()));
  std::string stem = number;
  std::string_view lookup = page.lookup;
  const bool cut = lookup.size() > kMaxLookupInName;
  if (cut) {
    std::size_t end = kMaxLookupInName;
    while (end > 0 && (static_cast<unsigned char>(lookup[end]) & 0xC0) == 0x80) --end;
    lookup = lookup.substr(0, end);
  }
  for (const char c : lookup)
    stem.push_back((c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) ? '_' : c);
  if (cut) {
    char hash[24];
    std::snprintf(hash, sizeof hash, "~%016llx",
                  static_cast<unsigned long long>(nameHash(page.lookup)));
    stem += hash;
  }
  return stem;
}

// A header's text as the program reads it (narrow): the file holds UTF-8, and a page kept before
// held the narrow bytes themselves.
std::string headerText(std::string_view value) {
  const std::optional<std::u16string> wide = decodeToWide(value, "utf-8");
  return wide && wideToUtf8(*wide) == value ? utf8ToNarrow(value) : std::string(value);
}

bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

PageKeeper::PageKeeper(fs::path folder, std::size_t maxPages, std::uintmax_t maxBytes)
    : m_folder(std::move(folder)), m_maxPages(maxPages), m_maxBytes(maxBytes) {}

PageKeeper::~PageKeeper() {
  {
    std::lock_guard lock(m_mutex);
    m_stop = true;
  }
  m_wake.notify_all();
  if (m_writer.joinable()) m_writer.join();
}

bool PageKeeper::keep(KeptPage page) {
  {
    std::lock_guard lock(m_mutex);
    if (m_stop || m_queue.size() >= kMaxQueued) return false;
    m_queue.push_back(std::move(page));
    if (!m_writer.joinable()) m_writer = std::thread([this] { writerLoop(); });
  }
  m_wake.notify_one();
  return true;
}

void PageKeeper::flush() {
  std::unique_lock lock(m_mutex);
  m_idle.wait(lock, [this] { return m_queue.empty() && !m_writing; });
}

void PageKeeper::writerLoop() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
    if (m_queue.empty()) return;  // stopping with nothing left
    KeptPage page = std::move(m_queue.front());
    m_queue.pop_front();
    m_writing = true;
    const std::uint64_t serial = ++m_serial;
    lock.unlock();
    page.file = m_folder / (fileStem(page, serial) + std::string(kExtension));
    write(page);
    trim();
    lock.lock();
    m_writing = false;
    if (m_queue.empty()) m_idle.notify_all();
  }
}

std::string PageKeeper::format(const KeptPage& page) {
  std::string text(kFirstLine);
  text += "lookup: " + oneLine(page.lookup) + "\n";
  text += "outcome: " + oneLine(page.outcome) + "\n";
  text += "time: " + oneLine(page.time) + "\n";
  text += "method: " + oneLine(page.method) + "\n";
  text += "url: " + oneLine(HttpClient::wireUrl(page.url)) + "\n";
  text += "domain: " + oneLine(narrowToUtf8(page.domain)) + "\n";
  text += "keyword: " + oneLine(narrowToUtf8(page.keyword)) + "\n";
  text += "status: " + std::to_string(page.status) + "\n";
  text += "length: " + std::to_string(page.body.size()) + "\n\n";
  text += page.body;
  return text;
}

void PageKeeper::write(const KeptPage& page) {
  // Pages/ as a symlink would put the pages, and trim()'s removals, wherever it points.
  if (ensureDataSubfolder(m_folder) != 0) return;
  std::string temp = (m_folder / ".kept-XXXXXX").string();
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return;
  const bool written = writeAll(fd, format(page)) && ::fsync(fd) == 0;
  ::close(fd);
  if (!written || ::rename(temp.c_str(), page.file.c_str()) != 0) ::unlink(temp.c_str());
}

void PageKeeper::trim() {
  struct File {
    fs::path path;
    std::uintmax_t size;
  };
  std::vector<File> files;
  std::error_code ec;
  if (checkDataSubfolder(m_folder) != 0) return;
  for (const auto& item : fs::directory_iterator(m_folder, ec)) {
    if (item.path().extension() != kExtension) continue;
    files.push_back({item.path(), item.file_size(ec)});
  }
  // Names begin with the time and a serial number, so name order is age order.
  std::sort(files.begin(), files.end(),
            [](const File& a, const File& b) { return a.path.filename() < b.path.filename(); });
  std::uintmax_t total = 0;
  for (const File& f : files) total += f.size;
  std::size_t count = files.size();
  for (const File& f : files) {
    if (count <= m_maxPages && total <= m_maxBytes) break;
    if (fs::remove(f.path, ec)) {
      --count;
      total -= f.size;
    }
  }
}

std::vector<KeptPage> PageKeeper::read(const fs::path& folder) {
  std::vector<KeptPage> pages;
  std::error_code ec;
  std::vector<fs::path> files;
  for (const auto& item : fs::directory_iterator(folder, ec)) {
    if (item.path().extension() == kExtension) files.push_back(item.path());
  }
  std::sort(files.begin(), files.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    if (!text.starts_with(kFirstLine)) continue;
    const std::size_t headEnd = text.find("\n\n");
    if (headEnd == std::string::npos) continue;
    KeptPage page;
    page.file = file;
    std::size_t length = std::string::npos;
    std::istringstream head(text.substr(kFirstLine.size(), headEnd - kFirstLine.size()));
    for (std::string line; std::getline(head, line);) {
      const std::size_t colon = line.find(": ");
      if (colon == std::string::npos) continue;
      const std::string key = line.substr(0, colon);
      const std::string value = line.substr(colon + 2);
      if (key == "lookup")
        page.lookup = value;
      else if (key == "outcome")
        page.outcome = value;
      else if (key == "time")
        page.time = value;
      else if (key == "method")
        page.method = value;
      else if (key == "url")
        page.url = value;
      else if (key == "domain")
        page.domain = headerText(value);
      else if (key == "keyword")
        page.keyword = headerText(value);
      else if (key == "status")
        std::from_chars(value.data(), value.data() + value.size(), page.status);
      else if (key == "length")
        std::from_chars(value.data(), value.data() + value.size(), length);
    }
    page.body = text.substr(headEnd + 2);
    if (length != std::string::npos && length != page.body.size()) continue;  // cut short
    pages.push_back(std::move(page));
  }
  return pages;
}

}  // namespace veltor
