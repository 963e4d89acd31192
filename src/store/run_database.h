#pragma once

// The door to the database of runs: what the window, veltor-cli's commands and the features read
// from it (a subject's values over time, the moves of a run) and the alert rules and alerts they
// keep in it. Everything outside src/store goes through RunDatabase; which engine holds the runs
// is the store's business. Texts are UTF-8.

#include "store/alerts.h"
#include "store/run_records.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltor {

class SecretStore;

// A server's password as the program keeps it (store_passwords.h), asked for only when the server
// wants one and libpq found none of its own; PROBLEM says why none could be read (UTF-8).
struct KeptPassword {
  std::optional<std::string> password;
  std::string problem;
};
using PasswordSource = std::function<KeptPassword()>;

// Where the runs are kept: the file Veltor.db, or a PostgreSQL server that several machines
// record into.
class StoreLocation final {
 public:
  StoreLocation() = default;
  static StoreLocation sqliteFile(std::filesystem::path file);
  // TEXT as [Store] Url=, --store and VELTOR_STORE give it: "sqlite" (FOLDER/Veltor.db) or a
  // libpq URI ("postgresql://user@host:port/db?sslmode=require"). Nullopt, with ERROR (English),
  // for anything else, and for a URI that holds a password: the password comes from libpq's own
  // places (PGPASSFILE, ~/.pgpass, PGPASSWORD), so no address that is shown, logged or kept in
  // Config.ini ever carries it.
  static std::optional<StoreLocation> parse(std::string_view text,
                                            const std::filesystem::path& folder,
                                            std::string& error);

  bool isServer() const { return !m_conninfo.empty(); }
  const std::filesystem::path& file() const { return m_file; }
  const std::string& conninfo() const { return m_conninfo; }
  // What messages name: the file's path, or the server's address (which holds no password).
  std::string shown() const;
  // The server's account as the URI writes it, "user@host:port/database" (parts the URI leaves
  // out left out), under which the program keeps its password; empty for the file.
  std::string account() const;

  // Where a password comes from when the server asks for one that libpq's own conventions
  // (PGPASSWORD, PGPASSFILE, ~/.pgpass) do not give: those come first, as libpq orders them.
  void setPasswordSource(PasswordSource source) { m_password = std::move(source); }
  const PasswordSource& passwordSource() const { return m_password; }

 private:
  std::filesystem::path m_file;
  std::string m_conninfo;
  PasswordSource m_password;
};

// Where the store of FOLDER's runs is: OPTION (veltor-cli's --store), else the environment's
// VELTOR_STORE, else Config.ini's [Store] Url=, else Veltor.db in FOLDER. Nullopt, with ERROR
// naming where the address came from, when the chosen one cannot be used. With SECRETS, a server's
// password kept for its account (StorePasswords of FOLDER) is its password source; SECRETS must
// outlive the location and its copies.
std::optional<StoreLocation> chooseStoreLocation(const std::filesystem::path& folder,
                                                 const std::optional<std::string>& option,
                                                 std::string& error,
                                                 SecretStore* secrets = nullptr);

class RunDatabase {
 public:
  enum class Use {
    Read,   // reads only: never changes the store, never waits long for a writer
    Rules,  // reads, and writes of the alert rules; the store must be made and up to date
  };
  enum class Status {
    Ready,     // open
    Missing,   // Rules: there is no store yet (it was never opened)
    NotReady,  // Rules: a store of an earlier schema that has not been brought up to date yet
    Newer,     // Rules: a store of a newer program, left untouched
    Failed,    // not opened (error() says why)
  };

  virtual ~RunDatabase() = default;

  Status status() const { return m_status; }
  bool isOpen() const { return m_status == Status::Ready; }
  // Why the store could not be opened or the last read or write failed (English).
  const std::string& error() const { return m_error; }

  // How far the moves of a run reach: the whole run group it belongs to (the shards of one
  // scheduled run, as the views show them), or the run alone (as its alerts are raised).
  enum class Reach { Group, Run };

  // The runs that hold values of DOMAIN (and KEYWORD; empty: the domain's own), oldest first,
  // from SINCE (seconds) on, each with the values of LOOKUPS it holds.
  virtual std::vector<RunValues> subjectRuns(std::string_view domain, std::string_view keyword,
                                             const std::vector<std::string>& lookups,
                                             std::optional<std::int64_t> since) = 0;
  // The domains that ever had a position for KEYWORD under one of LOOKUPS, in order.
  virtual std::vector<std::string> rankedDomains(std::string_view keyword,
                                                 const std::vector<std::string>& lookups) = 0;
  // The newest run that holds values; nullopt when there is none.
  virtual std::optional<std::int64_t> latestRun() = 0;
  virtual bool runExists(std::int64_t run) = 0;
  // The newest LIMIT runs that hold values, newest first.
  virtual std::vector<RunSummary> recentRuns(int limit) = 0;
  // Every lookup recorded for DOMAIN × KEYWORD (KEYWORD empty: the domain's own), each with its
  // last RUNS values, by lookup name (监控中心's figures).
  virtual std::vector<FigureHistory> figures(std::string_view domain, std::string_view keyword,
                                             int runs) = 0;
  // The newest run SOURCE made ("window", "cli", "schedule:NAME"), values or not.
  virtual std::optional<RunOutcome> latestRunOf(std::string_view source) = 0;
  // The runs of RUN's run group, oldest first: RUN alone when it has no group.
  virtual std::vector<std::int64_t> groupRuns(std::int64_t run) = 0;
  // The newest value of LOOKUP of each domain that has one (the domain's own, no keyword), by
  // domain; with RUN, the values RUN holds instead.
  virtual std::vector<DomainValue> latestValues(std::string_view lookup,
                                                std::optional<std::int64_t> run) = 0;
  // The domains RUN's group holds values of, in order.
  virtual std::vector<std::string> runDomains(std::int64_t run) = 0;
  // The domains of RUN's group that no earlier run outside the group holds a value of: their
  // figures have nothing to be compared with.
  virtual std::vector<std::string> firstRunDomains(std::int64_t run) = 0;
  // The moves of RUN (or of its whole group) against each figure's value in the newest earlier
  // run outside the group that had it, the becoming "X" first, then positions, counts (by
  // share), appearances and changed texts, each by the size of the move. A shard is never
  // compared with another shard of its group.
  std::vector<Move> changes(std::int64_t run, Reach reach = Reach::Group);
  // The values of RUN (or its group) that are "X" as the figure's value before was (kind
  // BecameAbsent).
  std::vector<Move> stillAbsent(std::int64_t run, Reach reach = Reach::Group);

  virtual std::vector<AlertRule> readRules() = 0;
  // The new rule's id; 0 when it could not be written (error() says why).
  virtual std::int64_t addRule(const AlertRule& rule) = 0;
  // Whether rule ID was there and is gone; nullopt when the write was refused.
  virtual std::optional<bool> removeRule(std::int64_t id) = 0;
  // The alerts from SINCE on, oldest first.
  virtual std::vector<Alert> readAlerts(std::optional<std::int64_t> since) = 0;
  // The newest LIMIT alerts, newest first; none in a store of the first schema.
  virtual std::vector<Alert> recentAlerts(int limit) = 0;
  // The alerts kept after the alert AFTER (by id), oldest first: what other processes raised.
  virtual std::vector<Alert> readAlertsAfter(std::int64_t after) = 0;
  // The id of the newest alert; 0 when there is none, nullopt when the store holds no alerts yet
  // or cannot be read.
  virtual std::optional<std::int64_t> latestAlertId() = 0;

 protected:
  // Each value of RUN beside the figure's value in the newest earlier run outside RUN's group
  // that had it.
  virtual std::vector<Move> pairs(std::int64_t run) = 0;

  Status m_status = Status::Failed;
  std::string m_error;

 private:
  std::vector<Move> reachedPairs(std::int64_t run, Reach reach);
};

// Opens the store at LOCATION for USE; never null: a store that cannot be opened says so in
// status() and error(), and reads from it are empty. Rules wait at most BUSYMILLISECONDS for
// another writer.
std::unique_ptr<RunDatabase> openRunDatabase(const StoreLocation& location, RunDatabase::Use use,
                                             int busyMilliseconds = 5000);

}  // namespace veltor
