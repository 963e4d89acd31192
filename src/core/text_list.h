#pragma once

// Splitting typed text into lines. Two rules, each named for what it keeps:
//
// - listItems: the items of a list (a memo of the window, a list file of veltor-cli): one per line,
//   surrounding blanks trimmed and blank lines skipped, so a stray empty line is never asked as an
//   empty domain or keyword.
// - textLines: the lines of a text as typed: nothing trimmed and empty lines kept (a memo whose
//   rows line up with a grid's rows), a final line end closing the last line rather than starting
//   an empty one.
//
// Both take "\r\n", "\r" and "\n" as line ends.

#include <string>
#include <string_view>
#include <vector>

namespace veltor {

std::vector<std::string> listItems(std::string_view text);
std::vector<std::string> textLines(std::string_view text);
// LINES joined with "\n" between them (the inverse of textLines for text without "\r").
std::string joinLines(const std::vector<std::string>& lines);
// LINE without the spaces, tabs and line-end bytes around it.
std::string_view trimBlanks(std::string_view line);

}  // namespace veltor
