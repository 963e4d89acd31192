/*
 * Both splitters scan for the next '\r' or '\n'; listItems trims and skips empty items, while
 * textLines keeps each line as typed and folds "\r\n" into one end.
 */
#include "core/text_list.h"

namespace veltor {

std::string_view trimBlanks(std::string_view line) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!line.empty() && blank(line.front())) line.remove_prefix(1);
  while (!line.empty() && blank(line.back())) line.remove_suffix(1);
  return line;
}

std::vector<std::string> listItems(std::string_view text) {
  std::vector<std::string> items;
  std::size_t start = 0;
  // Using <= reads a last item with no line end; for "a\r\nb" the gap between '\r' and '\n' yields
  // an empty item, which is dropped.
  while (start <= text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view item = trimBlanks(text.substr(start, end - start));
    if (!item.empty()) items.emplace_back(item);
    start = end + 1;
  }
  return items;
}

std::vector<std::string> textLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Using < closes the last line at a final end, so "a\n" gives {"a"} and empty text gives none.
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(text.substr(start, end - start));
    // "a\r\nb" gives {"a","b"}, but "a\r\rb" keeps an empty line between.
    if (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n') ++end;
    start = end + 1;
  }
  return lines;
}

std::string joinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += lines[i];
  }
  return text;
}

}  // namespace veltor
