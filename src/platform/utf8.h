#pragma once

// The shape of UTF-8 text, for checks of what a user typed before it goes anywhere.

#include <cstddef>
#include <string_view>

namespace veltor {

// The length of the UTF-8 sequence at TEXT[AT], 0 when it is not one (overlong forms, surrogates
// and values past U+10FFFF included).
std::size_t utf8SequenceLength(std::string_view text, std::size_t at);

}  // namespace veltor
