#pragma once

// Tests write their fixtures' INI files through this: a refused write ends the test at once,
// where it happened, instead of showing up later as a puzzling difference.

#include "platform/ini_file.h"

#include <cstdio>
#include <cstdlib>

namespace veltor::testing {

inline void written(const WriteResult& refused) {
  if (!refused) return;
  std::fprintf(stderr, "fixture write refused: %s\n", refused->message().c_str());
  std::abort();
}

}  // namespace veltor::testing
