#pragma once

// SheetExportWorker: the spreadsheet report of the result grid window, made on its own thread.
// It writes Reports/查询结果报表-<date>-<time>.xlsx in the program folder, asks whether an
// application opens .xlsx files and hands the outcome back; opening the report and every message
// are the window's. The report is written whether or not such an application exists. Plain C++: the
// worker never touches a widget and never waits on the window thread.

#include "core/run_state.h"
#include "core/worker_group.h"
#include "shell/grid_copy.h"

#include <atomic>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace veltor {

// What the report needs of the desktop. AVAILABLE is asked on the export thread; OPEN runs on the
// window thread and returns false when nothing opened the file. Tests give their own.
struct SheetHandler {
  std::function<bool()> available;
  std::function<bool(const std::filesystem::path&)> open;
};

struct SheetExportOutcome {
  enum class Kind { Written, Failed, Cancelled };
  Kind kind = Kind::Failed;
  std::filesystem::path file;  // the report, when written
  bool openable = false;       // when written: the desktop has an application for .xlsx
  std::string error;           // a diagnostic, when failed
};

// True when the desktop names a default application for .xlsx files (xdg-mime, run without a
// shell and bounded in time); false when it names none or cannot be asked.
bool xlsxApplicationInstalled();

// "查询结果报表 By Veltor(<site>)", narrow.
std::string reportTitle();
// A file name for a report made at NOW in FOLDER that no file there has yet.
std::filesystem::path reportPath(const std::filesystem::path& folder, const std::tm& now);

class SheetExportWorker final {
 public:
  using Done = std::function<void(SheetExportOutcome)>;

  SheetExportWorker() = default;
  SheetExportWorker(const SheetExportWorker&) = delete;
  SheetExportWorker& operator=(const SheetExportWorker&) = delete;
  // Cancels a running export and joins it.
  ~SheetExportWorker();

  // Running from the start until the export thread's last act; a stop is the cut token below.
  SharedRunState& state() { return m_state; }
  bool running() const { return !m_state.is(RunState::Idle); }
  // Starts the export of GRID into REPORTS_FOLDER unless one is running; DONE is called on the
  // export thread as its last act. Returns false when an export is still running.
  bool start(std::shared_ptr<const GridData> grid, std::filesystem::path reportsFolder,
             std::function<bool()> available, Done done);
  // Ends a running export at its next row (the unfinished report is removed) and joins it.
  void stop();

 private:
  SharedRunState m_state;
  // Read by the export between rows; set by stop.
  std::atomic<bool> m_cancel{false};
  WorkerGroup m_workers;
};

}  // namespace veltor
