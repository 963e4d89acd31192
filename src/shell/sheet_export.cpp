/*
 * Writes the result grid to a new .xlsx report on a worker thread and asks the desktop whether
 * anything opens such files. exportGrid creates the folder, picks an unused file name from the
 * local time and hands the cancel flag to the workbook writer, mapping its result to Written,
 * Cancelled or Failed. xlsxApplicationInstalled runs xdg-mime with its output piped back and reads
 * the reply under a five-second deadline. SheetExportWorker's start allows one export at a time by
 * moving the state from Idle to Running; stop sets the cancel flag and then waits on the worker
 * group.
 */
#include "shell/sheet_export.h"

#include "platform/charset.h"
#include "platform/spreadsheet.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <system_error>

extern char** environ;

namespace veltor {
namespace {

// The whole wait in xlsxApplicationInstalled; past it the child is killed.
constexpr auto kAskTimeout = std::chrono::seconds(5);

std::string dateText(const std::tm& now) {
  // Month and day are not zero-padded, unlike the stamp in reportPath.
  return std::to_string(now.tm_year + 1900) + '-' + std::to_string(now.tm_mon + 1) + '-' +
         std::to_string(now.tm_mday);
}

std::tm localNow() {
  const std::time_t t = std::time(nullptr);
  std::tm now{};
  // localtime_r, since this runs on the export thread and must not share localtime's static
  // buffer.
  localtime_r(&t, &now);
  return now;
}

SheetExportOutcome exportGrid(const GridData& grid, const std::filesystem::path& folder,
                              const std::function<bool()>& available,
                              const std::atomic<bool>& cancel) {
  SheetExportOutcome outcome;
  std::error_code error;
  // An existing folder is not an error.
  std::filesystem::create_directories(folder, error);
  if (error) {
    outcome.error = "cannot create " + folder.string() + ": " + error.message();
    return outcome;
  }
  const std::tm now = localNow();
  const std::filesystem::path file = reportPath(folder, now);
  const spreadsheet::ReportText text{reportTitle(), gbk("查询结果报表(") + dateText(now) + ')'};
  const spreadsheet::ReportTable table{grid.rows, grid.cols, grid.cells};
  const spreadsheet::ReportResult result = spreadsheet::writeReport(file, text, table, &cancel);
  if (result.ok) {
    outcome.kind = SheetExportOutcome::Kind::Written;
    outcome.file = file;
    // Asked only after a successful write, on the export thread; an empty function counts as not
    // openable.
    outcome.openable = available && available();
  } else if (cancel.load()) {
    outcome.kind = SheetExportOutcome::Kind::Cancelled;
  } else {
    outcome.error = result.error;
  }
  return outcome;
}

}  // namespace

bool xlsxApplicationInstalled() {
  int out[2];
  // O_CLOEXEC keeps both ends out of other children; the dup2 onto stdout gives this child a copy
  // without the flag.
  if (::pipe2(out, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  char program[] = "xdg-mime";
  char query[] = "query";
  char kind[] = "default";
  char type[] = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
  char* argv[] = {program, query, kind, type, nullptr};
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    return false;
  }

  std::string reply;
  bool timedOut = false;
  const auto deadline = std::chrono::steady_clock::now() + kAskTimeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd fd{out[0], POLLIN, 0};
    const int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      timedOut = ready == 0;
      break;
    }
    char buffer[512];
    const ssize_t got = ::read(out[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    // Past 4096 bytes reading goes on but the reply stops growing, so the child is not blocked on
    // a full pipe.
    if (reply.size() < 4096) reply.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(out[0]);
  if (timedOut) ::kill(pid, SIGKILL);
  int status = 0;
  // The child is always reaped, killed or not, so no zombie remains.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (timedOut || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  // A zero exit with only blank output means no default application is named.
  return reply.find_first_not_of(" \t\r\n") != std::string::npos;
}

std::string reportTitle() {
  return gbk("查询结果报表 By Veltor(") + std::string(kMakerSiteName) + ')';
}

std::filesystem::path reportPath(const std::filesystem::path& folder, const std::tm& now) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d", now.tm_year + 1900,
                now.tm_mon + 1, now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec);
  const std::string stem = std::string("查询结果报表-") + stamp;
  std::filesystem::path file = folder / (stem + ".xlsx");
  // Numbering starts at (2): "stem.xlsx", then "stem(2).xlsx", "stem(3).xlsx" and so on.
  for (int n = 2; std::filesystem::exists(file); ++n)
    file = folder / (stem + '(' + std::to_string(n) + ").xlsx");
  return file;
}

SheetExportWorker::~SheetExportWorker() { stop(); }

bool SheetExportWorker::start(std::shared_ptr<const GridData> grid,
                              std::filesystem::path reportsFolder, std::function<bool()> available,
                              Done done) {
  // Only one of two concurrent calls can win this swap.
  if (!m_state.compareAndSet(RunState::Idle, RunState::Running)) return false;
  // Cleared before spawning, so an earlier stop does not cancel this export.
  m_cancel.store(false);
  m_workers.spawn([this, grid = std::move(grid), folder = std::move(reportsFolder),
                   available = std::move(available), done = std::move(done)] {
    SheetExportOutcome outcome = exportGrid(*grid, folder, available, m_cancel);
    // Idle is set before DONE runs, so running() is already false when DONE sees the outcome.
    m_state.set(RunState::Idle);
    if (done) done(std::move(outcome));
  });
  return true;
}

void SheetExportWorker::stop() {
  m_cancel.store(true);
  m_workers.joinAll();
}

}  // namespace veltor
