#pragma once

// Comma text: the list format of stored groups. Items joined with ","; an item holding a space, a
// comma, a double quote or a control byte is quoted with inner quotes doubled; one empty item is
// written as "" and an empty list as empty text.

#include <string>
#include <string_view>
#include <vector>

namespace veltor {

std::string joinCommaText(const std::vector<std::string>& items);
std::vector<std::string> splitCommaText(std::string_view text);

}  // namespace veltor
