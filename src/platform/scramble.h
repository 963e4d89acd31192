#pragma once

// The scrambling of a secret kept in Config.ini where the desktop has no secret store (the
// statistics view passwords, the proxy passwords). The key is a setting (StatMon/ScrambleKey, 16
// hexadecimal digits) so that it is not a constant of the program; every build falls back to the
// same key, so stored files stay readable. Scrambling hides nothing from whoever has the file: it
// keeps a password off a glance at the screen and out of a plain-text search.

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace veltor {

class IniFile;

using ScrambleKey = std::array<unsigned char, 8>;

inline constexpr std::string_view kScrambleKeySection = "StatMon";
inline constexpr std::string_view kScrambleKeyName = "ScrambleKey";

// The key used when the setting is missing or malformed.
ScrambleKey defaultScrambleKey();
// Exactly 16 hexadecimal digits (either case); nullopt otherwise.
std::optional<ScrambleKey> parseScrambleKey(std::string_view text);
// The key Config.ini names, or the default.
ScrambleKey readScrambleKey(const IniFile& config);

// Each byte XOR key[i mod 8] as two upper-case hexadecimal digits.
std::string ScrambleText(std::string_view plain, const ScrambleKey& key);
// The inverse of ScrambleText; an odd last character is ignored, a pair that is not hexadecimal
// reads as 0.
std::string UnscrambleText(std::string_view text, const ScrambleKey& key);

// A table of secrets kept as one scrambled value ("NAME<TAB>SECRET" lines: the proxy and store
// passwords' Passwords=): KEY of SECTION of CONFIG read back, NAME to SECRET; lines without a
// tab or without a secret are left out.
std::map<std::string, std::string> readScrambledTable(const IniFile& config,
                                                      std::string_view section,
                                                      std::string_view key);

}  // namespace veltor
