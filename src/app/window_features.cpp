/*
 * Builds the desktop program's features by expanding the feature-list macro twice: once to declare
 * each feature's createFeature factory, then to call every factory in list order and keep only the
 * non-null results.
 */
#include "app/window_features.h"

#include "app/features.h"

namespace veltor {
#define VELTOR_DECLARE(name)                                       \
  namespace name {                                                 \
  std::unique_ptr<Feature> createFeature(FeatureContext& context); \
  }
VELTOR_ALL_FEATURES(VELTOR_DECLARE)
#undef VELTOR_DECLARE

namespace app {

std::vector<std::unique_ptr<Feature>> createFeatures(FeatureContext& context) {
  std::vector<std::unique_ptr<Feature>> features;
#define VELTOR_CREATE(name) \
  if (auto feature = name::createFeature(context)) features.push_back(std::move(feature));
  VELTOR_ALL_FEATURES(VELTOR_CREATE)
#undef VELTOR_CREATE
  return features;
}

}  // namespace app
}  // namespace veltor
