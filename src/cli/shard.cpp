/*
 * Parses --shard K/N and splits a command's items into N parts by a 64-bit FNV-1a hash of each
 * item, so processes given the same items and N, each with its own K, pick disjoint parts that
 * together cover every item. readShard takes the option from a command's arguments and reports a
 * bad value as a usage error; itemsOf then keeps the items of the chosen part, or all of them
 * without the option.
 */
#include "cli/shard.h"

#include "cli/cli.h"
#include "platform/fnv1a.h"

#include <charconv>

namespace veltor::cli {
namespace {

// The whole text must be decimal digits giving at least 1: "3", not "", "0", "-1" or "3x".
std::optional<int> positive(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty() || value < 1)
    return std::nullopt;
  return value;
}

}  // namespace

std::optional<Shard> Shard::parse(std::string_view text, std::string& error) {
  const std::size_t slash = text.find('/');
  const std::optional<int> index =
      slash == std::string_view::npos ? std::nullopt : positive(text.substr(0, slash));
  const std::optional<int> count =
      slash == std::string_view::npos ? std::nullopt : positive(text.substr(slash + 1));
  // A missing slash or a bad side on either side gives one message, quoting at most 32 characters
  // of the text.
  if (!index || !count) {
    error = "--shard takes K/N with 1 <= K <= N, not '" + std::string(text.substr(0, 32)) + "'";
    return std::nullopt;
  }
  if (*index > *count) {
    error = "--shard " + std::string(text) + ": the part K is beyond the N parts";
    return std::nullopt;
  }
  return Shard{*index, *count};
}

std::uint64_t stableHash(std::string_view text) { return fnv1a64(text); }

bool Shard::holds(std::string_view key) const {
  // Part K holds the keys whose hash modulo N is K-1: a hash of 10 with N = 4 leaves 2, so part 3.
  return stableHash(key) % static_cast<std::uint64_t>(count) ==
         static_cast<std::uint64_t>(index - 1);
}

bool Shard::holds(std::string_view domain, std::string_view keyword) const {
  // A byte no list line holds keeps "ab"+"c" apart from "a"+"bc".
  std::string key(domain);
  key += '\n';
  key += keyword;
  return holds(key);
}

bool readShard(Context& context, const Args& args, std::optional<Shard>& shard, int& status) {
  shard.reset();
  const std::optional<std::string> text = args.value("--shard");
  if (!text) return true;
  std::string error;
  shard = Shard::parse(*text, error);
  // status is set only on a bad value; a false return tells the caller to return it. Without
  // --shard the result is true and shard stays empty.
  if (!shard) status = context.usage(error);
  return shard.has_value();
}

std::vector<std::string> itemsOf(const std::optional<Shard>& shard,
                                 std::vector<std::string> items) {
  // Without a shard every item is kept, in its order.
  if (shard) std::erase_if(items, [&](const std::string& item) { return !shard->holds(item); });
  return items;
}

}  // namespace veltor::cli
