#pragma once

// The features of the desktop program, made in the order of src/app/features.h.

#include "shell/feature.h"

#include <memory>
#include <vector>

namespace veltor::app {

std::vector<std::unique_ptr<Feature>> createFeatures(FeatureContext& context);

}  // namespace veltor::app
