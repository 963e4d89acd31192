#pragma once

// --shard K/N: the K-th of N parts of a run's items, so that N machines (the pods of an indexed
// Job, or timers on several hosts) share one list without talking to each other. An item's part
// is a stable hash of its text (FNV-1a, the same on every machine, build and run), so the N parts
// are disjoint and together the whole list whatever order the lists come in.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltor::cli {

struct Shard {
  int index = 1;  // K, 1 ≤ K ≤ N
  int count = 1;  // N

  // TEXT as "K/N"; nullopt, with ERROR, for anything else.
  static std::optional<Shard> parse(std::string_view text, std::string& error);

  // Whether the item KEY (its text as the lists hold it) is in this part.
  bool holds(std::string_view key) const;
  // The same for a domain × keyword pair.
  bool holds(std::string_view domain, std::string_view keyword) const;
};

// The 64-bit FNV-1a hash of TEXT.
std::uint64_t stableHash(std::string_view text);

class Args;
class Context;

// The --shard of ARGS into SHARD (left empty when it is not given); false after telling the user
// that it is wrong (STATUS: the exit status to return).
bool readShard(Context& context, const Args& args, std::optional<Shard>& shard, int& status);
// ITEMS in SHARD, in their order; all of them without one.
std::vector<std::string> itemsOf(const std::optional<Shard>& shard, std::vector<std::string> items);
// The option entry every command with parts declares.
inline constexpr const char* kShardHelp =
    "ask only the K-th of N parts of the items (1 <= K <= N; the same parts on every machine)";

}  // namespace veltor::cli
