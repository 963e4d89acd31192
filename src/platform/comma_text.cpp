#include "platform/comma_text.h"

namespace veltor {

namespace {

// Space and the control bytes end an unquoted item and are skipped between items. Bytes of GBK
// characters (0x81 and above, trail bytes 0x40 and above) never fall in this range.
bool isSeparatorByte(unsigned char c) { return c <= 0x20; }

bool needsQuotes(std::string_view item) {
  for (char ch : item) {
    auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c == 0x7F || c == ',' || c == '"') return true;
  }
  return false;
}

}  // namespace

std::string joinCommaText(const std::vector<std::string>& items) {
  if (items.size() == 1 && items.front().empty()) return "\"\"";
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out.push_back(',');
    const std::string& item = items[i];
    if (!needsQuotes(item)) {
      out += item;
      continue;
    }
    out.push_back('"');
    for (char c : item) {
      if (c == '"') out.push_back('"');
      out.push_back(c);
    }
    out.push_back('"');
  }
  return out;
}

std::vector<std::string> splitCommaText(std::string_view text) {
  std::vector<std::string> items;
  std::size_t i = 0;
  const std::size_t n = text.size();
  auto skipSeparators = [&] {
    while (i < n && isSeparatorByte(static_cast<unsigned char>(text[i]))) ++i;
  };

  skipSeparators();
  while (i < n) {
    std::string item;
    if (text[i] == '"') {
      // Runs to the closing quote, a doubled quote standing for one; an unclosed quote runs to
      // the end.
      ++i;
      while (i < n) {
        if (text[i] == '"') {
          if (i + 1 < n && text[i + 1] == '"') {
            item.push_back('"');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item.push_back(text[i++]);
      }
    } else {
      std::size_t start = i;
      while (i < n && text[i] != ',' && !isSeparatorByte(static_cast<unsigned char>(text[i]))) ++i;
      item.assign(text.substr(start, i - start));
    }
    items.push_back(std::move(item));

    skipSeparators();
    if (i < n && text[i] == ',') {
      // A comma at the very end still closes an (empty) item after it.
      if (i + 1 == n) items.emplace_back();
      ++i;
      skipSeparators();
    }
  }
  return items;
}

}  // namespace veltor
