#include "sitequery/site_batch.h"

#include "core/domain_check.h"
#include "core/ui_bridge.h"
#include "platform/charset.h"

#include "sitequery/site_query.h"

#include <algorithm>
#include <chrono>

namespace veltor {
namespace {

bool batchGoesOn(const SharedRunState& state) { return state.is(RunState::Running); }

}  // namespace

SiteBatch::SiteBatch(SiteQuery& query)
    : m_query(query), m_cache(query.dataDir() / kSiteCacheFileName) {}

SiteBatch::~SiteBatch() {
  m_pacer.stop();
  writeAtEnd();
}

void SiteBatch::setWritePeriod(std::chrono::milliseconds period) { m_pacer.setPeriod(period); }

void SiteBatch::setInterval(int milliseconds) {
  m_interval.store(milliseconds < 0 ? 0 : milliseconds);
}

StartResult SiteBatch::start(std::vector<std::string> domains) {
  // An entry that cannot be a host name is neither queried nor cached; the user is told of the
  // first one.
  std::string firstFault;
  std::erase_if(domains, [&](const std::string& domain) {
    const std::string fault = DomainFault(normaliseDomain(domain));
    if (!fault.empty() && firstFault.empty()) firstFault = fault;
    return !fault.empty();
  });
  if (!firstFault.empty()) m_query.ui().showTip(firstFault);
  if (domains.empty() || !takeRun(true)) return StartResult::refused();
  {
    std::lock_guard lock(m_mutex);
    m_batchIndex = 0;
    m_queryIndex = 0;
    m_domains = std::move(domains);
    m_resultDomains.clear();
    m_refused.reset();
    m_unsavedDomains.clear();
    m_query.currentDomain().set(m_domains.front());
  }
  m_pacer.begin();
  WriteResult reset;
  {
    std::lock_guard cacheLock(m_cacheWriteLock);
    m_unsaved.clear();
    reset = m_cache.reset(SiteQuery::dateTimeText(SiteQuery::localNow()));
  }
  // The batch still runs: its results show in the labels, only the browser will lack them.
  if (reset) cacheRefused(*reset);
  m_query.progress().begin(static_cast<int>(SiteBatch::domains().size()),
                           SiteBatch::domains().front());
  notify();
  m_query.recorder().begin("site");
  m_query.StartSiteWorkers();
  return StartResult::started();
}

bool SiteBatch::takeRun(bool batch) {
  // The state's notifier only schedules the panel's drain, so it may be told under the lock.
  std::lock_guard lock(m_mutex);
  if (!m_query.state().compareAndSet(RunState::Idle, RunState::Running)) return false;
  m_batchRun = batch;
  return true;
}

bool SiteBatch::requestStop() {
  if (!running()) return false;
  if (!m_query.state().compareAndSet(RunState::Running, RunState::Stopping)) return false;
  m_query.cutRequests();
  return true;
}

bool SiteBatch::running() const {
  std::lock_guard lock(m_mutex);
  return m_batchRun && !m_query.state().is(RunState::Idle);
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

bool SiteBatch::onDomainDone(std::optional<HistorySave> history, bool cut) {
  std::unique_lock lock(m_mutex);
  if (!m_batchRun) return false;
  if (cut || m_batchIndex >= static_cast<int>(m_domains.size())) {
    finish(lock);
    return false;
  }

  BatchDomainDone done;
  done.index = m_batchIndex;
  done.domain = m_domains[static_cast<std::size_t>(m_batchIndex)];
  done.record = cacheRecord(m_query.values());
  for (const std::string& label : cacheFieldLabels())
    done.reasons.push_back(m_query.values().reason(label));
  done.history = std::move(history);
  ++m_batchIndex;
  m_query.progress().step(m_batchIndex < static_cast<int>(m_domains.size())
                              ? m_domains[static_cast<std::size_t>(m_batchIndex)]
                              : std::string());
  // Queued before the next domain can start, so the queue is in finishing order.
  enqueue(std::move(done));

  if (!batchGoesOn(m_query.state()) || m_batchIndex >= static_cast<int>(m_domains.size())) {
    finish(lock);
    return false;
  }

  lock.unlock();
  const int interval = m_interval.load();
  // With a pause the result is cached first; without one the next domain starts at once and
  // the durable write overlaps its requests.
  if (interval > 0) writeQueued(false);
  const bool paused = m_query.pause(std::chrono::milliseconds(interval),
                                    [this] { return !batchGoesOn(m_query.state()); });
  // Shutdown: the run ends here and SiteWorkerDone restores the idle state.
  if (!paused) {
    writeAtEnd();
    m_query.progress().end();
    return false;
  }
  lock.lock();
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
  writeQueued(false);
  return true;
}

void SiteBatch::enqueue(BatchDomainDone done) {
  std::lock_guard lock(m_queueMutex);
  m_queue.push_back(std::move(done));
}

void SiteBatch::writeQueued(bool wait) {
  std::function<void(const BatchDomainDone&)> callback;
  {
    std::lock_guard lock(m_mutex);
    callback = m_domainFinished;
  }
  std::unique_lock lock(m_queueMutex);
  if (wait) {
    // What the writer going on now leaves queued is written here.
    m_queueDone.wait(lock, [this] { return !m_writing; });
  } else if (m_writing) {
    return;
  }
  if (m_queue.empty()) return;
  // Within the period of the last write the results wait for the pacer (or the batch's end).
  if (!wait && !m_pacer.due()) return;
  m_writing = true;
  while (!m_queue.empty()) {
    m_pacer.started();
    std::vector<BatchDomainDone> results;
    results.swap(m_queue);
    lock.unlock();
    std::vector<HistorySave> history;
    std::vector<std::pair<std::string, std::string>> records;
    records.reserve(results.size());
    for (const auto& done : results) {
      if (done.history) history.push_back(*done.history);
      records.emplace_back(done.domain, done.record);
    }
    if (!m_query.saveHistoryRecords(history)) {
      std::lock_guard refusedLock(m_mutex);
      m_refused = WriteRefused{m_query.dataDir() / "History.dat"};
    }
    if (const WriteResult refused = writeCacheRecords(std::move(records))) cacheRefused(*refused);
    if (callback)
      for (const auto& done : results) callback(done);
    m_pacer.finished();
    lock.lock();
    // Results that finished during this write wait for the next period too, unless everything
    // is to be written now.
    if (!wait && !m_queue.empty() && !m_pacer.due()) break;
  }
  m_writing = false;
  lock.unlock();
  m_queueDone.notify_all();
}

void SiteBatch::finish(std::unique_lock<std::mutex>& lock) {
  lock.unlock();
  writeAtEnd();
  m_query.progress().end();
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

WriteResult SiteBatch::writeCacheRecords(std::vector<std::pair<std::string, std::string>> records) {
  std::lock_guard cacheLock(m_cacheWriteLock);
  // The refused results go first, so a domain's newer result still wins.
  records.insert(records.begin(), std::make_move_iterator(m_unsaved.begin()),
                 std::make_move_iterator(m_unsaved.end()));
  m_unsaved.clear();
  if (records.empty()) return std::nullopt;
  WriteResult refused = m_cache.write(records);
  if (refused) m_unsaved = std::move(records);
  return refused;
}

void SiteBatch::writeAtEnd() {
  writeQueued(true);
  const WriteResult refused = writeCacheRecords({});
  if (!refused) return;
  std::vector<std::string> domains;
  {
    std::lock_guard cacheLock(m_cacheWriteLock);
    for (const auto& [domain, record] : m_unsaved) {
      if (std::find(domains.begin(), domains.end(), domain) == domains.end())
        domains.push_back(domain);
    }
  }
  std::string names;
  for (const std::string& domain : domains) names += (names.empty() ? "" : " ") + domain;
  {
    std::lock_guard lock(m_mutex);
    m_refused = refused;
    m_unsavedDomains = domains;
  }
  m_query.ui().showTip(utf8ToNarrow(refused->message()) + gbk("，未保存的域名：") + names);
}

void SiteBatch::cacheRefused(const WriteRefused& refused) {
  {
    std::lock_guard lock(m_mutex);
    m_refused = refused;
  }
  m_query.ui().showTip(utf8ToNarrow(refused.message()));
}

std::optional<WriteRefused> SiteBatch::lastWriteRefused() const {
  std::lock_guard lock(m_mutex);
  return m_refused;
}

std::vector<std::string> SiteBatch::unsavedDomains() const {
  std::lock_guard lock(m_mutex);
  return m_unsavedDomains;
}

}  // namespace veltor
