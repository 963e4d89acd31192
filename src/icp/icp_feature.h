#pragma once

// The ICP filing query's window part: the panel KPanel9 over one IcpQuery. Nothing of the panel is
// kept in Config.ini.

#include "shell/feature.h"

#include <memory>

namespace veltor {

class IcpPanel;
class IcpQuery;

class IcpFeature final : public Feature {
 public:
  explicit IcpFeature(FeatureContext& context);
  ~IcpFeature() override;
  IcpFeature(const IcpFeature&) = delete;
  IcpFeature& operator=(const IcpFeature&) = delete;

  static constexpr int kPanel = 9;

  std::vector<FeaturePanel> panels() override;
  void shutdown() override;

 private:
  std::unique_ptr<IcpQuery> m_query;
  IcpPanel* m_panel = nullptr;  // owned by the frame once handed over
};

namespace icp {
std::unique_ptr<Feature> createFeature(FeatureContext& context);
}

}  // namespace veltor
