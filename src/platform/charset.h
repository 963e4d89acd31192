#pragma once

// Character-set conversion between the program's narrow text (GBK bytes), wide text (UTF-16),
// UTF-8 and the charsets that pages declare. Backed by iconv with one converter per thread and
// direction; never fails on bad input: undecodable bytes become U+FFFD, and characters that GBK
// cannot hold become "?" when text is narrowed. GBK and UTF-8 pages, widen() and wideToUtf8 of
// well-formed text run on tables taken from iconv once, with the same results as iconv.

#include <optional>
#include <string>
#include <string_view>

namespace veltor {

// Decodes BYTES written in CHARSET into narrow text. "gb2312" and "gbk" (any letter case) are read
// with the GB18030 converter, as browsers do, since real pages declared gb2312 carry GBK
// characters. Those are decoded in one pass, with the results of decoding to wide text and
// narrowing it. Returns nullopt when CHARSET is none of the charsets the program knows (nothing is
// cached for it then).
std::optional<std::string> decodeToNarrow(std::string_view bytes, std::string_view charset);

// The two-pass form of the GBK decode (GB18030 to UTF-16, then to GBK): the reference the
// one-pass decode is checked and measured against.
std::string decodeGbkThroughIconv(std::string_view bytes);
// The same for UTF-8 pages (UTF-8 to UTF-16, then to GBK).
std::string decodeUtf8ThroughIconv(std::string_view bytes);

// Same, but to wide text.
std::optional<std::u16string> decodeToWide(std::string_view bytes, std::string_view charset);

std::u16string widen(std::string_view narrow);
// widen() into OUT, for a caller that widens page after page into one buffer.
void widenInto(std::string_view narrow, std::u16string& out);
// widen() as iconv alone gives it: the reference the table-driven widen is checked against.
std::u16string widenThroughIconv(std::string_view narrow);
std::string narrow(std::u16string_view wide);

std::string utf8ToNarrow(std::string_view utf8);
std::string narrowToUtf8(std::string_view narrow);
std::u16string utf8ToWide(std::string_view utf8);
std::string wideToUtf8(std::u16string_view wide);

// The narrow form of a UTF-8 literal, converted once and cached for the life of the program:
// gbk("找到相关网页"). Thread-safe; the reference stays valid.
const std::string& gbk(std::string_view utf8Literal);

// Lower-cases the ASCII letters A-Z only; the two bytes of a GBK character are never touched.
std::string asciiLower(std::string_view text);

// True when TEXT contains NEEDLE with ASCII letters compared without regard to case.
bool containsNoCase(std::string_view text, std::string_view needle);

// Removes every occurrence of NEEDLE from TEXT, ASCII letters compared without regard to case.
std::string removeAllNoCase(std::string_view text, std::string_view needle);

// Removes every exact occurrence of NEEDLE from TEXT.
std::string removeAll(std::string_view text, std::string_view needle);

}  // namespace veltor
