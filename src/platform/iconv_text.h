#pragma once

// Whole-text conversion through one iconv converter, with the program's rules for bad input.
// Shared by the charset functions and the build step that makes the GBK tables from iconv.

#include <iconv.h>

#include <string>
#include <string_view>

namespace veltor {

inline constexpr char16_t kReplacement = 0xFFFD;

// Decodes BYTES with CD into UTF-16; undecodable bytes become U+FFFD, one per byte.
std::u16string decodeWith(iconv_t cd, std::string_view bytes);

// Encodes WIDE into the target of CD; characters the target cannot hold become "?".
std::string encodeWith(iconv_t cd, std::u16string_view wide);

}  // namespace veltor
