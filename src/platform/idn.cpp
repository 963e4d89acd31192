/*
 * Turns a UTF-8 domain name into one lower-cased ASCII form through libidn2, trying
 * nontransitional rules first, then transitional ones.
 */
#include "platform/idn.h"

#include <idn2.h>

#include <cstdlib>

namespace veltor {

namespace {

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

std::string asciiDomainForm(std::string_view name) {
  bool plain = true;
  // A name with no byte at or above 0x80 skips libidn2 and is only lower-cased, so "Example.COM"
  // gives "example.com".
  for (char c : name) plain = plain && static_cast<unsigned char>(c) < 0x80;
  if (plain) return lowerAscii(name);
  const std::string input(name);
  char* ascii = nullptr;
  const int status = idn2_to_ascii_8z(input.c_str(), &ascii, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
  if (status != IDN2_OK) {
    // A name of the older rules (a symbol the current ones refuse) still has one form.
    if (ascii) idn2_free(ascii);
    ascii = nullptr;
    // When both tries fail, the name is lower-cased unchanged.
    if (idn2_to_ascii_8z(input.c_str(), &ascii, IDN2_NFC_INPUT | IDN2_TRANSITIONAL) != IDN2_OK) {
      if (ascii) idn2_free(ascii);
      return lowerAscii(name);
    }
  }
  std::string result = lowerAscii(ascii);
  idn2_free(ascii);
  return result;
}

}  // namespace veltor
