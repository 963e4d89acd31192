// The INI store over a hostile file: every read works, and a write of one key leaves every other
// section as it was and reads back as written.

#include "platform/ini_file.h"

#include "fuzz_support.h"

#include <algorithm>

namespace {

std::string expectedValue(std::string_view value) {
  // Line breaks are written as spaces; surrounding blanks are not part of a value.
  std::string out(value);
  std::replace(out.begin(), out.end(), '\r', ' ');
  std::replace(out.begin(), out.end(), '\n', ' ');
  const auto first = out.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return out.substr(first, out.find_last_not_of(" \t") - first + 1);
}

bool isFuzzSection(const std::string& name) {
  std::string lower(name);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower == "fuzz";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltor;
  const auto [content, value] = fuzz::splitAtNul(fuzz::asText(data, size));
  IniFile file(fuzz::writeScratch("store.ini", content));
  const std::vector<std::string> sections = file.readSections();
  std::vector<std::vector<std::pair<std::string, std::string>>> before;
  for (const std::string& section : sections) {
    before.push_back(file.readSectionValues(section));
    for (const auto& [key, unused] : before.back()) (void)file.readInteger(section, key, 0);
  }

  if (file.writeString("Fuzz", "k", value)) return 0;  // a refused write changes nothing
  if (file.readString("Fuzz", "k", "\x01") != expectedValue(value)) fuzz::fail("value read back");
  for (std::size_t i = 0; i < sections.size(); ++i) {
    if (isFuzzSection(sections[i])) continue;
    if (file.readSectionValues(sections[i]) != before[i]) fuzz::fail("another section changed");
  }
  return 0;
}
