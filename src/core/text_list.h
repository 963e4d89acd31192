#pragma once

// The items of a typed list (a memo of the window, a list file of veltor-cli): one per line, line
// ends of either kind, surrounding blanks trimmed and blank lines skipped, so a stray empty line
// is never asked as an empty domain or keyword.

#include <string>
#include <string_view>
#include <vector>

namespace veltor {

std::vector<std::string> listItems(std::string_view text);
// LINE without the spaces, tabs and line-end bytes around it.
std::string_view trimBlanks(std::string_view line);

}  // namespace veltor
