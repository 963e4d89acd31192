#pragma once

// The 64-bit FNV-1a hash of bytes: cheap, and the same on every machine and in every build, for
// what must come out alike wherever it is worked out (a shard's part of a list, a journal
// record's checksum, a kept page's name, the stand-in's figures). No defence against a chosen
// input: nothing that an outsider steers is kept apart by it.

#include <cstdint>
#include <string_view>

namespace veltor {

constexpr std::uint64_t fnv1a64(std::string_view bytes) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ULL;
  }
  return hash;
}

}  // namespace veltor
