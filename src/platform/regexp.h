#pragma once

// The program's regular-expression object on PCRE2 (16-bit, UTF, JIT), taking the ECMAScript
// patterns the features are written in. Created, configured and used by one worker; never shared.
//
// A hostile page cannot crash or hang a worker: matching runs with a bounded JIT stack and a match
// limit, and once a limit is hit the expression yields no further matches for that text.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace veltor {

class TRegExp final {
 public:
  TRegExp();
  ~TRegExp();
  TRegExp(const TRegExp&) = delete;
  TRegExp& operator=(const TRegExp&) = delete;

  std::u16string Pattern;
  bool IgnoreCase = false;
  bool Global = false;

  // The matched texts, in the order found (only the first unless Global). An invalid pattern gives
  // no matches and sets error().
  std::vector<std::u16string> Execute(std::u16string_view text);

  // Execute without copies: the matches as views into TEXT (into a repaired copy the object keeps
  // when TEXT holds a lone surrogate), valid while TEXT lives and until the next call.
  std::vector<std::u16string_view> Matches(std::u16string_view text);

  // Empty when the last Execute compiled and ran cleanly; otherwise what went wrong (a bad pattern,
  // or a resource limit reached part way, in which case the matches found before it are returned).
  const std::string& error() const { return m_error; }

  // What Execute's error() would say of PATTERN itself (empty when PCRE2 takes it), without
  // preparing it for matching: a check of a pattern that is not run now.
  static std::string patternError(std::u16string_view pattern, bool ignoreCase = false);

  // The PCRE2 form of an ECMAScript pattern: "(.|\n)" becomes "[\s\S]" (same matches, no stack per
  // character). Exposed for tests.
  static std::u16string translatePattern(std::u16string_view ecmaPattern);

 private:
  struct Compiled;
  void compile();

  Compiled* m_compiled = nullptr;
  std::u16string m_compiledPattern;
  bool m_compiledIgnoreCase = false;
  std::u16string m_repaired;
  std::string m_error;
};

}  // namespace veltor
