/*
 * Turns secrets into hexadecimal text by XOR with an eight-byte key that repeats every eight
 * bytes, and back. The key comes from Config.ini through readScrambleKey, with a built-in
 * fallback. readScrambledTable unscrambles one value and splits it into name and secret pairs.
 */
#include "platform/scramble.h"

#include "platform/ini_file.h"

namespace veltor {
namespace {

// Value of one hexadecimal digit in either case, -1 for anything else, which callers treat as a
// bad pair.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

ScrambleKey defaultScrambleKey() { return {0x5A, 0x3C, 0x96, 0xE1, 0x27, 0xB4, 0x4D, 0x8F}; }

std::optional<ScrambleKey> parseScrambleKey(std::string_view text) {
  if (text.size() != 16) return std::nullopt;
  ScrambleKey key{};
  for (std::size_t i = 0; i < key.size(); ++i) {
    const int high = hexDigit(text[2 * i]);
    const int low = hexDigit(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // Byte i comes from characters 2i and 2i+1: "A0" gives 10 * 16 + 0 = 160.
    key[i] = static_cast<unsigned char>(high * 16 + low);
  }
  return key;
}

ScrambleKey readScrambleKey(const IniFile& config) {
  const std::string text = config.readString(kScrambleKeySection, kScrambleKeyName, "");
  // A missing setting reads as "", which fails the length check and so also gives the default.
  return parseScrambleKey(text).value_or(defaultScrambleKey());
}

std::string ScrambleText(std::string_view plain, const ScrambleKey& key) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(plain.size() * 2);
  for (std::size_t i = 0; i < plain.size(); ++i) {
    // With a key byte of 0x0F, 'A' (0x41) becomes 0x4E and is written "4E"; the key index wraps
    // every 8 bytes.
    const auto byte =
        static_cast<unsigned char>(static_cast<unsigned char>(plain[i]) ^ key[i % key.size()]);
    out.push_back(kDigits[byte >> 4]);
    out.push_back(kDigits[byte & 0x0F]);
  }
  return out;
}

std::string UnscrambleText(std::string_view text, const ScrambleKey& key) {
  std::string out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size() / 2; ++i) {
    const int high = hexDigit(text[2 * i]);
    const int low = hexDigit(text[2 * i + 1]);
    // A non-hexadecimal pair becomes 0, so its output byte is the key byte itself.
    const int value = high < 0 || low < 0 ? 0 : high * 16 + low;
    out.push_back(static_cast<char>(static_cast<unsigned char>(value) ^ key[i % key.size()]));
  }
  return out;
}

std::map<std::string, std::string> readScrambledTable(const IniFile& config,
                                                      std::string_view section,
                                                      std::string_view key) {
  std::map<std::string, std::string> out;
  const std::string value = config.readString(section, key, "");
  if (value.empty()) return out;
  const std::string plain = UnscrambleText(value, readScrambleKey(config));
  std::string_view rest(plain);
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    const auto tab = line.find('\t');
    // Only the first tab splits, so a secret may hold tabs; a later line with the same name
    // replaces an earlier one.
    if (tab != std::string_view::npos && tab + 1 < line.size())
      out[std::string(line.substr(0, tab))] = std::string(line.substr(tab + 1));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return out;
}

}  // namespace veltor
