#pragma once

// The batch of the site query: the domains of the list one after another, each with the eight
// workers, with BatchInterval between two domains. Nothing waits for the whole batch: the last
// worker of a domain caches its result in SLCache.dat, pauses on its own thread and starts the
// workers of the next domain itself. A stop request lets the domain under query finish and be
// cached; a stop during the pause ends the batch without starting another domain. Plain C++.

#include "sitequery/batch_cache.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace veltor {

class SiteQuery;

struct BatchDomainDone {
  int index = 0;           // position of the domain in the batch's list
  std::string domain;      // as the list spells it (the cache key)
  std::string record;      // the 22-field cache value
};

class SiteBatch final {
 public:
  explicit SiteBatch(SiteQuery& query);
  SiteBatch(const SiteBatch&) = delete;
  SiteBatch& operator=(const SiteBatch&) = delete;

  // BatchInterval, milliseconds; a negative value counts as 0.
  void setInterval(int milliseconds);
  int interval() const { return m_interval.load(); }

  SiteCache& cache() { return m_cache; }

  // The batch start: when the query is idle and DOMAINS is not empty, the caption becomes
  // "停 止", SLCache.dat starts afresh with CacheTime, CurrentDomain is the first domain unchanged
  // and its workers start. False (and nothing done) otherwise.
  bool start(std::vector<std::string> domains);
  // The stop button while a batch runs: "停 止" becomes "停止中". False when no batch runs.
  bool requestStop();

  bool running() const;
  // BatchIndex: domains finished so far, which is the index of the domain under query.
  int batchIndex() const;
  // The entry of the list whose workers run or ran last (it moves on after the pause).
  int queryIndex() const;
  // The list the running (or last) batch goes over.
  std::vector<std::string> domains() const;
  // After the batch: the cached domains in file order (the browser's list).
  std::vector<std::string> resultDomains() const;

  // Called on the worker's thread after each domain has been cached.
  void setDomainFinished(std::function<void(const BatchDomainDone&)> callback);
  // Called on the changing thread when the domain under query changes and when the batch ends
  // (before the run state turns idle). Set it before a batch starts.
  void setNotifier(std::function<void()> notifier);

  // The batch path of SiteWorkerDone, run by the last worker of a domain after the history
  // save. True when it went on with the next domain; false when no batch runs or it just ended.
  bool onDomainDone();

  // Shows the cached result of DOMAIN in the labels (ShowCachedResult without the selection).
  // False, with the labels untouched, when the cache holds nothing for it.
  bool showCached(std::string_view domain);

 private:
  void finish(std::unique_lock<std::mutex>& lock);
  void notify();

  SiteQuery& m_query;
  SiteCache m_cache;
  std::atomic<int> m_interval{200};
  // Guards the write of one result to SLCache.dat.
  std::mutex m_cacheWriteLock;

  mutable std::mutex m_mutex;
  bool m_running = false;
  int m_batchIndex = 0;
  int m_queryIndex = 0;
  std::vector<std::string> m_domains;
  std::vector<std::string> m_resultDomains;
  std::function<void(const BatchDomainDone&)> m_domainFinished;
  std::function<void()> m_notifier;
};

}  // namespace veltor
