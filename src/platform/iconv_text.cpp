/*
 * Converts a whole buffer through a caller-opened iconv descriptor in either direction, growing
 * the output when iconv reports it full (E2BIG) and, on an invalid or truncated input, writing a
 * replacement, skipping the bad input and resetting the descriptor's shift state before
 * continuing.
 */
#include "platform/iconv_text.h"

#include <cerrno>

namespace veltor {

std::u16string decodeWith(iconv_t cd, std::string_view bytes) {
  std::u16string out;
  out.resize(bytes.size() + 8);
  char* in = const_cast<char*>(bytes.data());
  std::size_t inLeft = bytes.size();
  std::size_t written = 0;
  while (inLeft > 0) {
    char* outPtr = reinterpret_cast<char*>(out.data() + written);
    std::size_t outLeft = (out.size() - written) * sizeof(char16_t);
    const std::size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    // iconv advances outPtr itself, so the count of units written is recovered from how much room
    // is left.
    written = out.size() - outLeft / sizeof(char16_t);
    if (rc != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) {
      // Doubling plus 16 keeps growing even a tiny buffer.
      out.resize(out.size() * 2 + 16);
      continue;
    }
    // EILSEQ or EINVAL (truncated sequence at the end): replace one byte and go on.
    if (written >= out.size()) out.resize(out.size() * 2 + 16);
    out[written++] = kReplacement;
    ++in;
    --inLeft;
    // Clears the shift state so the next call does not continue from the failed sequence.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  out.resize(written);
  return out;
}

std::string encodeWith(iconv_t cd, std::u16string_view wide) {
  std::string out;
  out.resize(wide.size() * 2 + 8);
  char* in = reinterpret_cast<char*>(const_cast<char16_t*>(wide.data()));
  std::size_t inLeft = wide.size() * sizeof(char16_t);
  std::size_t written = 0;
  while (inLeft > 0) {
    char* outPtr = out.data() + written;
    std::size_t outLeft = out.size() - written;
    const std::size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    written = out.size() - outLeft;
    if (rc != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) {
      out.resize(out.size() * 2 + 16);
      continue;
    }
    if (written >= out.size()) out.resize(out.size() * 2 + 16);
    out[written++] = '?';
    // Skip one character: a surrogate pair is two units, anything else one.
    const char16_t unit = *reinterpret_cast<const char16_t*>(in);
    std::size_t skip = sizeof(char16_t);
    if (unit >= 0xD800 && unit <= 0xDBFF && inLeft >= 2 * sizeof(char16_t)) {
      const char16_t next = *reinterpret_cast<const char16_t*>(in + sizeof(char16_t));
      if (next >= 0xDC00 && next <= 0xDFFF) skip *= 2;
    }
    // With an odd byte count, only one byte may be left to skip.
    if (skip > inLeft) skip = inLeft;
    in += skip;
    inLeft -= skip;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  out.resize(written);
  return out;
}

}  // namespace veltor
