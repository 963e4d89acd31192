#pragma once

// The ICP filing query: looks up the filing records of a list of domains or filing numbers. The
// filing service answers only after the arithmetic picture code has been solved; the picture is
// fetched through the program's HTTP client, whose one cookie store carries the session cookie the
// picture came with to every query that sends its answer. The answer then serves every line until
// the service rejects it. Plain C++: the panel and veltor-cli drive the same object.

#include "core/progress.h"
#include "core/result_table.h"
#include "core/run_control.h"
#include "core/run_state.h"
#include "core/value_board.h"
#include "core/worker_group.h"
#include "services/lookup.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltor {

class HttpClient;
class ServiceHosts;
class UiBridge;

// The columns of icpGrid.
enum IcpColumn {
  Number,    // the row's own number
  Item,      // the queried line
  Sponsor,   // sponsor name
  Nature,    // sponsor nature
  License,   // filing or licence number, or the no-record / error text
  SiteName,  // site name
  HomePage,  // home page address
  Approved,  // date of approval
  RecordId,  // the record's identifier in the filing system (hidden)
};
inline constexpr int kIcpColumns = 9;

// The two hosts of the filing service, and the catalogue whose lookups (icp.picture, icp.domain,
// icp.license) build the requests and read the replies there.
struct IcpEndpoints {
  std::string infoHost;                             // default channel
  std::string mainHost;                             // backup channel (icpLine1)
  std::string visitHost;                            // the host of the public query page
  std::shared_ptr<const Catalogue> catalogue = {};  // null: the shipped entries
  std::shared_ptr<PageKeeper> keeper = {};          // where changed pages are kept; may be null

  static IcpEndpoints build(const ServiceHosts& hosts);
  const std::string& host(bool backup) const { return backup ? mainHost : infoHost; }
  // The lookup NAME on the channel chosen.
  Lookup lookup(std::string_view name, bool backup) const;
  std::string pictureUrl(bool backup) const;
  std::string queryUrl(bool backup) const;
  // The public query page that icpVisitNet opens.
  std::string visitUrl() const;
};

// A query of the filings of the lines held (setLines, setLicense, chooseChannel,
// setCode): the worker writes the normalised lines back and a rejection clears the code, so the
// inputs stay with the query between runs.
struct IcpRequest {
  // The code was just confirmed in its box: the box goes before the query starts.
  bool codeConfirmed = false;
};

// What copying a grid row asks of the window.
struct IcpRowCopy {
  std::optional<std::string> copy;  // text for the clipboard; nullopt: hide the tip label
  std::string tip;                  // "[" + text + "]复制成功！" when copying
};

// The rows one reply page of the service gives, before their number and item are filled in.
struct IcpResultPage {
  bool rejected = false;  // the service refused the picture code: no rows
  // The records; the no-record row; or, for a page that is neither, the error row (with what was
  // read of a record cut short beside it). Each row has kIcpColumns cells.
  std::vector<std::vector<std::string>> rows;
};

// The latest picture code image.
struct IcpPicture {
  std::string bytes;    // the image as received (whatever format the service sends)
  int generation = 0;   // counts the pictures loaded; changes with every new one
  bool failed = false;  // the last load got no image
};

class IcpQuery final {
 public:
  // LINEPAUSE is the pause after every input line, a rate limit toward the service.
  IcpQuery(HttpClient& http, IcpEndpoints endpoints, UiBridge& ui,
           std::chrono::milliseconds linePause = std::chrono::milliseconds(300));
  ~IcpQuery();
  IcpQuery(const IcpQuery&) = delete;
  IcpQuery& operator=(const IcpQuery&) = delete;

  // icpGrid: 9 columns, one data row per record found.
  ResultTable& grid() { return m_grid; }
  SharedRunState& state() { return m_state; }
  Progress& progress() { return m_progress; }
  const IcpEndpoints& endpoints() const { return m_endpoints; }
  // Values the window shows besides the grid, each written when it changes:
  //   icpMemo     the list text (lines joined by CR LF), rewritten as lines are normalised
  //   icpVCode    the picture code text (emptied on a rejection or a channel switch)
  //   icpCodeBox  "1" while the picture-code box is to be shown, "" when hidden
  //   icpimg      "" when a new picture has arrived (read picture()); the value changes with
  //               every picture: it is the picture's generation number
  //   icpGridRow  the data row to select (the last filled row; -1 when none), as a decimal number
  ValueBoard& values() { return m_values; }

  // Column headers and widths.
  static std::vector<std::string> header();
  static const std::vector<int>& columnWidths();

  // Inputs as the window holds them: the lines of the list.
  void setLines(std::vector<std::string> lines);
  std::vector<std::string> lines() const;
  // icpLine1: the backup channel. Switching it empties the code.
  void chooseChannel(bool backup);
  bool backup() const;
  // isicpLic: the lines are filing numbers.
  void setLicense(bool license);
  bool license() const;
  // The picture code as typed; characters icpVCodeKeyPress would refuse are dropped.
  void setCode(std::string_view code);
  std::string code() const;
  // icpVCodeKeyPress: the digits, ".", "+", "-" and backspace (8) pass; every other key not.
  static bool acceptsCodeKey(char32_t key);

  // Clears the grid and starts the worker. Refused while a run is going; with
  // "请输入需要查询的域名或备案号！" when the list holds no line; and
  // without a picture code, with the focus on icpVCode: the code box is shown and a picture is
  // on its way.
  StartResult start(const IcpRequest& request);
  // Running becomes stopping: the request in flight is cut and the run ends before its next
  // line, idle once its worker has ended. False when no run is going; true, changing nothing,
  // while one is stopping.
  bool requestStop();
  // "换一张": loads a new picture from the channel chosen now, on a worker; values() tells when
  // it arrived.
  void fetchPictureCode();
  // Loads a picture on the calling thread (the worker's road, and veltor-cli's). False when no
  // image came.
  bool loadPicture();
  IcpPicture picture() const;
  // Blocks until no picture load runs, at most TIMEOUTMS; true when none runs.
  bool waitPicture(int timeoutMs) const;

  // True when the last run ended because the service rejected the picture code.
  bool rejected() const;

  // ">>访问官方备案查询网站": opens the public query page in the default browser.
  void openQueryWebsite();

  // A click on data row ROW of the grid (-1: the header or the trailing empty row).
  IcpRowCopy copyRow(int row) const;
  // The text colour icpGridDrawCell gives a cell of TEXT: red for "没有符合条件的记录".
  static std::optional<std::uint32_t> cellColor(std::string_view text);
  // The table the export hands to the result grid window: the header and every data row without
  // the identifier column, then one empty row; with REGISTEREDONLY (isicpEptED) the rows reading
  // "没有符合条件的记录" are left out.
  std::vector<std::vector<std::string>> exportTable(bool registeredOnly) const;

  // A line as the query sends it: every "http://" removed (any case), ASCII lower-cased, blanks
  // around it trimmed, and a leading "www." removed once.
  static std::string normaliseLine(std::string_view line);
  // The form body of one query.
  static std::string requestBody(std::string_view line, bool license, std::string_view code);
  // The rows of a reply page (decoded, narrow), read as the shipped entry says.
  static IcpResultPage readResultPage(std::string_view text);
  // The rows of a reply page that LOOKUP read into OUTCOME.
  static IcpResultPage readResultPage(const Lookup& lookup, const Outcome& outcome,
                                      std::string_view text);

  // Asks a running worker to end now (the window goes); waits for every worker.
  void shutdown();
  // Blocks until no run is going, at most TIMEOUTMS; true when idle.
  bool waitIdle(int timeoutMs) const;

 private:
  void IcpQueryWorker(long run, std::vector<std::string> lines, bool license, std::string code,
                      bool backup);
  // One line's rows, written into the grid; false when the service rejected the code.
  bool queryLine(long run, const std::string& line, bool license, const std::string& code,
                 bool backup);
  bool currentRun(long run) const;
  void wakePause();
  void publishMemo();
  void pictureBusy(int delta);

  HttpClient& m_http;
  const IcpEndpoints m_endpoints;
  // By channel (0 default, 1 backup).
  const std::array<Lookup, 2> m_pictures;
  const std::array<Lookup, 2> m_domainQueries;
  const std::array<Lookup, 2> m_licenseQueries;
  UiBridge& m_ui;
  const std::chrono::milliseconds m_linePause;

  ResultTable m_grid{kIcpColumns};
  SharedRunState m_state;
  ValueBoard m_values;
  Progress m_progress;

  mutable std::mutex m_mutex;  // the inputs, the picture and the run number
  std::vector<std::string> m_lines;
  bool m_backup = false;
  bool m_license = false;
  std::string m_code;
  IcpPicture m_picture;
  long m_run = 0;
  bool m_rejected = false;
  std::mutex m_writeMutex;  // a line's rows go in whole, and never after their run was replaced

  mutable std::mutex m_busyMutex;
  mutable std::condition_variable m_busyChanged;
  int m_pictureBusy = 0;
  std::mutex m_pauseMutex;
  std::condition_variable m_pauseWake;

  WorkerGroup m_workers;  // last member: joined first on destruction
};

}  // namespace veltor
