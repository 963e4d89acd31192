#pragma once

// Kept pages: each reply that gave a changed page or a verification page is written to Pages/ of
// the program folder (request, time, raw body), so that after a marker is mended the pages that
// failed can be read again ("veltor-cli services reparse") without asking the service again.
//
// A worker only queues the page; one writer thread (started on the first page) writes each file
// atomically (a temporary in the folder, fsync, rename) and then removes the oldest files beyond
// the newest 200 pages or 50 MB. When the queue is full the page is dropped, never waited for.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace veltor {

struct KeptPage {
  std::string lookup;
  std::string outcome;  // "changed" or "verification"
  std::string time;     // local "YYYY-MM-DD HH:MM:SS"
  std::string method;
  std::string url;      // as built (narrow); the file holds it as sent (percent-encoded)
  std::string domain;   // narrow; the file holds it in UTF-8
  std::string keyword;  // narrow; the file holds it in UTF-8
  long status = 0;
  std::string body;            // raw bytes as received
  std::filesystem::path file;  // read(): where it is kept
};

class PageKeeper final {
 public:
  static constexpr std::size_t kMaxPages = 200;
  static constexpr std::uintmax_t kMaxBytes = 50ull * 1024 * 1024;
  static constexpr std::size_t kMaxQueued = 16;

  explicit PageKeeper(std::filesystem::path folder, std::size_t maxPages = kMaxPages,
                      std::uintmax_t maxBytes = kMaxBytes);
  // Writes what is queued, then ends the writer.
  ~PageKeeper();
  PageKeeper(const PageKeeper&) = delete;
  PageKeeper& operator=(const PageKeeper&) = delete;

  const std::filesystem::path& folder() const { return m_folder; }
  // Queues PAGE for writing; returns at once (false when the queue was full and it was dropped).
  bool keep(KeptPage page);
  // Waits until every page queued so far is written (or dropped).
  void flush();

  // The pages kept in FOLDER, oldest first; files that are not kept pages are passed over.
  static std::vector<KeptPage> read(const std::filesystem::path& folder);
  // The file text of PAGE (exposed for tests).
  static std::string format(const KeptPage& page);

 private:
  void writerLoop();
  void write(const KeptPage& page);
  void trim();

  const std::filesystem::path m_folder;
  const std::size_t m_maxPages;
  const std::uintmax_t m_maxBytes;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_idle;
  std::deque<KeptPage> m_queue;
  bool m_writing = false;
  bool m_stop = false;
  std::uint64_t m_serial = 0;
  std::thread m_writer;  // started on the first page
};

}  // namespace veltor
