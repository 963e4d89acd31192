// Writes the GBK conversion tables (gbk_tables.h) as a C++ source file: run by the build, so the
// tables hold what this system's iconv gives for every one- and two-byte sequence.
// Usage: make_gbk_tables OUTPUT.cpp

#include "platform/gbk_tables.h"
#include "platform/iconv_text.h"

#include <iconv.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using veltor::decodeWith;
using veltor::encodeWith;
using veltor::gbk_tables::Bytes;

constexpr std::size_t kNotRead = static_cast<std::size_t>(-1);

// The iconv path for BYTES (to UTF-16, then to GBK); WHOLE (when given) tells whether iconv read
// them as one character.
std::string iconvPath(iconv_t toWide, iconv_t toNarrow, std::string_view bytes, bool* whole) {
  iconv(toWide, nullptr, nullptr, nullptr, nullptr);
  if (whole) {
    char16_t units[4];
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char* outPtr = reinterpret_cast<char*>(units);
    std::size_t outLeft = sizeof units;
    const std::size_t rc = iconv(toWide, &in, &inLeft, &outPtr, &outLeft);
    *whole = rc != static_cast<std::size_t>(-1) && inLeft == 0;
    iconv(toWide, nullptr, nullptr, nullptr, nullptr);
  }
  iconv(toNarrow, nullptr, nullptr, nullptr, nullptr);
  return encodeWith(toNarrow, decodeWith(toWide, bytes));
}

// The number of bytes iconv writes for all of IN read at once (SIZE bytes) into OUT (at most
// ROOM bytes), or kNotRead when it does not read all of them. Each sequence is converted on its
// own: iconv spends microseconds on every error inside a longer conversion, and most of a table
// is errors.
std::size_t convertOne(iconv_t cd, const void* in, std::size_t size, void* out, std::size_t room) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* inPtr = static_cast<char*>(const_cast<void*>(in));
  char* outPtr = static_cast<char*>(out);
  std::size_t outLeft = room;
  const std::size_t rc = iconv(cd, &inPtr, &size, &outPtr, &outLeft);
  if (rc == static_cast<std::size_t>(-1) || size != 0) return kNotRead;
  return room - outLeft;
}

iconv_t open(const char* to, const char* from) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    std::fprintf(stderr, "make_gbk_tables: iconv cannot convert %s to %s\n", from, to);
    std::exit(1);
  }
  return cd;
}

struct Tables {
  std::vector<char> decodeSingle = std::vector<char>(0x80);
  std::vector<std::uint64_t> decodeAsIs = std::vector<std::uint64_t>(0x10000 / 64);
  std::vector<Bytes> decodePairs = std::vector<Bytes>(0x10000);
  std::vector<char16_t> widePair = std::vector<char16_t>(0x8000);
  std::vector<char16_t> wideSingle = std::vector<char16_t>(0x80);
  std::vector<Bytes> narrow = std::vector<Bytes>(0x10000);
};

// GB18030 bytes to narrow text: a valid two-byte character becomes what narrowing its character
// gives (its own bytes for all of GBK), a byte that starts no character what iconv makes of it.
void makeDecodeTables(Tables& t) {
  iconv_t toWide = open("UTF-16LE", "GB18030");
  iconv_t toNarrow = open("GBK", "UTF-16LE");
  for (unsigned b = 0x80; b <= 0xFF; ++b) {
    const char byte[1] = {static_cast<char>(b)};
    t.decodeSingle[b - 0x80] = iconvPath(toWide, toNarrow, std::string_view(byte, 1), nullptr)[0];
  }
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
    for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
      const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      bool whole = false;
      const std::string out = iconvPath(toWide, toNarrow, std::string_view(pair, 2), &whole);
      Bytes& e = t.decodePairs[(lead << 8) | trail];
      if (!whole || out.empty() || out.size() > 2) continue;
      e.size = static_cast<unsigned char>(out.size());
      e.bytes[0] = out[0];
      e.bytes[1] = out.size() > 1 ? out[1] : '\0';
      if (out.size() == 2 && static_cast<unsigned char>(out[0]) == lead &&
          static_cast<unsigned char>(out[1]) == trail) {
        const unsigned key = (lead << 8) | trail;
        t.decodeAsIs[key >> 6] |= std::uint64_t{1} << (key & 63);
      }
    }
  }
  iconv_close(toWide);
  iconv_close(toNarrow);
}

// GBK to UTF-16 and back: undecodable bytes become U+FFFD one byte at a time, characters GBK
// cannot hold "?".
void makeWideTables(Tables& t) {
  iconv_t toWide = open("UTF-16LE", "GBK");
  for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
    for (unsigned trail = 0; trail <= 0xFF; ++trail) {
      const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      char16_t unit = 0;
      // One unit from both bytes: the two bytes are one character. Otherwise the lead byte
      // stands alone and the trail byte is read afresh.
      if (convertOne(toWide, pair, 2, &unit, sizeof unit) == sizeof unit)
        t.widePair[((lead - 0x80) << 8) | trail] = unit;
    }
    const char byte[1] = {static_cast<char>(lead)};
    char16_t unit = 0;
    t.wideSingle[lead - 0x80] = convertOne(toWide, byte, 1, &unit, sizeof unit) == sizeof unit
                                    ? unit
                                    : veltor::kReplacement;
  }
  iconv_close(toWide);

  iconv_t toNarrow = open("GBK", "UTF-16LE");
  for (unsigned u = 0; u <= 0xFFFF; ++u) {
    Bytes& e = t.narrow[u];
    const char16_t unit = static_cast<char16_t>(u);
    char bytes[4] = {};
    const std::size_t size =
        u >= 0xD800 && u <= 0xDFFF ? kNotRead : convertOne(toNarrow, &unit, sizeof unit, bytes, 4);
    if (size == 1 || size == 2) {
      e.size = static_cast<unsigned char>(size);
      e.bytes[0] = bytes[0];
      e.bytes[1] = bytes[1];
    } else if (size == kNotRead) {
      e = {1, {'?', '\0'}};  // not held by GBK, or a surrogate alone
    }  // any other length stays 0: pages with that character take the iconv path
  }
  iconv_close(toNarrow);
}

// Numbers ten to a line keep the file small enough to read in a diff of two builds.
template <typename T, typename Write>
void writeArray(std::ofstream& out, const char* declaration, const std::vector<T>& values,
                Write write) {
  out << declaration << " = {\n";
  for (std::size_t i = 0; i < values.size(); ++i) {
    write(out, values[i]);
    out << (i + 1 == values.size() ? "\n" : (i % 10 == 9 ? ",\n" : ","));
  }
  out << "};\n\n";
}

// A char as a literal of its byte, whatever the signedness of char.
void writeChar(std::ofstream& out, char c) {
  static const char hex[] = "0123456789abcdef";
  const auto byte = static_cast<unsigned char>(c);
  out << "'\\x" << hex[byte >> 4] << hex[byte & 15] << '\'';
}

void writeBytes(std::ofstream& out, const Bytes& b) {
  out << '{' << unsigned{b.size} << ',';
  writeChar(out, b.bytes[0]);
  out << ',';
  writeChar(out, b.bytes[1]);
  out << '}';
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_gbk_tables OUTPUT.cpp\n");
    return 2;
  }
  Tables t;
  makeDecodeTables(t);
  makeWideTables(t);

  const std::string path = argv[1];
  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << "// Made by make_gbk_tables from this system's iconv when the program was built.\n"
           "#include \"platform/gbk_tables.h\"\n\n"
           "namespace veltor::gbk_tables {\n\n";
    const auto number = [](std::ofstream& o, auto v) { o << static_cast<long long>(v); };
    const auto word = [](std::ofstream& o, std::uint64_t v) { o << v << "u"; };
    writeArray(out, "const char kDecodeSingle[0x80]", t.decodeSingle, writeChar);
    writeArray(out, "const std::uint64_t kDecodeAsIs[0x10000 / 64]", t.decodeAsIs, word);
    writeArray(out, "const Bytes kDecodePairs[0x10000]", t.decodePairs, writeBytes);
    writeArray(out, "const char16_t kWidePair[0x8000]", t.widePair, number);
    writeArray(out, "const char16_t kWideSingle[0x80]", t.wideSingle, number);
    writeArray(out, "const Bytes kNarrow[0x10000]", t.narrow, writeBytes);
    out << "}  // namespace veltor::gbk_tables\n";
    if (!out.flush()) {
      std::fprintf(stderr, "make_gbk_tables: cannot write %s\n", temporary.c_str());
      return 1;
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::perror("make_gbk_tables");
    return 1;
  }
  return 0;
}
