#include "store/run_database.h"

#include "store/sqlite_run_database.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace veltor {
namespace {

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
  return 5;
}

// The size of a move among moves of its kind.
double moveSize(const Move& move) {
  if (move.kind == MoveKind::Count)
    return move.share ? std::fabs(*move.share) : HUGE_VAL;  // from 0: larger than any share
  return static_cast<double>(std::llabs(move.amount));
}

}  // namespace

StoreLocation StoreLocation::sqliteFile(std::filesystem::path file) {
  StoreLocation location;
  location.m_file = std::move(file);
  return location;
}

std::string StoreLocation::shown() const { return m_file.string(); }

std::unique_ptr<RunDatabase> openRunDatabase(const StoreLocation& location, RunDatabase::Use use,
                                             int busyMilliseconds) {
  return std::make_unique<store::SqliteRunDatabase>(location.file(), use, busyMilliseconds);
}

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
      return (move.amount > 0 ? "+" : "") + std::to_string(move.amount);
  }
  return {};
}

std::string shareText(const Move& move) {
  if (move.kind != MoveKind::Count || !move.share) return {};
  char text[32];
  std::snprintf(text, sizeof text, "%+.1f%%", *move.share * 100.0);
  return text;
}

std::vector<Move> RunDatabase::stillAbsent(std::int64_t run) {
  std::vector<Move> absent = pairs(run);
  std::erase_if(absent, [](const Move& m) { return !isAbsent(m.after) || !isAbsent(m.before); });
  for (Move& move : absent) move.kind = MoveKind::BecameAbsent;
  return absent;
}

std::vector<Move> RunDatabase::changes(std::int64_t run) {
  std::vector<Move> moves;
  for (Move& move : pairs(run)) {
    if (move.after.shown == move.before.shown) continue;
    const bool position = move.lookup.starts_with("rank.");
    if (isAbsent(move.after)) {
      move.kind = MoveKind::BecameAbsent;
    } else if (move.after.number && move.before.number) {
      if (position) {
        move.kind = MoveKind::Position;
        move.amount = *move.before.number - *move.after.number;
      } else {
        move.kind = MoveKind::Count;
        move.amount = *move.after.number - *move.before.number;
        if (*move.before.number != 0)
          move.share = static_cast<double>(move.amount) / static_cast<double>(*move.before.number);
      }
      if (move.amount == 0) continue;  // the same number written another way
    } else if (move.after.number) {
      move.kind = MoveKind::Appeared;
    } else if (move.before.number || move.after.shown == "--" || move.before.shown == "--") {
      // A count that became a text other than "X", or an engine switched on or off: no move of
      // the figure.
      continue;
    } else {
      move.kind = MoveKind::Changed;
    }
    moves.push_back(std::move(move));
  }
  std::stable_sort(moves.begin(), moves.end(), [](const Move& a, const Move& b) {
    if (kindOrder(a.kind) != kindOrder(b.kind)) return kindOrder(a.kind) < kindOrder(b.kind);
    return moveSize(a) > moveSize(b);
  });
  return moves;
}

}  // namespace veltor
