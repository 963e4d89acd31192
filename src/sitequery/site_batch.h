#pragma once

// The batch of the site query: the domains of the list one after another, each with the eight
// workers, with BatchInterval between two domains. Nothing waits for the whole batch: the last
// worker of a domain caches its result in SLCache.dat, pauses on its own thread and starts the
// workers of the next domain itself. With no pause the next domain starts at once and the
// durable file write overlaps its requests; results still reach the file in the order the
// domains finished, all of them before the batch ends. A stop request cuts the requests of the
// domain under query at once, and that domain is not cached; a stop during the pause ends the
// batch without starting another domain. Plain C++.

#include "core/run_control.h"
#include "core/write_pacer.h"
#include "sitequery/batch_cache.h"

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace veltor {

class SiteQuery;

// One History.dat record: the section (lower-cased domain), the day key and the 16 fields.
struct HistorySave {
  std::string section;
  std::string day;
  std::string value;
};

struct BatchDomainDone {
  int index = 0;                       // position of the domain in the batch's list
  std::string domain;                  // as the list spells it (the cache key)
  std::string record;                  // the 22-field cache value
  std::vector<std::string> reasons;    // per field of the record, why it is absent (or empty)
  std::optional<HistorySave> history;  // when isslSave is checked
};

class SiteBatch final {
 public:
  explicit SiteBatch(SiteQuery& query);
  // Writes what a batch cut short by the close still had waiting.
  ~SiteBatch();
  SiteBatch(const SiteBatch&) = delete;
  SiteBatch& operator=(const SiteBatch&) = delete;

  // BatchInterval, milliseconds; a negative value counts as 0.
  void setInterval(int milliseconds);
  int interval() const { return m_interval.load(); }

  SiteCache& cache() { return m_cache; }

  // The batch start: when the query is idle and DOMAINS is not empty, the caption becomes
  // "停 止", SLCache.dat starts afresh with CacheTime, CurrentDomain is the first domain unchanged
  // and its workers start. Refused (and nothing done) otherwise; an entry that cannot be a host
  // name is left out, the first one told by a tip.
  StartResult start(std::vector<std::string> domains);
  // The stop button while a batch runs: "停 止" becomes "停止中". False when no batch runs.
  bool requestStop();

  // Takes the query's run when it is idle, for a batch (BATCH) or a single query: the kind of a
  // run is fixed as it is taken, so that running() never reads an earlier run's. False when a
  // run is going.
  bool takeRun(bool batch);
  // The run going is a batch: from its start until the query's run state is idle again.
  bool running() const;
  // BatchIndex: domains finished so far, which is the index of the domain under query.
  int batchIndex() const;
  // The entry of the list whose workers run or ran last (it moves on after the pause).
  int queryIndex() const;
  // The list the running (or last) batch goes over.
  std::vector<std::string> domains() const;
  // After the batch: the cached domains in file order (the browser's list).
  std::vector<std::string> resultDomains() const;

  // The last write the file system refused during the running or last batch (the user was told
  // by a tip); nullopt when every write went through.
  std::optional<WriteRefused> lastWriteRefused() const;
  // The domains whose results SLCache.dat lacks after the batch's end because their write was
  // refused each time it was tried (at the next write and at the end).
  std::vector<std::string> unsavedDomains() const;

  // SLCache.dat and History.dat are rewritten at most once per PERIOD while a batch goes on, and
  // once at its end (a stop included); one second unless set. The period stretches with the
  // cost of a write and the length of the batch (core/write_pacer.h); zero writes every result
  // as it comes.
  void setWritePeriod(std::chrono::milliseconds period);

  // Called after each domain has been cached: on the worker's thread, or on the thread that
  // writes the results a paced write held back.
  void setDomainFinished(std::function<void(const BatchDomainDone&)> callback);
  // Called on the changing thread when the domain under query changes and when the batch ends
  // (before the run state turns idle). Set it before a batch starts.
  void setNotifier(std::function<void()> notifier);

  // The batch path of SiteWorkerDone, run by the last worker of a domain; HISTORY is its record
  // for History.dat when isslSave is checked, written before the cached result. CUT: a stop cut
  // the domain's requests, so it is not cached and the batch ends. True when it went on with the
  // next domain; false when no batch runs or it just ended.
  bool onDomainDone(std::optional<HistorySave> history = std::nullopt, bool cut = false);

  // Shows the cached result of DOMAIN in the labels (ShowCachedResult without the selection).
  // False, with the labels untouched, when the cache holds nothing for it.
  bool showCached(std::string_view domain);

 private:
  void finish(std::unique_lock<std::mutex>& lock);
  void notify();
  // Queues the result of a finished domain for SLCache.dat; queued in the order the domains
  // finished.
  void enqueue(BatchDomainDone done);
  // Writes what is queued, unless another thread is writing already or the last write is less
  // than a period ago; results that finish during a write wait for the next period. With WAIT,
  // writes at once and returns only once everything queued so far is in the file.
  void writeQueued(bool wait);
  // Everything queued, then the results refused before, tried once more (the batch's end).
  void writeAtEnd();
  // RECORDS after those refused before, in one write; what is refused is kept for the next.
  WriteResult writeCacheRecords(std::vector<std::pair<std::string, std::string>> records);
  void cacheRefused(const WriteRefused& refused);

  SiteQuery& m_query;
  SiteCache m_cache;
  std::atomic<int> m_interval{200};
  // Guards the write of results to SLCache.dat. Results that finish while a write is going are
  // written together by the next write, so a batch never waits on one file sync per domain.
  std::mutex m_cacheWriteLock;
  // Results whose write was refused, tried again with the next write (under m_cacheWriteLock).
  std::vector<std::pair<std::string, std::string>> m_unsaved;
  std::mutex m_queueMutex;
  std::condition_variable m_queueDone;
  std::vector<BatchDomainDone> m_queue;
  bool m_writing = false;

  mutable std::mutex m_mutex;
  // The run taken last was a batch's (see takeRun).
  bool m_batchRun = false;
  int m_batchIndex = 0;
  int m_queryIndex = 0;
  std::vector<std::string> m_domains;
  std::vector<std::string> m_resultDomains;
  std::optional<WriteRefused> m_refused;
  std::vector<std::string> m_unsavedDomains;
  std::function<void(const BatchDomainDone&)> m_domainFinished;
  std::function<void()> m_notifier;

  // Last member: its thread ends before the rest of the batch goes.
  WritePacer m_pacer{std::chrono::seconds(1), [this] { writeQueued(false); }};
};

}  // namespace veltor
