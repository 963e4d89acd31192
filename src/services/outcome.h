#pragma once

// What one lookup made of one reply. Every value a feature shows comes from one of these, so a
// piece of a reply that is not a value can never reach a label, a cell or veltor-cli's output.

#include <string>
#include <string_view>

namespace veltor {

struct Outcome {
  enum class Kind {
    Value,         // the page held the value
    None,          // the service's own "no result" notice
    Changed,       // neither the value, nor the notice, nor a verification page
    Verification,  // a verification or block page
    Failed,        // no usable reply (CAUSE says why)
    Refused,       // the service's own refusal of the picture code or password asked with
  };

  Kind kind = Kind::Failed;
  std::string value;   // Value: the value (narrow text)
  std::string lookup;  // the lookup's name ("baidu.site")
  std::string cause;   // Failed: the reason (narrow); Changed: the markers not found (narrow);
                       // None: what was read, when it says more than "no result" (a ranking's
                       // "不在前100名")

  static Outcome ofValue(std::string lookup, std::string value);
  static Outcome none(std::string lookup);
  static Outcome changed(std::string lookup, std::string missing);
  static Outcome verification(std::string lookup);
  static Outcome failed(std::string lookup, std::string cause);
  static Outcome refused(std::string lookup);

  bool has() const { return kind == Kind::Value; }
  // The value, or "X" for anything else.
  std::string valueOr(std::string_view absent = "X") const;
  // The value, NONE where the service said it has no result, "X" for anything else.
  std::string shown(std::string_view none) const;
  // Narrow text telling why there is no value: empty for Value and None.
  std::string reason() const;
  // The kind as veltor-cli names it: "ok", "none", "changed", "verification", "no reply",
  // "refused".
  static std::string_view kindName(Kind kind);
};

}  // namespace veltor
