#pragma once

// Keyword analysis: reads the first result page of 100 entries of Baidu or Google for one keyword,
// lists every entry with its address, title, description and Baidu snapshot date, counts the home
// pages and the engine's own entries, then measures the site of every entry (Baidu and Google
// index counts, PageRank, Alexa rank) row by row. One worker per run, stoppable between rows.
// Plain C++: the panel and veltor-cli drive the same object.

#include "core/progress.h"
#include "core/result_table.h"
#include "core/run_control.h"
#include "core/run_state.h"
#include "core/value_board.h"
#include "core/worker_group.h"
#include "services/lookup.h"

#include <string>
#include <string_view>
#include <vector>

namespace veltor {

class HttpClient;
class PageFetcher;
class ServiceHosts;

// Columns of kwaGrid.
enum AnalysisColumn {
  Number,
  Address,
  Title,
  Description,
  BaiduIndex,
  BaiduSnapshot,
  GoogleIndex,
  PageRankColumn,
  AlexaRank,
  AnalysisColumnCount
};

// The engine of kwaSe whose result page is read.
enum class AnalysisEngine { Baidu, Google };

struct AnalysisRequest {
  std::string keyword;  // in_kwa (narrow); not validated, an empty keyword is searched too
  AnalysisEngine engine = AnalysisEngine::Baidu;
  bool baiduIndex = true;   // iskwaBD
  bool googleIndex = true;  // iskwaGG
  bool pageRank = true;     // iskwaPR
  bool alexa = true;        // iskwaAX
};

// The lookups of the analysis, bound once to the service hosts.
struct AnalysisEndpoints {
  Lookup baiduList;  // the result list of 100 entries, its fields and its result count
  Lookup googleList;
  Lookup baiduSiteEntry;  // Google mode: a plain Baidu search for a listed site, its first entry
  Lookup baiduSite, googleSite, pageRank, alexaRank;

  static AnalysisEndpoints build(const ServiceHosts& hosts);
};

// The address's only "/" is its last character, or the address is empty.
bool IsHomePage(std::string_view address);
// The part of the address before its first "/"; empty when it holds no "/".
std::string SiteOf(std::string_view address);

class KeywordAnalysis final {
 public:
  KeywordAnalysis(HttpClient& http, AnalysisEndpoints endpoints);
  ~KeywordAnalysis();
  KeywordAnalysis(const KeywordAnalysis&) = delete;
  KeywordAnalysis& operator=(const KeywordAnalysis&) = delete;

  // kwaGrid: one data row per entry.
  ResultTable& grid() { return m_grid; }
  // kwa_total, kwa_rcount, kwa_scount.
  ValueBoard& values() { return m_values; }
  SharedRunState& state() { return m_state; }
  // Rows measured of the rows listed, the site under measure.
  Progress& progress() { return m_progress; }

  // Refused unless idle: while stopping the worker still finishes its row, and a new run must not
  // overlap it.
  StartResult start(const AnalysisRequest& request);
  // Running becomes stopping; the request in flight returns at once. False otherwise.
  bool requestStop();

  // Ends the worker now (before the window goes): fetches return at once.
  void shutdown();
  bool waitIdle(int timeoutMs) const;

  // The three figure labels in their order.
  static const std::vector<std::string>& labelNames();
  static const std::vector<std::string>& header();
  // kwaGrid's column widths, copied with the cells by cmdkwaEptClick.
  static const std::vector<int>& columnWidths();

 private:
  void AnalysisWorker(AnalysisRequest request);
  void phaseA(const AnalysisRequest& request);
  void phaseB(const AnalysisRequest& request);
  PageFetcher fetcher() const;

  HttpClient& m_http;
  const AnalysisEndpoints m_endpoints;
  ResultTable m_grid{AnalysisColumnCount};
  ValueBoard m_values;
  SharedRunState m_state;
  Progress m_progress;
  WorkerGroup m_workers;  // last member: joined first on destruction
};

}  // namespace veltor
