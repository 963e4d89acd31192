/*
 * Runs the site query for one domain on eight worker threads, one per engine. Each worker writes
 * its labels into m_values. A countdown makes the last worker to finish run SiteWorkerDone, which
 * records the values, decides whether History.dat is written, hands off to the batch or the
 * continuation, and sets the state back to Idle. A single run enters through start(SiteRequest),
 * while a batch enters through start(SiteBatchRequest), which m_batch drives. Stopping cancels the
 * run's requests and wakes any pause. shutdown also joins the threads.
 */
#include "sitequery/site_query.h"
#include "sitequery/site_keys.h"
#include "sitequery/site_records.h"

#include "config/config_store.h"
#include "core/domain_check.h"
#include "core/history_record.h"
#include "core/ui_bridge.h"
#include "fetch/page_fetcher.h"
#include "platform/charset.h"
#include "platform/ini_file.h"
#include "platform/request_log.h"
#include "sitequery/batch_cache.h"
#include "sitequery/history.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>

namespace veltor {
namespace {

const std::string kAwaited = "...";
const std::string kOff = "--";

}  // namespace

// Every label starts as "...". The three link labels that no worker sets get "--", and bdsite
// starts empty. The changes these sets made are then taken and dropped.
SiteQuery::SiteQuery(HttpClient& http, Endpoints endpoints, CurrentDomain& domain, UiBridge& ui,
                     std::filesystem::path dataDir)
    : m_http(http),
      m_endpoints(std::move(endpoints)),
      m_domain(domain),
      m_ui(ui),
      m_dataDir(std::move(dataDir)),
      m_state(RunState::Idle) {
  for (const auto& name : labelNames()) m_values.set(name, kAwaited);
  m_values.set("sl_yh", kOff);
  m_values.set("sl_sg", kOff);
  m_values.set("sl_by", kOff);
  m_values.set("bdsite", "");
  m_values.takeChanges();
}

SiteQuery::~SiteQuery() { shutdown(); }

// Built once, in siteRecords' order. recordValues and the CLI walk labels in this order.
const std::vector<std::string>& SiteQuery::labelNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all;
    for (const RecordedLookup& label : siteRecords().lookups) all.emplace_back(label.name);
    return all;
  }();
  return names;
}

// Labels reset at each run. sl_yh, sl_sg and sl_by are absent and no worker sets them, so they
// keep "--" from the constructor.
const std::vector<std::string>& SiteQuery::resetOrder() {
  static const std::vector<std::string> order = {
      "out_bdcache", "out_pr", "out_sgrank", "out_alexa", "s_bd", "sl_bd", "s_gg",
      "sl_gg",       "s_yh",   "s_ss",       "sl_ss",     "s_sg", "s_by",  "s_yd",
      "sl_yd",       "bdsite", "bdr",        "bdz",       "bdy"};
  return order;
}

// Guarded because workers read the switches through enabled() on their own threads.
void SiteQuery::setEngineEnabled(const EngineSwitches& switches) {
  std::lock_guard lock(m_switchMutex);
  m_switches = switches;
}

// Index i of keys fills switches[i], the same index that enabled() casts an Engine to. A key that
// is not found reads as true.
EngineSwitches SiteQuery::readEngineSwitches(const std::filesystem::path& configIni) {
  static const char* const keys[kEngineCount] = {"Se_Baidu", "Se_Google", "Se_Yahoo",  "Se_Sogou",
                                                 "Se_Soso",  "Se_Bing",   "Se_Youdao", "Se_Alexa"};
  const IniFile config(configIni);
  EngineSwitches switches{};
  for (std::size_t i = 0; i < kEngineCount; ++i)
    switches[i] = config.readBool("Indexed", keys[i], true);
  return switches;
}

EngineSwitches SiteQuery::engineEnabled() const {
  std::lock_guard lock(m_switchMutex);
  return m_switches;
}

bool SiteQuery::enabled(Engine engine) const {
  std::lock_guard lock(m_switchMutex);
  return m_switches[static_cast<std::size_t>(engine)];
}

void SiteQuery::setContinuation(std::function<bool()> continuation) {
  m_continuation = std::move(continuation);
}

static_assert(RunControl<SiteQuery, SiteRequest>);
static_assert(RunControl<SiteQuery, SiteBatchRequest>);

// The domain is checked before the run is taken, so a bad domain never takes the run. m_domain is
// set before any worker starts, because every worker reads it.
StartResult SiteQuery::start(const SiteRequest& request) {
  std::string domain = normaliseDomain(request.typed);
  if (std::string fault = DomainFault(domain); !fault.empty())
    return StartResult::refused(std::move(fault), {}, "in_url");
  if (!m_batch.takeRun(false)) return StartResult::refused();
  m_domain.set(domain);
  m_record.begin("site");
  StartSiteWorkers();
  return StartResult::started();
}

StartResult SiteQuery::start(const SiteBatchRequest& request) {
  return m_batch.start(request.domains);
}

// The countdown is set before spawning, so a fast worker cannot finish against an old count.
// kEngineCount must equal the eight startWorker calls, or SiteWorkerDone would run early or never.
void SiteQuery::StartSiteWorkers() {
  m_workers.beginRun();
  for (const auto& name : resetOrder()) m_values.set(name, name == "bdsite" ? "" : kAwaited);
  m_countdown.reset(static_cast<int>(kEngineCount));
  startWorker(&SiteQuery::BaiduWorker);
  startWorker(&SiteQuery::GoogleWorker);
  startWorker(&SiteQuery::AlexaWorker);
  startWorker(&SiteQuery::YahooWorker);
  startWorker(&SiteQuery::SogouWorker);
  startWorker(&SiteQuery::SosoWorker);
  startWorker(&SiteQuery::BingWorker);
  startWorker(&SiteQuery::YoudaoWorker);
}

// SiteWorkerDone runs after every worker, including one that returned early because its engine was
// off.
void SiteQuery::startWorker(void (SiteQuery::*worker)()) {
  m_workers.spawn([this, worker] {
    (this->*worker)();
    SiteWorkerDone();
  });
}

namespace {

// What a label shows of an outcome: the value, "0" where the service said it has no result, and
// "X" otherwise (its reason comes from the requests behind it).
std::string shown(const Outcome& outcome, std::string_view none = "0") {
  return outcome.shown(none);
}

}  // namespace

// Each fetcher shares the run's cancel flag, so cancelRun cuts the requests that are in flight.
PageFetcher SiteQuery::fetcher() const { return PageFetcher(m_http, m_workers.cancelFlag()); }

void SiteQuery::BaiduWorker() {
  // bdsite is left as reset (empty) when Baidu is off.
  if (!enabled(Engine::Baidu)) {
    for (const char* name : {"s_bd", "out_bdcache", "sl_bd", "bdr", "bdz", "bdy"})
      m_values.set(name, kOff);
    return;
  }
  const SiteLookups& l = m_endpoints.lookups;
  const PageFetcher f = fetcher();
  LookupReply siteA;
  const Outcome site = l.baiduSite.run(f, {m_domain.get()}, &siteA);
  m_values.set("s_bd", shown(site));

  // The home page's position is read from the same page; without that page it is unknown.
  const std::string d = m_domain.get();
  // siteA holds the site lookup's reply, and readAlso reads the first result from it. If the site
  // lookup failed, first is that failure and the place stays Unknown. For "example.com", a first
  // result of "example.com/" gives First.
  const bool pageHad = site.kind == Outcome::Kind::Value || site.kind == Outcome::Kind::None;
  const Outcome first = pageHad ? l.baiduFirstResult.readAlso(f, siteA, {d}) : site;
  HomePlace place = HomePlace::Unknown;
  if (first.kind == Outcome::Kind::Value && first.value == d + "/")
    place = HomePlace::First;
  else if (first.kind == Outcome::Kind::Value || first.kind == Outcome::Kind::None)
    place = HomePlace::NotFirst;
  m_values.set("bdsite", homePlaceText(place), homePlaceColour(place));

  // A snapshot date with no result shows "X", not "0".
  m_values.set("out_bdcache", shown(l.baiduSnapshot.run(f, {m_domain.get()}), "X"));
  m_values.set("sl_bd", shown(l.baiduDomain.run(f, {m_domain.get()})));
  m_values.set("bdr", shown(l.baiduSiteDay.run(f, {m_domain.get()})));
  m_values.set("bdz", shown(l.baiduSiteWeek.run(f, {m_domain.get()})));
  m_values.set("bdy", shown(l.baiduSiteMonth.run(f, {m_domain.get()})));
}

void SiteQuery::GoogleWorker() {
  if (!enabled(Engine::Google)) {
    for (const char* name : {"out_pr", "s_gg", "sl_gg"}) m_values.set(name, kOff);
    return;
  }
  const SiteLookups& l = m_endpoints.lookups;
  const PageFetcher f = fetcher();
  // PageRank and the Sogou rank below show "X" where there is no result.
  m_values.set("out_pr", shown(l.pageRank.run(f, {m_domain.get()}), "X"));
  m_values.set("s_gg", shown(l.googleSite.run(f, {m_domain.get()})));
  m_values.set("sl_gg", shown(l.googleLink.run(f, {m_domain.get()})));
}

void SiteQuery::AlexaWorker() {
  if (!enabled(Engine::Alexa)) {
    m_values.set("out_alexa", kOff);
    return;
  }
  m_values.set("out_alexa", shown(m_endpoints.lookups.alexaRank.run(fetcher(), {m_domain.get()})));
}

void SiteQuery::YahooWorker() {
  if (!enabled(Engine::Yahoo)) {
    m_values.set("s_yh", kOff);
    return;
  }
  m_values.set("s_yh", shown(m_endpoints.lookups.yahooSite.run(fetcher(), {m_domain.get()})));
}

void SiteQuery::SogouWorker() {
  if (!enabled(Engine::Sogou)) {
    m_values.set("out_sgrank", kOff);
    m_values.set("s_sg", kOff);
    return;
  }
  const SiteLookups& l = m_endpoints.lookups;
  const PageFetcher f = fetcher();
  m_values.set("out_sgrank", shown(l.sogouRank.run(f, {m_domain.get()}), "X"));
  m_values.set("s_sg", shown(l.sogouSite.run(f, {m_domain.get()})));
}

void SiteQuery::SosoWorker() {
  if (!enabled(Engine::Soso)) {
    m_values.set("s_ss", kOff);
    m_values.set("sl_ss", kOff);
    return;
  }
  const SiteLookups& l = m_endpoints.lookups;
  const PageFetcher f = fetcher();
  m_values.set("s_ss", shown(l.sosoSite.run(f, {m_domain.get()})));
  m_values.set("sl_ss", shown(l.sosoLink.run(f, {m_domain.get()})));
}

void SiteQuery::BingWorker() {
  if (!enabled(Engine::Bing)) {
    m_values.set("s_by", kOff);
    return;
  }
  m_values.set("s_by", shown(m_endpoints.lookups.bingSite.run(fetcher(), {m_domain.get()})));
}

void SiteQuery::YoudaoWorker() {
  if (!enabled(Engine::Youdao)) {
    m_values.set("s_yd", kOff);
    m_values.set("sl_yd", kOff);
    return;
  }
  const SiteLookups& l = m_endpoints.lookups;
  const PageFetcher f = fetcher();
  m_values.set("s_yd", shown(l.youdaoSite.run(f, {m_domain.get()})));
  m_values.set("sl_yd", shown(l.youdaoLink.run(f, {m_domain.get()})));
}

// Every worker but the last returns at once. The last one settles the run.
void SiteQuery::SiteWorkerDone() {
  if (!m_countdown.finishOne()) return;
  // A query cut short by shutdown holds no real result: nothing is saved or continued.
  if (m_workers.stopRequested()) {
    m_record.finish(true);
    m_state.set(RunState::Idle);
    return;
  }
  // A stopped run's values come from cut requests: neither saved nor cached.
  const bool cut = m_workers.runCancelled();
  if (!cut) recordValues();
  bool save = m_saveHistory.load() && !cut;
  // The isslSave setting is dropped for a run that learned nothing, with a tip instead of a
  // record.
  if (save && !learnedAnything()) {
    save = false;
    m_ui.showTip(gbk("没有查到任何数据，") + m_domain.get() + gbk(" 的结果未保存到历史记录"));
  }
  if (m_batch.running()) {
    // In a batch the record goes to History.dat with the cached result, so that results which
    // finish while the (whole-file) write of History.dat runs share its next write.
    std::optional<HistorySave> record;
    if (save) record = currentHistorySave();
    // A true result means the batch keeps the run going, so the state is not set to Idle here.
    if (m_batch.onDomainDone(std::move(record), cut)) return;
  } else if (save) {
    SaveHistoryRecord();
  }
  // Only an uncut run asks the continuation. A true result means it took over the run.
  if (!cut && m_continuation && m_continuation()) return;
  m_record.finish(cut);
  m_state.set(RunState::Idle);
}

// Empty and "..." values are skipped; "--" and "X" are recorded with their reasons.
void SiteQuery::recordValues() {
  const std::string domain = asciiLower(m_domain.get());
  for (const std::string& name : labelNames()) {
    std::string value = m_values.get(name);
    if (value.empty() || value == kAwaited) continue;
    m_record.add({name, domain, {}, std::move(value), m_values.reason(name), {}});
  }
}

// All "X" gives false. All "--" gives true. Any single real value gives true, even alongside
// absent ones.
bool SiteQuery::learnedAnything() const {
  // The home position and the Sogou rank are left out: the first is read from the same page as
  // s_bd, and the second is the service's whole reply, whatever that reply was.
  static const char* const kValues[] = {"s_bd",  "sl_bd", "s_gg",      "sl_gg",       "s_yh",
                                        "sl_yh", "s_sg",  "sl_sg",     "s_ss",        "sl_ss",
                                        "s_by",  "sl_by", "s_yd",      "sl_yd",       "bdr",
                                        "bdz",   "bdy",   "out_alexa", "out_bdcache", "out_pr"};
  bool absent = false;
  for (const char* name : kValues) {
    const std::string value = m_values.get(name);
    if (isAbsentValue(value)) {
      absent = true;
    } else if (!value.empty() && value != kOff && value != kAwaited) {
      return true;
    }
  }
  // Every engine switched off asks nothing and so fails nothing: its record of dashes is kept.
  return !absent;
}

// A batch handles its own stop. A single run can be stopped only while it is Running.
bool SiteQuery::requestStop() {
  if (m_batch.running()) return m_batch.requestStop();
  if (!m_state.is(RunState::Running)) return false;
  cutRequests();
  return true;
}

// Waking after the cancel lets a paused wait see the stop straight away.
void SiteQuery::cutRequests() {
  m_workers.cancelRun();
  wakePause();
}

// tm_year counts from 1900 and tm_mon from 0. Month and day are not zero-padded.
std::string SiteQuery::historyDateKey(const std::tm& day) {
  return std::to_string(day.tm_year + 1900) + "-" + std::to_string(day.tm_mon + 1) + "-" +
         std::to_string(day.tm_mday);
}

// Field i takes the label named by historyFieldLookups()[i], stripped of "/" and "|".
std::string SiteQuery::historyRecord() const {
  // Fields are split at "/" and "|" when read back, so a value holds neither.
  std::array<std::string, kHistoryFieldCount> fields;
  for (std::size_t i = 0; i < fields.size(); ++i)
    fields[i] = cleanStoredValue(m_values.get(std::string(historyFieldLookups()[i])), "/|");
  return joinHistoryRecord(fields);
}

// The hour is unpadded; minutes and seconds have two digits.
std::string SiteQuery::dateTimeText(const std::tm& when) {
  char time[16];
  std::snprintf(time, sizeof time, "%d:%02d:%02d", when.tm_hour, when.tm_min, when.tm_sec);
  return historyDateKey(when) + " " + time;
}

std::tm SiteQuery::localNow() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

HistorySave SiteQuery::currentHistorySave() const {
  return HistorySave{asciiLower(m_domain.get()), historyDateKey(localNow()), historyRecord()};
}

bool SiteQuery::SaveHistoryRecord() { return saveHistoryRecords({currentHistorySave()}); }

// Writes all records in one update of History.dat. An empty list writes nothing and counts as
// success. A refusal is shown as a tip and gives false.
bool SiteQuery::saveHistoryRecords(const std::vector<HistorySave>& records) {
  if (records.empty()) return true;
  const std::filesystem::path file = m_dataDir / "History.dat";
  // A domain saved before under another spelling (its "xn--" form) keeps its first section.
  std::vector<std::string> sections;
  // Sections are looked up before the file is opened for the update.
  for (const auto& record : records) sections.push_back(historySection(file, record.section));
  IniFile history(file);
  const WriteResult refused = history.update([&](IniFile::Editor& editor) {
    for (std::size_t i = 0; i < records.size(); ++i)
      editor.writeString(sections[i], records[i].day, records[i].value);
  });
  if (refused) m_ui.showTip(utf8ToNarrow(refused->message()));
  return !refused;
}

// SiteWorkerDone then sees stopRequested and finishes the record as cut, with no save or
// continuation.
void SiteQuery::shutdown() {
  m_workers.requestStop();
  wakePause();
  m_workers.joinAll();
}

// Waits up to duration, ending early on stop or when wake() returns true. wake() is tested under
// m_pauseMutex. Returns false only when a stop was requested.
bool SiteQuery::pause(std::chrono::milliseconds duration, const std::function<bool()>& wake) {
  std::unique_lock lock(m_pauseMutex);
  m_pauseWake.wait_for(lock, duration, [&] { return m_workers.stopRequested() || wake(); });
  return !m_workers.stopRequested();
}

void SiteQuery::wakePause() {
  // Taking the lock orders the wake after a waiter's test of its condition.
  { std::lock_guard lock(m_pauseMutex); }
  m_pauseWake.notify_all();
}

// True once the state is Idle within timeoutMs.
bool SiteQuery::waitIdle(int timeoutMs) const { return m_state.waitFor(RunState::Idle, timeoutMs); }

// Engine switches are read from the settings in kEngineSwitchKeys order. BSpeed is clamped before
// the cast: -5 becomes 0, and 3000000000 becomes INT_MAX.
void applySiteSettings(SiteQuery& query, const LoadedSettings& settings) {
  EngineSwitches switches{};
  for (std::size_t i = 0; i < kEngineSwitchKeys.size(); ++i)
    switches[i] = settings.values.flag(*kEngineSwitchKeys[i]);
  query.setEngineEnabled(switches);
  query.setSaveHistory(settings.values.flag(SiteQueryKeys::IsslSave));
  // A negative pause would be a wait of days once it reaches the sleep call.
  query.batch().setInterval(static_cast<int>(
      std::clamp<long long>(settings.values.number(ConfigKey::BSpeed), 0, INT_MAX)));
}

}  // namespace veltor
