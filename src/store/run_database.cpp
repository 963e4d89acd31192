/*
 * Works out where the runs are kept and what moved in a run. StoreLocation::parse accepts "sqlite"
 * or a postgres URI, and refuses a URI that carries a password. chooseStoreLocation takes its text
 * from the option, then VELTOR_STORE, then Config.ini, and can attach a password source that is
 * read at each connection. changes and stillAbsent both start from reachedPairs, which gathers
 * pairs() of the run alone or of each group member, keeping one move per domain, keyword and
 * lookup. changes then sorts the moves into kinds and orders them.
 */
#include "store/run_database.h"

#include "config/config_layout.h"
#include "platform/charset.h"
#include "platform/ini_file.h"
#include "store/run_store.h"
#include "store/sql_run_database.h"
#include "store/store_passwords.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <tuple>

namespace veltor {
namespace {

// TEXT with its %XX escapes decoded, as libpq reads a URI's parameters.
std::string percentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A '%' that is not followed by two hex digits is kept as it stands; the test i + 2 < size
    // makes sure both digits exist before they are read.
    if (text[i] == '%' && i + 2 < text.size() &&
        std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      // The two hex digits are read in base 16: "%41" becomes 65, which is 'A'.
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// "X" is the shown text of a value that is absent; every absent check in this file compares
// against it.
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
  // Reached only for a value outside the enumerators listed above.
  return 5;
}

// The size of a move among moves of its kind.
double moveSize(const Move& move) {
  if (move.kind == MoveKind::Count)
    return move.share ? std::fabs(*move.share) : HUGE_VAL;  // from 0: larger than any share
  // For a position, this is the number of places moved; for any other kind, it is the absolute
  // amount.
  return static_cast<double>(std::llabs(move.amount));
}

}  // namespace

StoreLocation StoreLocation::sqliteFile(std::filesystem::path file) {
  StoreLocation location;
  location.m_file = std::move(file);
  return location;
}

std::string StoreLocation::shown() const { return isServer() ? m_conninfo : m_file.string(); }

std::string StoreLocation::account() const {
  if (!isServer()) return {};
  // PQconninfoParse reports a parse failure by returning null options, and its message is freed
  // whether or not it is used.
  char* refused = nullptr;
  PQconninfoOption* options = PQconninfoParse(m_conninfo.c_str(), &refused);
  if (refused) PQfreemem(refused);
  if (!options) return m_conninfo;  // parse() took it; libpq would refuse it as it stands
  std::string user, host, port, database;
  for (const PQconninfoOption* o = options; o->keyword; ++o) {
    if (!o->val) continue;
    const std::string_view keyword = o->keyword;
    if (keyword == "user") user = o->val;
    if (keyword == "host") host = o->val;
    if (keyword == "port") port = o->val;
    if (keyword == "dbname") database = o->val;
  }
  PQconninfoFree(options);
  return (user.empty() ? "" : user + "@") + host + (port.empty() ? "" : ":" + port) + "/" +
         database;
}

std::optional<StoreLocation> StoreLocation::parse(std::string_view text,
                                                  const std::filesystem::path& folder,
                                                  std::string& error) {
  if (text == "sqlite") return sqliteFile(folder / kStoreFileName);
  const std::size_t scheme = text.find("://");
  const std::string_view name = scheme == std::string_view::npos ? "" : text.substr(0, scheme);
  if (name != "postgresql" && name != "postgres") {
    error = "a store is 'sqlite' or a URI postgresql://user@host:port/database, not '" +
            std::string(text.substr(0, 64)) + "'";
    return std::nullopt;
  }
  // The cast to unsigned char means bytes of 0x80 and above (UTF-8) pass, while a space and every
  // control byte are refused.
  if (std::any_of(text.begin(), text.end(),
                  [](char c) { return static_cast<unsigned char>(c) <= ' '; })) {
    error = "the store's URI holds a space or a control character";
    return std::nullopt;
  }
  // scheme cannot be npos here, because an empty name has already been refused.
  const std::string_view rest = text.substr(scheme + 3);
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?"));
  // Only a ':' before the last '@' of the authority counts: "u:p@h" is refused, while "u@h:5432"
  // is accepted because its ':' is the port's.
  const std::size_t at = authority.rfind('@');
  const bool inUser =
      at != std::string_view::npos && authority.substr(0, at).find(':') != std::string_view::npos;
  bool inQuery = false;
  if (const std::size_t query = rest.find('?'); query != std::string_view::npos) {
    std::string_view parameters = rest.substr(query + 1);
    while (!parameters.empty()) {
      const std::string_view parameter = parameters.substr(0, parameters.find('&'));
      // std::min keeps the last parameter, which has no '&' after it, from removing past the end
      // of the view.
      parameters.remove_prefix(std::min(parameters.size(), parameter.size() + 1));
      // The key is percent-decoded and lowercased before the check, so "PassWord=" and
      // "pass%77ord=" are caught as well.
      if (asciiLower(percentDecoded(parameter.substr(0, parameter.find('=')))) == "password")
        inQuery = true;
    }
  }
  if (inUser || inQuery) {
    error =
        "the store's URI holds a password; give it in ~/.pgpass, PGPASSFILE or PGPASSWORD "
        "instead";
    return std::nullopt;
  }
  StoreLocation location;
  location.m_file = folder / kStoreFileName;
  location.m_conninfo = std::string(text);
  return location;
}

std::optional<StoreLocation> chooseStoreLocation(const std::filesystem::path& folder,
                                                 const std::optional<std::string>& option,
                                                 std::string& error, SecretStore* secrets) {
  std::string text;
  std::string from;
  if (option) {
    text = *option;
    from = "--store";
  } else if (const char* environment = std::getenv("VELTOR_STORE"); environment && *environment) {
    text = environment;
    from = "VELTOR_STORE";
  } else {
    text = IniFile(folder / kConfigFileName).readString("Store", "Url", "");
    from = "[Store] Url= of Config.ini";
  }
  // Empty text, whatever its source, falls back to Veltor.db in FOLDER; an empty VELTOR_STORE is
  // skipped in favour of Config.ini.
  if (text.empty()) return StoreLocation::sqliteFile(folder / kStoreFileName);
  std::optional<StoreLocation> location = StoreLocation::parse(text, folder, error);
  // The message names its source, as in "VELTOR_STORE: the store's URI holds a space…".
  if (!location) error = from + ": " + error;
  if (location && location->isServer() && secrets) {
    // Read at each connection that needs it: a password set in the settings meanwhile is used.
    location->setPasswordSource([passwords = std::make_shared<StorePasswords>(folder, *secrets),
                                 account = location->account()] {
      return passwords->read(account);
    });
  }
  return location;
}

std::unique_ptr<RunDatabase> openRunDatabase(const StoreLocation& location, RunDatabase::Use use,
                                             int busyMilliseconds) {
  // This is the only engine built here; busyMilliseconds is passed through unchanged.
  return std::make_unique<store::SqlRunDatabase>(location, use, busyMilliseconds);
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
      // Only positive amounts need the '+'; a negative amount carries its own '-', and zero shows
      // as "0".
      return (move.amount > 0 ? "+" : "") + std::to_string(move.amount);
  }
  return {};
}

std::string shareText(const Move& move) {
  if (move.kind != MoveKind::Count || !move.share) return {};
  char text[32];
  // A share of 0.125 prints as "+12.5%".
  std::snprintf(text, sizeof text, "%+.1f%%", *move.share * 100.0);
  return text;
}

std::vector<Move> RunDatabase::reachedPairs(std::int64_t run, Reach reach) {
  if (reach == Reach::Run) return pairs(run);
  // A part run again (a pod that was restarted) holds some figures twice: its newest value
  // stands for the group.
  std::vector<Move> all;
  std::set<std::tuple<std::string, std::string, std::string>> seen;
  const std::vector<std::int64_t> members = groupRuns(run);
  // members come oldest first, so walking them in reverse means the first entry kept for each
  // figure is the newest member's.
  for (auto member = members.rbegin(); member != members.rend(); ++member) {
    for (Move& move : pairs(*member)) {
      if (seen.emplace(move.domain, move.keyword, move.lookup).second)
        all.push_back(std::move(move));
    }
  }
  return all;
}

std::vector<Move> RunDatabase::stillAbsent(std::int64_t run, Reach reach) {
  std::vector<Move> absent = reachedPairs(run, reach);
  // Only pairs whose values are "X" on both sides remain.
  std::erase_if(absent, [](const Move& m) { return !isAbsent(m.after) || !isAbsent(m.before); });
  for (Move& move : absent) move.kind = MoveKind::BecameAbsent;
  return absent;
}

std::vector<Move> RunDatabase::changes(std::int64_t run, Reach reach) {
  std::vector<Move> moves;
  for (Move& move : reachedPairs(run, reach)) {
    // The same shown text means no move, even if a number could be parsed from it.
    if (move.after.shown == move.before.shown) continue;
    const bool position = move.lookup.starts_with("rank.");
    if (isAbsent(move.after)) {
      move.kind = MoveKind::BecameAbsent;
    } else if (move.after.number && move.before.number) {
      if (position) {
        move.kind = MoveKind::Position;
        // A smaller rank is better, so the amount is before minus after: going from rank 5 to rank
        // 2 gives +3.
        move.amount = *move.before.number - *move.after.number;
      } else {
        move.kind = MoveKind::Count;
        // Going from 200 to 150 gives -50, with a share of -0.25.
        move.amount = *move.after.number - *move.before.number;
        // When the value before is 0, the share stays unset, and moveSize then ranks the move
        // above every move with a share.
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
  // The sort is stable, so moves of the same kind and size keep the order reachedPairs gave them;
  // within a kind, larger moves come first.
  std::stable_sort(moves.begin(), moves.end(), [](const Move& a, const Move& b) {
    if (kindOrder(a.kind) != kindOrder(b.kind)) return kindOrder(a.kind) < kindOrder(b.kind);
    return moveSize(a) > moveSize(b);
  });
  return moves;
}

}  // namespace veltor
