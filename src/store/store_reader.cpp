/*
 * Reads the run store through its own connection and turns stored values into the figures,
 * histories and moves the callers show. Each query method first checks that the connection opened,
 * and returns an empty list, nullopt or false when it did not. A statement that fails to prepare
 * leaves SQLite's message in m_error. Lookup lists become numbered SQL parameters through
 * parameterList and bindAll, and rows become cells through cellAt. pairs() joins each value of a
 * run to the same subject and lookup's value in the newest earlier run; changes() sorts those
 * pairs into ranked moves, and stillAbsent() keeps the ones that were "X" both times.
 */
#include "store/store_reader.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace veltor {
namespace {

// "(?FIRST, ?FIRST+1, …)" for COUNT parameters; "(NULL)" for none, which matches nothing.
std::string parameterList(int first, std::size_t count) {
  // "x IN (NULL)" is never true, so an empty lookup list gives no rows rather than every row.
  if (count == 0) return "(NULL)";
  std::string list = "(";
  // With FIRST 4 and three parameters the text is "(?4, ?5, ?6)", matching what bindAll binds from
  // the same FIRST.
  for (std::size_t i = 0; i < count; ++i)
    list += (i ? ", ?" : "?") + std::to_string(first + static_cast<int>(i));
  return list + ")";
}

// Must be given the same FIRST as parameterList, so that each text lands on the placeholder
// written for it.
void bindAll(store::Statement& query, int first, const std::vector<std::string>& texts) {
  for (std::size_t i = 0; i < texts.size(); ++i) query.bind(first + static_cast<int>(i), texts[i]);
}

// Reads four columns in a row starting at FIRST (shown, number, reason, address), the order in
// which every SELECT here lists them. number stays empty when the column is NULL, which is how a
// figure without a number reaches callers.
RecordedCell cellAt(const store::Statement& row, int first) {
  RecordedCell cell;
  cell.shown = row.text(first);
  if (!row.isNull(first + 1)) cell.number = row.number(first + 1);
  cell.reason = row.text(first + 2);
  cell.address = row.text(first + 3);
  return cell;
}

// A value recorded as "X" is absent; its reason column says why.
bool isAbsent(const RecordedCell& cell) { return cell.shown == "X"; }

// The place of a kind in the list: the most pressing first.
int kindOrder(MoveKind kind) {
  switch (kind) {
    case MoveKind::BecameAbsent:
      return 0;
    case MoveKind::Position:
      return 1;
    case MoveKind::Count:
      return 2;
    case MoveKind::Appeared:
      return 3;
    case MoveKind::Changed:
      return 4;
  }
  // Reached only for a value outside the enum, which then sorts after every kind.
  return 5;
}

// The size of a move among moves of its kind.
double moveSize(const Move& move) {
  // A count that rose from 0 has no share, so HUGE_VAL places it before every count that has one.
  // A share of -0.3 sizes as 0.3 and ranks above +0.1.
  if (move.kind == MoveKind::Count)
    return move.share ? std::fabs(*move.share) : HUGE_VAL;  // from 0: larger than any share
  return static_cast<double>(std::llabs(move.amount));
}

}  // namespace

std::string moveText(const Move& move) {
  switch (move.kind) {
    case MoveKind::BecameAbsent:
      return "X";
    case MoveKind::Appeared:
      return "new";
    case MoveKind::Changed:
      return "changed";
    case MoveKind::Position:
    case MoveKind::Count:
      // Only a positive amount gets "+"; to_string already writes the minus, so 3 gives "+3" and
      // -250 gives "-250".
      return (move.amount > 0 ? "+" : "") + std::to_string(move.amount);
  }
  return {};
}

std::string shareText(const Move& move) {
  if (move.kind != MoveKind::Count || !move.share) return {};
  char text[32];
  // A share of 0.125 prints as "+12.5%"; %+ forces the sign on gains as well.
  std::snprintf(text, sizeof text, "%+.1f%%", *move.share * 100.0);
  return text;
}

StoreReader::StoreReader(const std::filesystem::path& file) {
  const int code = m_db.open(file, true);
  // On failure m_db stays unopened, so every query returns empty and error() holds SQLite's text
  // for the code.
  if (code != SQLITE_OK) {
    m_error = sqlite3_errstr(code);
    return;
  }
  // A locked file is retried for up to 5000 ms before a step gives up as busy.
  sqlite3_busy_timeout(m_db.handle(), 5000);
  // A file that is no database, or one of a newer program, is not read.
  const std::optional<std::int64_t> version = m_db.scalar("PRAGMA user_version");
  // The user_version read only probes that the file answers as a database; when it fails the
  // connection is closed, so isOpen() is false.
  if (!version) {
    m_error = m_db.lastError();
    m_db.close();
  }
}

std::vector<RunValues> StoreReader::subjectRuns(std::string_view domain, std::string_view keyword,
                                                const std::vector<std::string>& lookups,
                                                std::optional<std::int64_t> since) {
  std::vector<RunValues> runs;
  if (!isOpen()) return runs;
  // Only the rows of LOOKUPS are read: a chart of one engine reads a seventh of a pair's values.
  store::Statement query(m_db,
                         "SELECT v.run, r.started, l.name, v.shown, v.number, v.reason, v.address "
                         "FROM subjects s JOIN vals v ON v.subject = s.id "
                         "JOIN lookups l ON l.id = v.lookup JOIN runs r ON r.id = v.run "
                         "WHERE s.domain = ?1 AND s.keyword = ?2 AND r.started >= ?3 "
                         "AND l.name IN " +
                             parameterList(4, lookups.size()) + " ORDER BY r.started, v.run");
  if (!query.valid()) {
    m_error = m_db.lastError();
    return runs;
  }
  // Without SINCE, INT64_MIN lets every run through the r.started >= ?3 test.
  query.bind(1, domain).bind(2, keyword).bind(3, since.value_or(INT64_MIN));
  bindAll(query, 4, lookups);
  while (query.step() == SQLITE_ROW) {
    const std::string lookup = query.text(2);
    const std::int64_t run = query.number(0);
    // Rows arrive sorted by start time and run, so all rows of a run are adjacent; a new RunValues
    // starts each time the run id changes.
    if (runs.empty() || runs.back().run != run) runs.push_back({run, query.number(1), {}});
    // emplace keeps the first cell if the same lookup name comes twice in one run.
    runs.back().values.emplace(lookup, cellAt(query, 3));
  }
  return runs;
}

// The CROSS JOIN yields a domain once per lookup it has a number under; since rows are sorted by
// domain, the adjacent-duplicate check keeps each domain once.
std::vector<std::string> StoreReader::rankedDomains(std::string_view keyword,
                                                    const std::vector<std::string>& lookups) {
  std::vector<std::string> domains;
  if (!isOpen()) return domains;
  // Each lookup's range of a subject is read up to its first number only.
  store::Statement query(m_db,
                         "SELECT s.domain FROM subjects s CROSS JOIN lookups l "
                         "WHERE s.keyword = ?1 AND l.name IN " +
                             parameterList(2, lookups.size()) +
                             " AND EXISTS(SELECT 1 FROM vals v WHERE v.subject = s.id AND "
                             "v.lookup = l.id AND v.number IS NOT NULL) ORDER BY s.domain");
  if (!query.valid()) {
    m_error = m_db.lastError();
    return domains;
  }
  query.bind(1, keyword);
  bindAll(query, 2, lookups);
  while (query.step() == SQLITE_ROW) {
    std::string domain = query.text(0);
    if (domains.empty() || domains.back() != domain) domains.push_back(std::move(domain));
  }
  return domains;
}

std::optional<std::int64_t> StoreReader::latestRun() {
  if (!isOpen()) return std::nullopt;
  store::Statement query(m_db, "SELECT max(run) FROM vals");
  // max(run) is NULL on an empty table, which becomes nullopt.
  if (query.step() != SQLITE_ROW || query.isNull(0)) return std::nullopt;
  return query.number(0);
}

std::vector<RunSummary> StoreReader::recentRuns(int limit) {
  std::vector<RunSummary> runs;
  if (!isOpen()) return runs;
  store::Statement query(m_db,
                         "SELECT id, feature, source, started FROM runs r "
                         "WHERE EXISTS(SELECT 1 FROM vals v WHERE v.run = r.id) "
                         "ORDER BY id DESC LIMIT ?1");
  // Runs that hold no values are left out by the EXISTS test, so the limit counts only runs that
  // have values.
  query.bind(1, std::int64_t{limit});
  while (query.step() == SQLITE_ROW)
    runs.push_back({query.number(0), query.text(1), query.text(2), query.number(3)});
  return runs;
}

bool StoreReader::runExists(std::int64_t run) {
  if (!isOpen()) return false;
  store::Statement query(m_db, "SELECT 1 FROM runs WHERE id = ?1");
  query.bind(1, run);
  // True for any run row, even one that holds no values.
  return query.step() == SQLITE_ROW;
}

// The join is an inner one: a value with no earlier value for the same subject and lookup produces
// no pair, so a figure's first recording is never a move.
std::vector<Move> StoreReader::pairs(std::int64_t run) {
  std::vector<Move> pairs;
  if (!isOpen()) return pairs;
  // Each value of the run beside the same figure's value in the newest earlier run that had it
  // (the clustered key finds that one with a single step back).
  store::Statement query(
      m_db,
      "SELECT s.domain, s.keyword, l.name, v.shown, v.number, v.reason, v.address, "
      "p.shown, p.number, p.reason, p.address, p.run "
      "FROM vals v JOIN subjects s ON s.id = v.subject JOIN lookups l ON l.id = v.lookup "
      "JOIN vals p ON p.subject = v.subject AND p.lookup = v.lookup AND p.run = "
      "(SELECT max(q.run) FROM vals q WHERE q.subject = v.subject AND q.lookup = v.lookup "
      "AND q.run < v.run) "
      "WHERE v.run = ?1 ORDER BY s.domain, s.keyword, l.name");
  if (!query.valid()) {
    m_error = m_db.lastError();
    return pairs;
  }
  query.bind(1, run);
  while (query.step() == SQLITE_ROW) {
    Move move;
    move.domain = query.text(0);
    move.keyword = query.text(1);
    move.lookup = query.text(2);
    move.after = cellAt(query, 3);
    move.before = cellAt(query, 7);
    // Column 11 is p.run, the earlier run the before cell came from.
    move.previousRun = query.number(11);
    pairs.push_back(std::move(move));
  }
  return pairs;
}

std::vector<Move> StoreReader::stillAbsent(std::int64_t run) {
  std::vector<Move> absent = pairs(run);
  // Keeps only pairs that are "X" on both sides; a figure that just became "X" is left to
  // changes().
  std::erase_if(absent, [](const Move& m) { return !isAbsent(m.after) || !isAbsent(m.before); });
  for (Move& move : absent) move.kind = MoveKind::BecameAbsent;
  return absent;
}

std::vector<Move> StoreReader::changes(std::int64_t run) {
  std::vector<Move> moves;
  for (Move& move : pairs(run)) {
    // Equal shown texts are no move.
    if (move.after.shown == move.before.shown) continue;
    // Lookups prefixed "rank." are positions, where a smaller number is higher. A position going
    // from 5 to 2 gives amount +3.
    const bool position = move.lookup.starts_with("rank.");
    if (isAbsent(move.after)) {
      move.kind = MoveKind::BecameAbsent;
    } else if (move.after.number && move.before.number) {
      if (position) {
        move.kind = MoveKind::Position;
        move.amount = *move.before.number - *move.after.number;
      } else {
        // A count going from 200 to 150 gives amount -50 and share -0.25; from 0 it gets no share.
        move.kind = MoveKind::Count;
        move.amount = *move.after.number - *move.before.number;
        if (*move.before.number != 0)
          move.share = static_cast<double>(move.amount) / static_cast<double>(*move.before.number);
      }
      // Different texts with equal numbers give amount 0 and are dropped.
      if (move.amount == 0) continue;  // the same number written another way
    } else if (move.after.number) {
      // A number where the earlier value had none, such as a position newly found.
      move.kind = MoveKind::Appeared;
    } else if (move.before.number || move.after.shown == "--" || move.before.shown == "--") {
      // A count that became a text other than "X", or an engine switched on or off: no move of
      // the figure.
      continue;
    } else {
      // Reached only when neither side has a number, neither is "--" and the new one is not "X",
      // as when a date text changes.
      move.kind = MoveKind::Changed;
    }
    moves.push_back(std::move(move));
  }
  // stable_sort keeps the query's domain, keyword and lookup order among moves of the same kind
  // and size.
  std::stable_sort(moves.begin(), moves.end(), [](const Move& a, const Move& b) {
    if (kindOrder(a.kind) != kindOrder(b.kind)) return kindOrder(a.kind) < kindOrder(b.kind);
    return moveSize(a) > moveSize(b);
  });
  return moves;
}

}  // namespace veltor
