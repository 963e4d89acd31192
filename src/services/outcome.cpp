/*
 * Builds and reads Outcome values. Each factory sets kind and lookup, and fills at most one of
 * value or cause, leaving the rest empty. valueOr, shown and reason then switch on kind to decide
 * what a caller displays: the value itself, a placeholder, or narrow text explaining why there is
 * none. kindName maps each kind to the fixed word veltor-cli prints.
 */
#include "services/outcome.h"

#include "platform/charset.h"
#include "platform/request_log.h"

namespace veltor {

Outcome Outcome::ofValue(std::string lookup, std::string value) {
  return Outcome{Kind::Value, std::move(value), std::move(lookup), {}};
}
Outcome Outcome::none(std::string lookup) { return Outcome{Kind::None, {}, std::move(lookup), {}}; }
Outcome Outcome::changed(std::string lookup, std::string missing) {
  return Outcome{Kind::Changed, {}, std::move(lookup), std::move(missing)};
}
Outcome Outcome::verification(std::string lookup) {
  return Outcome{Kind::Verification, {}, std::move(lookup), {}};
}
Outcome Outcome::failed(std::string lookup, std::string cause) {
  return Outcome{Kind::Failed, {}, std::move(lookup), std::move(cause)};
}
Outcome Outcome::refused(std::string lookup) {
  return Outcome{Kind::Refused, {}, std::move(lookup), {}};
}

std::string Outcome::valueOr(std::string_view absent) const {
  return kind == Kind::Value ? value : std::string(absent);
}

std::string Outcome::shown(std::string_view none) const {
  // This differs from valueOr only for None. Failed, Changed, Verification and Refused all fall
  // through to valueOr's default "X".
  return kind == Kind::None ? std::string(none) : valueOr();
}

std::string Outcome::reason() const {
  switch (kind) {
    case Kind::Value:
    case Kind::None:
      return {};
    case Kind::Changed:
      return changedPageReason(lookup);
    case Kind::Verification:
      return verificationPageReason();
    case Kind::Failed:
      // Failed is the only kind whose stored cause is returned as is. A Changed outcome's cause
      // (the markers not found) is not part of its reason.
      return cause;
    case Kind::Refused:
      return gbk("服务拒绝了请求中的验证码或密码");
  }
  return {};
}

std::string_view Outcome::kindName(Kind kind) {
  switch (kind) {
    case Kind::Value:
      return "ok";
    case Kind::None:
      return "none";
    case Kind::Changed:
      return "changed";
    case Kind::Verification:
      return "verification";
    case Kind::Failed:
      return "no reply";
    case Kind::Refused:
      return "refused";
  }
  // Reached only by a Kind value outside the named enumerators, which is reported with the same
  // word as Failed.
  return "no reply";
}

}  // namespace veltor
