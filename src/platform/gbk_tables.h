#pragma once

// The GBK conversion tables, made from iconv when the program is built (make_gbk_tables.cpp) so
// that no process spends its start on the hundred thousand iconv calls they take. Each entry holds
// what iconv gives for that one sequence; the tests compare the table-driven conversions with
// iconv's on every sequence.

#include <cstdint>

namespace veltor::gbk_tables {

// One or two narrow bytes; SIZE 0 where iconv gave no such result.
struct Bytes {
  unsigned char size;
  char bytes[2];
};

// GB18030 bytes to narrow text (decoding to UTF-16 and narrowing that).
// A byte 0x80..0xFF that starts no character, indexed by byte - 0x80.
extern const char kDecodeSingle[0x80];
// The two-byte characters whose narrow form is their own two bytes, one bit each.
extern const std::uint64_t kDecodeAsIs[0x10000 / 64];
// Indexed by lead << 8 | trail; size 0 where the two bytes are not one character.
extern const Bytes kDecodePairs[0x10000];

// GBK narrow text to UTF-16: indexed by (lead - 0x80) << 8 | trail, 0 where the two bytes are not
// one character; a lone byte, indexed by byte - 0x80.
extern const char16_t kWidePair[0x8000];
extern const char16_t kWideSingle[0x80];

// One UTF-16 unit to GBK; size 0 where iconv gave a result of another length ("?" for a
// character GBK does not hold and for a lone surrogate).
extern const Bytes kNarrow[0x10000];

}  // namespace veltor::gbk_tables
