#include "sitequery/site_batch.h"

#include "sitequery/site_query.h"

#include <chrono>

namespace veltor {
namespace {

bool batchGoesOn(const RunState& state) {
  const std::string caption = state.get();
  return caption == site_caption::batch() || caption == site_caption::querying();
}

}  // namespace

SiteBatch::SiteBatch(SiteQuery& query)
    : m_query(query), m_cache(query.dataDir() / kSiteCacheFileName) {}

void SiteBatch::setInterval(int milliseconds) { m_interval.store(milliseconds < 0 ? 0 : milliseconds); }

bool SiteBatch::start(std::vector<std::string> domains) {
  if (domains.empty()) return false;
  if (!m_query.state().compareAndSet(site_caption::idle(), site_caption::batch())) return false;
  {
    std::lock_guard lock(m_mutex);
    m_running = true;
    m_batchIndex = 0;
    m_queryIndex = 0;
    m_domains = std::move(domains);
    m_resultDomains.clear();
    m_query.currentDomain().set(m_domains.front());
  }
  {
    // A refused write is not reported: the browser then shows nothing for the batch.
    std::lock_guard cacheLock(m_cacheWriteLock);
    m_cache.reset(SiteQuery::dateTimeText(SiteQuery::localNow()));
  }
  notify();
  m_query.StartSiteWorkers();
  return true;
}

bool SiteBatch::requestStop() {
  {
    std::lock_guard lock(m_mutex);
    if (!m_running) return false;
  }
  if (!m_query.state().compareAndSet(site_caption::batch(), site_caption::stopping())) return false;
  m_query.wakePause();
  return true;
}

bool SiteBatch::running() const {
  std::lock_guard lock(m_mutex);
  return m_running;
}

int SiteBatch::batchIndex() const {
  std::lock_guard lock(m_mutex);
  return m_batchIndex;
}

int SiteBatch::queryIndex() const {
  std::lock_guard lock(m_mutex);
  return m_queryIndex;
}

std::vector<std::string> SiteBatch::domains() const {
  std::lock_guard lock(m_mutex);
  return m_domains;
}

std::vector<std::string> SiteBatch::resultDomains() const {
  std::lock_guard lock(m_mutex);
  return m_resultDomains;
}

void SiteBatch::setDomainFinished(std::function<void(const BatchDomainDone&)> callback) {
  std::lock_guard lock(m_mutex);
  m_domainFinished = std::move(callback);
}

void SiteBatch::setNotifier(std::function<void()> notifier) {
  std::lock_guard lock(m_mutex);
  m_notifier = std::move(notifier);
}

void SiteBatch::notify() {
  std::function<void()> notifier;
  {
    std::lock_guard lock(m_mutex);
    notifier = m_notifier;
  }
  if (notifier) notifier();
}

bool SiteBatch::onDomainDone() {
  std::unique_lock lock(m_mutex);
  if (!m_running) return false;
  if (m_batchIndex >= static_cast<int>(m_domains.size())) {
    finish(lock);
    return false;
  }

  BatchDomainDone done;
  done.index = m_batchIndex;
  done.domain = m_domains[static_cast<std::size_t>(m_batchIndex)];
  done.record = cacheRecord(m_query.values());
  {
    std::lock_guard cacheLock(m_cacheWriteLock);
    m_cache.write(done.domain, done.record);  // a refused write is not reported
  }
  ++m_batchIndex;
  if (auto callback = m_domainFinished) {
    lock.unlock();
    callback(done);
    lock.lock();
  }

  if (!batchGoesOn(m_query.state()) || m_batchIndex >= static_cast<int>(m_domains.size())) {
    finish(lock);
    return false;
  }

  lock.unlock();
  const bool paused = m_query.pause(std::chrono::milliseconds(m_interval.load()),
                                    [this] { return !batchGoesOn(m_query.state()); });
  lock.lock();
  // Shutdown: the run ends here and SiteWorkerDone restores the idle state.
  if (!paused) {
    m_running = false;
    return false;
  }
  // A stop asked for during the pause: no further domain is started.
  if (!batchGoesOn(m_query.state())) {
    finish(lock);
    return false;
  }
  m_queryIndex = m_batchIndex;
  m_query.currentDomain().set(m_domains[static_cast<std::size_t>(m_queryIndex)]);
  lock.unlock();
  notify();
  m_query.StartSiteWorkers();
  return true;
}

void SiteBatch::finish(std::unique_lock<std::mutex>& lock) {
  m_running = false;
  lock.unlock();
  std::vector<std::string> cached = m_cache.domains();
  lock.lock();
  m_resultDomains = std::move(cached);
  lock.unlock();
  notify();
  lock.lock();
}

bool SiteBatch::showCached(std::string_view domain) {
  const std::string value = m_cache.read(domain);
  if (value.empty()) return false;
  applyCacheRecord(m_query.values(), value);
  return true;
}

}  // namespace veltor
