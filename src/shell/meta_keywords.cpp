#include "shell/meta_keywords.h"

#include "platform/charset.h"
#include "platform/comma_text.h"
#include "platform/regexp.h"

#include <array>

namespace veltor {
namespace {

// Blanks are the space and the control characters, as a plain trim takes them.
std::string trimmed(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  return std::string(text.substr(begin, end - begin));
}

std::u16string trimmed(std::u16string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && text[begin] <= u' ') ++begin;
  while (end > begin && text[end - 1] <= u' ') --end;
  return std::u16string(text.substr(begin, end - begin));
}

char16_t asciiLowerWide(char16_t c) { return c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c; }

bool matchesAt(std::u16string_view text, std::size_t at, std::u16string_view needle) {
  if (text.size() - at < needle.size()) return false;
  for (std::size_t i = 0; i < needle.size(); ++i) {
    if (asciiLowerWide(text[at + i]) != asciiLowerWide(needle[i])) return false;
  }
  return true;
}

// One pass, left to right, as a plain replace-all: text that a removal joins together is not
// looked at again.
std::u16string removeAllNoCaseWide(std::u16string_view text, std::u16string_view needle) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (matchesAt(text, i, needle)) {
      i += needle.size();
    } else {
      out.push_back(text[i++]);
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> keywordPageAddress(std::string_view answer) {
  std::string address = trimmed(answer);
  // Bytes, as everywhere in narrow text; "http://" alone (an empty domain box) is no address.
  if (address.size() <= 7) return std::nullopt;
  return address;
}

std::optional<std::vector<std::string>> MetaKeywords(std::u16string_view page) {
  TRegExp regExp;
  regExp.Pattern = u"<(.*?)keywords(.*?)>";
  regExp.IgnoreCase = true;
  regExp.Global = false;
  const std::vector<std::u16string> matches = regExp.Execute(page);
  if (matches.empty()) return std::nullopt;

  static constexpr std::array<std::u16string_view, 9> kRemovals = {
      u"keywords", u">", u"<", u"meta", u"name", u"\"", u"content", u"=", u"/"};
  std::u16string text = matches.front();
  for (std::u16string_view removal : kRemovals) text = trimmed(removeAllNoCaseWide(text, removal));
  return splitCommaText(narrow(text));
}

}  // namespace veltor
