#pragma once

// A made-up feature of a test build: everything it brings is declared here, in its own folder.

#include "config/config_layout.h"

#include <array>

namespace veltor::featurekit {

inline constexpr int kPanel = 15;

struct Keys {
  // Written at close after every key of the program's own features.
  static constexpr ConfigEntry Shown =
      ConfigEntry::boolean("Featurekit", "shown_Checked", false, 1000);
  static constexpr ConfigEntry Label = ConfigEntry::text("Featurekit", "label", "kit");
};

inline constexpr std::array<const ConfigEntry*, 2> kKeys = {&Keys::Shown, &Keys::Label};

}  // namespace veltor::featurekit
