#include "app/features.h"

#include <vector>

namespace veltor {
#define VELTOR_DECLARE(name) \
  namespace name {           \
  HostKeys hostKeys();       \
  }
VELTOR_ALL_FEATURES(VELTOR_DECLARE)
#undef VELTOR_DECLARE

namespace app {

HostKeys hostKeys() {
  // Constant data of the features: collected once, kept for the run.
  static const std::vector<HostKey> keys = [] {
    std::vector<HostKey> all;
    auto add = [&all](HostKeys more) { all.insert(all.end(), more.begin(), more.end()); };
#define VELTOR_ADD(name) add(name::hostKeys());
    VELTOR_ALL_FEATURES(VELTOR_ADD)
#undef VELTOR_ADD
    return all;
  }();
  return keys;
}

}  // namespace app
}  // namespace veltor
