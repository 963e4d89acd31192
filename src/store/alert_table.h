#pragma once

// The alert rules and alerts in the store's tables (a file or a server): the rules of RunDatabase,
// and what the store's writer keeps after a run. Only the store uses it.

#include "store/run_database.h"
#include "store/sql.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace veltor {

// Rules and alerts in an open, writable database of the current schema.
namespace store {
using RulesAccess = RunDatabase::Status;
// Opens FILE for editing its rules, without making it, waiting at most BUSYMILLISECONDS for
// another writer. ERROR is libsqlite3's English where the result is Failed.
RulesAccess openRules(Database& db, const std::filesystem::path& file, int busyMilliseconds,
                      std::string& error);

std::vector<AlertRule> readRules(Database& db);
// The new rule's id; 0 when it could not be written.
std::int64_t addRule(Database& db, const AlertRule& rule);
// Whether rule ID was there and is gone; nullopt when the write was refused.
std::optional<bool> removeRule(Database& db, std::int64_t id);
// Writes ALERTS (each once per rule, run and figure) with their ids; false when refused.
bool saveAlerts(Database& db, std::vector<Alert>& alerts);
// The alerts from SINCE on, oldest first.
std::vector<Alert> readAlerts(Database& db, std::optional<std::int64_t> since);
// The alerts kept after the alert AFTER (by id), oldest first: what other processes raised since.
std::vector<Alert> readAlertsAfter(Database& db, std::int64_t after);
// The newest LIMIT alerts, newest first; none when DB holds no alerts table yet.
std::vector<Alert> recentAlerts(Database& db, int limit);
// The id of the newest alert; 0 when there is none, nullopt when DB holds no alerts table yet or
// cannot be read.
std::optional<std::int64_t> latestAlertId(Database& db);
}  // namespace store

}  // namespace veltor
