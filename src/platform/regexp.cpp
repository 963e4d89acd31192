#include "platform/regexp.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace veltor {

namespace {

// Work one pcre2_match call may spend before it gives up. Ordinary patterns over a 1 MiB page
// stay far below; catastrophic backtracking reaches it within a fraction of a second.
constexpr std::uint32_t kMatchLimit = 10'000'000;
// The interpreter (used only where JIT is unavailable) keeps its backtracking frames on the heap.
constexpr std::uint32_t kHeapLimitKiB = 64 * 1024;
constexpr std::size_t kJitStackStart = 32 * 1024;
constexpr std::size_t kJitStackMax = 1024 * 1024;

// One JIT stack and match context per thread: a TRegExp belongs to one worker, so nothing here is
// shared, and a worker running many expressions allocates the stack once.
class ThreadMatchContext final {
 public:
  ThreadMatchContext() {
    m_context = pcre2_match_context_create(nullptr);
    if (m_context == nullptr) return;
    pcre2_set_match_limit(m_context, kMatchLimit);
    pcre2_set_heap_limit(m_context, kHeapLimitKiB);
    m_jitStack = pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr);
    if (m_jitStack != nullptr) pcre2_jit_stack_assign(m_context, nullptr, m_jitStack);
  }
  ~ThreadMatchContext() {
    pcre2_match_context_free(m_context);
    pcre2_jit_stack_free(m_jitStack);
  }
  ThreadMatchContext(const ThreadMatchContext&) = delete;
  ThreadMatchContext& operator=(const ThreadMatchContext&) = delete;

  pcre2_match_context* get() const { return m_context; }

 private:
  pcre2_match_context* m_context = nullptr;
  pcre2_jit_stack* m_jitStack = nullptr;
};

pcre2_match_context* threadMatchContext() {
  thread_local ThreadMatchContext context;
  return context.get();
}

std::string pcreMessage(int code) {
  PCRE2_UCHAR16 buffer[256];
  int n = pcre2_get_error_message(code, buffer, sizeof buffer / sizeof buffer[0]);
  std::string out;
  if (n < 0) return "PCRE2 error " + std::to_string(code);
  for (int i = 0; i < n; ++i) {
    // The messages are ASCII.
    out.push_back(buffer[i] < 0x80 ? static_cast<char>(buffer[i]) : '?');
  }
  return out;
}

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Pages decoded with replacement never hold lone surrogates, but a page decoded elsewhere might.
// PCRE2 in UTF mode refuses such text outright, which would lose every match of the page.
bool hasLoneSurrogate(std::u16string_view text) {
  // Most pages hold no surrogate at all: eight units at a time settle that before the exact walk.
  std::size_t first = 0;
#if defined(__SSE2__)
  const __m128i mask = _mm_set1_epi16(static_cast<short>(0xF800));
  const __m128i surrogate = _mm_set1_epi16(static_cast<short>(0xD800));
  for (; first + 8 <= text.size(); first += 8) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + first));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(units, mask), surrogate)) != 0) break;
  }
#endif
  for (std::size_t i = first; i < text.size(); ++i) {
    char16_t c = text[i];
    if (isHighSurrogate(c)) {
      if (i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
        ++i;
        continue;
      }
      return true;
    }
    if (isLowSurrogate(c)) return true;
  }
  return false;
}

std::u16string replaceLoneSurrogates(std::u16string_view text) {
  std::u16string out(text);
  for (std::size_t i = 0; i < out.size(); ++i) {
    char16_t c = out[i];
    if (isHighSurrogate(c)) {
      if (i + 1 < out.size() && isLowSurrogate(out[i + 1])) {
        ++i;
        continue;
      }
      out[i] = u'\uFFFD';
    } else if (isLowSurrogate(c)) {
      out[i] = u'\uFFFD';
    }
  }
  return out;
}

// A backreference in the pattern would be renumbered if a group were taken away.
bool hasBackreference(std::u16string_view pattern) {
  for (std::size_t i = 0; i + 1 < pattern.size(); ++i) {
    if (pattern[i] != u'\\') continue;
    char16_t next = pattern[i + 1];
    if ((next >= u'1' && next <= u'9') || next == u'k') return true;
    ++i;
  }
  return false;
}

bool isPatternSyntax(char16_t c) {
  return std::u16string_view(u"\\^$.|?*+()[]{}").find(c) != std::u16string_view::npos;
}

// The character that ignoring case makes of C when matching an ASCII letter: PCRE2 lets the Kelvin
// sign match "k" and the long s match "s" besides the two ASCII cases.
char16_t foldCase(char16_t c) {
  if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + (u'a' - u'A'));
  if (c == 0x212A) return u'k';
  if (c == 0x017F) return u's';
  return c;
}

// Reads a plain text from PATTERN at AT into OUT, up to the first syntax character. Only characters
// whose matching is known exactly are taken: ASCII, and with the case ignored, beyond ASCII only
// the caseless CJK block (U+2E80 to U+9FFF). False when anything else stands in the text.
bool readPlainText(std::u16string_view pattern, std::size_t& at, bool ignoreCase,
                   std::u16string& out) {
  while (at < pattern.size()) {
    char16_t c = pattern[at];
    if (c == u'\\') {
      // An escaped punctuation character stands for itself; letters and digits are classes,
      // references or code escapes.
      if (at + 1 >= pattern.size()) return false;
      c = pattern[at + 1];
      const bool punctuation = c < 0x80 && c > u' ' && !(c >= u'0' && c <= u'9') &&
                               !(c >= u'a' && c <= u'z') && !(c >= u'A' && c <= u'Z');
      if (!punctuation) return false;
      at += 2;
    } else if (isPatternSyntax(c)) {
      return true;
    } else {
      ++at;
    }
    if (c == u'\n') return false;  // keeps the line-feed rule of "." simple
    if (c >= 0x80 && (ignoreCase ? (c < 0x2E80 || c > 0x9FFF) : (c >= 0xD800 && c <= 0xDFFF)))
      return false;
    out.push_back(ignoreCase ? foldCase(c) : c);
  }
  return true;
}

#if defined(__SSE2__)
// Which of eight units equal one of the (up to four) units a pattern character matches: two bits
// of the mask per unit.
struct UnitTest {
  __m128i want[4] = {};
  UnitTest() = default;
  UnitTest(const char16_t* units, std::size_t count) {
    for (std::size_t k = 0; k < 4; ++k)
      want[k] = _mm_set1_epi16(static_cast<short>(units[k < count ? k : 0]));
  }
  __m128i operator()(__m128i block) const {
    return _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi16(block, want[0]), _mm_cmpeq_epi16(block, want[1])),
        _mm_or_si128(_mm_cmpeq_epi16(block, want[2]), _mm_cmpeq_epi16(block, want[3])));
  }
};
#endif

// Where the next unit of TEXT from AT on is one of UNITS (one to four), or npos.
std::size_t nextOfAny(std::u16string_view text, std::size_t at, const char16_t* units,
                      std::size_t count) {
  const auto isOne = [&](char16_t c) {
    for (std::size_t k = 0; k < count; ++k)
      if (c == units[k]) return true;
    return false;
  };
#if defined(__SSE2__)
  const UnitTest test(units, count);
  for (; at + 8 <= text.size(); at += 8) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(test(block)));
    if (mask != 0) return at + static_cast<std::size_t>(__builtin_ctz(mask)) / 2;
  }
#endif
  for (; at < text.size(); ++at)
    if (isOne(text[at])) return at;
  return std::u16string_view::npos;
}

// The units that match the (folded) pattern character C; returns how many.
std::size_t unitsMatching(char16_t c, bool ignoreCase, char16_t* units) {
  std::size_t n = 0;
  units[n++] = c;
  if (!ignoreCase || c < u'a' || c > u'z') return n;
  units[n++] = static_cast<char16_t>(c - (u'a' - u'A'));
  if (c == u'k') units[n++] = 0x212A;
  if (c == u's') units[n++] = 0x017F;
  return n;
}

#if defined(__SSE2__)
// Which of eight units match one pattern character: with the case bit set on both sides, one
// comparison for a letter; four for "k" and "s" (the Kelvin sign and the long s).
class CharTest {
 public:
  CharTest(char16_t c, bool ignoreCase) {
    char16_t units[4];
    const std::size_t count = unitsMatching(c, ignoreCase, units);
    m_general = count > 2;
    m_any = UnitTest(units, count);
    const char16_t caseBit = count == 2 ? 0x20 : 0;
    m_bit = _mm_set1_epi16(static_cast<short>(caseBit));
    m_want = _mm_set1_epi16(static_cast<short>(units[0] | caseBit));
  }
  __m128i operator()(__m128i block) const {
    return m_general ? m_any(block) : _mm_cmpeq_epi16(_mm_or_si128(block, m_bit), m_want);
  }

 private:
  UnitTest m_any;
  bool m_general = false;
  __m128i m_bit = {};
  __m128i m_want = {};
};
#endif

// A plain text of a pattern (as compared: ASCII letters lower-cased when the case is ignored),
// with what searching for it needs, made once with the pattern.
class PlainText {
 public:
  PlainText(std::u16string text, bool ignoreCase)
      : m_text(std::move(text)),
        m_ignoreCase(ignoreCase),
        m_count(unitsMatching(m_text.front(), ignoreCase, m_units))
#if defined(__SSE2__)
        ,
        m_head(m_text.front(), ignoreCase),
        m_tail(m_text.back(), ignoreCase)
#endif
  {
  }

  std::size_t size() const { return m_text.size(); }

  // The first place from AT on where the text stands in TEXT, or npos. Candidates are the places
  // where its first and last characters stand at its distance, eight places at a time.
  std::size_t findIn(std::u16string_view text, std::size_t at) const {
#if defined(__SSE2__)
    if (m_text.size() >= 2) {
      const std::size_t span = m_text.size() - 1;
      for (; at + span + 8 <= text.size(); at += 8) {
        const auto* head = reinterpret_cast<const __m128i*>(text.data() + at);
        const auto* tail = reinterpret_cast<const __m128i*>(text.data() + at + span);
        const __m128i hits =
            _mm_and_si128(m_head(_mm_loadu_si128(head)), m_tail(_mm_loadu_si128(tail)));
        for (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits)); mask != 0;
             mask &= mask - 1) {
          if ((__builtin_ctz(mask) & 1) != 0) continue;  // the high byte of a unit
          const std::size_t place = at + static_cast<std::size_t>(__builtin_ctz(mask)) / 2;
          if (standsAt(text, place)) return place;
        }
      }
    }
#endif
    while (at < text.size()) {
      at = nextOfAny(text, at, m_units, m_count);
      if (at == std::u16string_view::npos) return at;
      if (standsAt(text, at)) return at;
      ++at;
    }
    return std::u16string_view::npos;
  }

 private:
  bool standsAt(std::u16string_view text, std::size_t at) const {
    if (text.size() - at < m_text.size()) return false;
    for (std::size_t k = 0; k < m_text.size(); ++k) {
      const char16_t c = m_ignoreCase ? foldCase(text[at + k]) : text[at + k];
      if (c != m_text[k]) return false;
    }
    return true;
  }

  std::u16string m_text;
  bool m_ignoreCase = false;
  char16_t m_units[4] = {};  // the units the first character matches
  std::size_t m_count = 0;
#if defined(__SSE2__)
  CharTest m_head;
  CharTest m_tail;
#endif
};

// Patterns of the form FIRST, then the shortest run of any characters (or of any but a line feed),
// then LAST, with FIRST and LAST plain texts, are what the features cut entries out of whole pages
// with. Their matches are found by searching for the two texts, several times faster than the
// general matcher, with the same results.
struct SpanForm {
  PlainText first;
  PlainText last;
  bool crossesLines = false;  // the run may hold line feeds
};

std::optional<SpanForm> spanForm(std::u16string_view pattern, bool ignoreCase) {
  std::u16string first;
  std::u16string last;
  bool crossesLines = false;
  std::size_t at = 0;
  if (!readPlainText(pattern, at, ignoreCase, first) || first.empty()) return {};
  const std::u16string_view rest = pattern.substr(at);
  std::size_t run = 0;
  for (const auto& [text, crosses] : {std::pair<std::u16string_view, bool>{u"[\\s\\S]*?", true},
                                      {u".*?", false},
                                      {u"(.*?)", false},
                                      {u"([\\s\\S]*?)", true}}) {
    if (rest.substr(0, text.size()) == text) {
      run = text.size();
      crossesLines = crosses;
      break;
    }
  }
  if (run == 0) return {};
  at += run;
  if (!readPlainText(pattern, at, ignoreCase, last) || last.empty() || at != pattern.size())
    return {};
  return SpanForm{PlainText(std::move(first), ignoreCase), PlainText(std::move(last), ignoreCase),
                  crossesLines};
}

// The matches of FORM in TEXT, as the general matcher finds them: the leftmost start, then the
// nearest end.
std::vector<std::u16string_view> spanMatches(const SpanForm& form, std::u16string_view text,
                                             bool global) {
  constexpr std::size_t npos = std::u16string_view::npos;
  std::vector<std::u16string_view> matches;
  // The next LAST and the next line feed at or after the place looked from; both only move on.
  std::size_t lastAt = 0;
  std::size_t lastFrom = 0;
  bool lastKnown = false;
  std::size_t feedAt = 0;
  bool feedKnown = false;
  std::size_t offset = 0;
  while (offset < text.size()) {
    const std::size_t start = form.first.findIn(text, offset);
    if (start == npos) break;
    const std::size_t from = start + form.first.size();
    if (!lastKnown || lastFrom > from || (lastAt != npos && lastAt < from)) {
      lastAt = form.last.findIn(text, from);
      lastFrom = from;
      lastKnown = true;
    }
    if (lastAt == npos) break;  // no later start can end either
    if (!form.crossesLines) {
      if (!feedKnown || (feedAt != npos && feedAt < from)) {
        static constexpr char16_t kFeed[1] = {u'\n'};
        feedAt = nextOfAny(text, from, kFeed, 1);
        feedKnown = true;
      }
      if (feedAt != npos && feedAt < lastAt) {
        // This line holds no end: the next start is looked for past its line feed.
        offset = feedAt + 1;
        continue;
      }
    }
    const std::size_t end = lastAt + form.last.size();
    matches.push_back(text.substr(start, end - start));
    if (!global) break;
    offset = end;
  }
  return matches;
}
}  // namespace

struct TRegExp::Compiled {
  pcre2_code* code = nullptr;
  pcre2_match_data* matchData = nullptr;
  std::optional<SpanForm> span;
  std::string compileError;

  Compiled() = default;
  Compiled(const Compiled&) = delete;
  Compiled& operator=(const Compiled&) = delete;
  ~Compiled() {
    pcre2_match_data_free(matchData);
    pcre2_code_free(code);
  }
};

TRegExp::TRegExp() = default;

TRegExp::~TRegExp() { delete m_compiled; }

std::u16string TRegExp::translatePattern(std::u16string_view ecmaPattern) {
  static constexpr std::u16string_view kAnyOrNewline = u"(.|\\n)";
  static constexpr std::u16string_view kAnyChar = u"[\\s\\S]";
  if (ecmaPattern.find(kAnyOrNewline) == std::u16string_view::npos ||
      hasBackreference(ecmaPattern)) {
    return std::u16string(ecmaPattern);
  }
  std::u16string out;
  out.reserve(ecmaPattern.size());
  bool inClass = false;
  for (std::size_t i = 0; i < ecmaPattern.size();) {
    char16_t c = ecmaPattern[i];
    if (c == u'\\') {
      out.append(ecmaPattern.substr(i, 2));
      i += 2;
      continue;
    }
    if (inClass) {
      if (c == u']') inClass = false;
    } else if (c == u'[') {
      inClass = true;
    } else if (ecmaPattern.substr(i, kAnyOrNewline.size()) == kAnyOrNewline) {
      out.append(kAnyChar);
      i += kAnyOrNewline.size();
      continue;
    }
    out.push_back(c);
    ++i;
  }
  return out;
}

namespace {

// PATTERN (the PCRE2 form) compiled without JIT; null with ERROR set when PCRE2 refuses it.
pcre2_code* compileCode(std::u16string_view translated, bool ignoreCase, std::string& error) {
  pcre2_compile_context* ccontext = pcre2_compile_context_create(nullptr);
  if (ccontext == nullptr) {
    error = "out of memory";
    return nullptr;
  }
  // "." stops only at a line feed, as in the engine the patterns were written for.
  pcre2_set_newline(ccontext, PCRE2_NEWLINE_LF);

  // ECMAScript meanings: \uHHHH and \xHH escapes, "[^]" as any character, "$" only at the very
  // end, a backreference to an unset group matching empty text.
  std::uint32_t options = PCRE2_UTF | PCRE2_ALT_BSUX | PCRE2_ALLOW_EMPTY_CLASS |
                          PCRE2_DOLLAR_ENDONLY | PCRE2_MATCH_UNSET_BACKREF;
  if (ignoreCase) options |= PCRE2_CASELESS;

  int errorCode = 0;
  PCRE2_SIZE errorOffset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR16>(translated.data()),
                                   translated.size(), options, &errorCode, &errorOffset, ccontext);
  pcre2_compile_context_free(ccontext);
  if (code == nullptr)
    error = "bad pattern at offset " + std::to_string(errorOffset) + ": " + pcreMessage(errorCode);
  return code;
}

}  // namespace

std::string TRegExp::patternError(std::u16string_view pattern, bool ignoreCase) {
  std::string error;
  pcre2_code_free(compileCode(translatePattern(pattern), ignoreCase, error));
  return error;
}

void TRegExp::compile() {
  delete m_compiled;
  m_compiled = new Compiled;
  m_compiledPattern = Pattern;
  m_compiledIgnoreCase = IgnoreCase;

  std::u16string translated = translatePattern(Pattern);
  m_compiled->code = compileCode(translated, IgnoreCase, m_compiled->compileError);
  if (m_compiled->code == nullptr) return;
  // Without JIT the interpreter runs the same pattern under the same limits, only slower.
  pcre2_jit_compile(m_compiled->code, PCRE2_JIT_COMPLETE);
  m_compiled->span = spanForm(translated, IgnoreCase);
  m_compiled->matchData = pcre2_match_data_create_from_pattern(m_compiled->code, nullptr);
  if (m_compiled->matchData == nullptr) {
    pcre2_code_free(m_compiled->code);
    m_compiled->code = nullptr;
    m_compiled->compileError = "out of memory";
  }
}

std::vector<std::u16string_view> TRegExp::Matches(std::u16string_view text) {
  m_error.clear();
  std::vector<std::u16string_view> matches;

  if (m_compiled == nullptr || m_compiledPattern != Pattern || m_compiledIgnoreCase != IgnoreCase) {
    compile();
  }
  if (m_compiled->code == nullptr) {
    m_error = m_compiled->compileError;
    return matches;
  }
  pcre2_match_context* mcontext = threadMatchContext();
  if (mcontext == nullptr) {
    m_error = "out of memory";
    return matches;
  }

  // Checked once here, so every match call can skip PCRE2's own check, which would otherwise walk
  // the whole page again for each match.
  m_repaired.clear();
  if (hasLoneSurrogate(text)) {
    m_repaired = replaceLoneSurrogates(text);
    text = m_repaired;
  }

  if (m_compiled->span) return spanMatches(*m_compiled->span, text, Global);

  const auto* subject = reinterpret_cast<PCRE2_SPTR16>(text.data());
  const std::size_t length = text.size();
  std::size_t offset = 0;
  while (offset <= length) {
    int rc = pcre2_match(m_compiled->code, subject, length, offset, PCRE2_NO_UTF_CHECK,
                         m_compiled->matchData, mcontext);
    if (rc == PCRE2_ERROR_NOMATCH) break;
    if (rc < 0) {
      m_error = pcreMessage(rc);
      break;
    }
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(m_compiled->matchData);
    std::size_t start = ovector[0];
    std::size_t end = ovector[1];
    matches.push_back(text.substr(start, end > start ? end - start : 0));
    if (!Global) break;

    if (end > start) {
      offset = end;
    } else {
      // An empty match: step over one character, as a global ECMAScript search does, so that the
      // loop always moves on and never starts inside a surrogate pair.
      std::size_t at = end > offset ? end : offset;
      bool pair = at + 1 < length && isHighSurrogate(text[at]) && isLowSurrogate(text[at + 1]);
      offset = at + (pair ? 2 : 1);
    }
  }
  return matches;
}

std::vector<std::u16string> TRegExp::Execute(std::u16string_view text) {
  const std::vector<std::u16string_view> views = Matches(text);
  return std::vector<std::u16string>(views.begin(), views.end());
}

}  // namespace veltor
