// The spreadsheet report of a 100 000-row, 11-column result table: time per report, and the
// process's peak resident memory (the table itself included) as a counter.

#include "platform/charset.h"
#include "platform/spreadsheet.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kRows = 100000;
constexpr int kColumns = 11;

double residentMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Cells like a site query's: domains, counts, ranks, dates and Chinese markers.
// NUMBERS false: every count gets a leading "0", which keeps it text, the yardstick for the cost of
// writing counts as numbers.
std::vector<std::string> resultTable(bool numbers = true) {
  const char* header[kColumns] = {"网站", "百度", "谷歌", "雅虎",  "搜狗",    "搜搜",
                                  "必应", "有道", "PR",   "Alexa", "百度快照"};
  std::vector<std::string> cells;
  cells.reserve(static_cast<std::size_t>(kRows) * kColumns);
  for (const char* h : header) cells.push_back(veltor::gbk(h));
  for (int r = 1; r < kRows; ++r) {
    const bool trailing = r == kRows - 1;
    for (int c = 0; c < kColumns; ++c) {
      if (trailing) {
        cells.emplace_back();
      } else if (c == 0) {
        cells.push_back("www.site" + std::to_string(r) + ".com");
      } else if (c == 10) {
        cells.push_back("2024-" + std::to_string(1 + r % 12) + "-" + std::to_string(1 + r % 28));
      } else if (r % 17 == c) {
        cells.push_back(veltor::gbk("查询超时,可能无法访问!"));
      } else {
        cells.push_back((numbers ? "" : "0") + std::to_string((r * 7919 + c * 104729) % 2000000));
      }
    }
  }
  return cells;
}

void BM_GridExport(benchmark::State& state) {
  static const std::vector<std::string> numberCells = resultTable(true);
  static const std::vector<std::string> textCells = resultTable(false);
  const std::vector<std::string>& cells = state.range(0) ? numberCells : textCells;
  const double tableMegabytes = residentMegabytes();
  const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                     ("grid_export_bench-" + std::to_string(::getpid()) + ".xlsx");
  const veltor::spreadsheet::ReportText text{veltor::gbk("查询结果报表 By Veltor(www.veltor.cn)"),
                                             veltor::gbk("查询结果报表(2024-5-3)")};
  for (auto _ : state) {
    const auto result = veltor::spreadsheet::writeReport(file, text, {kRows, kColumns, cells});
    if (!result.ok) state.SkipWithError(result.error.c_str());
  }
  std::error_code error;
  state.counters["file_MB"] =
      static_cast<double>(std::filesystem::file_size(file, error)) / (1024.0 * 1024.0);
  std::filesystem::remove(file, error);
  state.counters["table_peak_MB"] = tableMegabytes;
  state.counters["peak_MB"] = residentMegabytes();
}
// Arg 1: counts as numbers; arg 0: the same table with every count kept as text.
BENCHMARK(BM_GridExport)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
