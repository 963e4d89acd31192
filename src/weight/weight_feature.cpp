// The Baidu weight query as the window holds it: its view (KPanel13, NavBtn13) over one
// BaiduWeight. Its switches are not stored in Config.ini.

#include "platform/charset.h"
#include "services/service_hosts.h"
#include "shell/feature.h"
#include "shell/qt_bridge.h"
#include "weight/baidu_weight.h"
#include "weight/weight_panel.h"

namespace veltor {
namespace {

class WeightFeature final : public Feature {
 public:
  explicit WeightFeature(FeatureContext& context)
      : m_weight(std::make_unique<BaiduWeight>(context.http,
                                               BaiduWeight::endpointsFrom(context.hosts))) {
    m_weight->recorder().setStore(context.store);
    m_panel = new WeightPanel(
        *m_weight, {context.hosts.base("WeightAizhan"), context.hosts.base("WeightChinaz"),
                    context.hosts.base("Weight51La")});
    context.progress.watch(m_weight->progress(), toQString(gbk("百度权重查询")));
  }
  ~WeightFeature() override { shutdown(); }

  std::vector<FeaturePanel> panels() override {
    return {{.number = 13,
             .widget = m_panel,
             .defaultButton = "cmdbdqz",
             .navigation = {.button = 13, .caption = "百度权重查询", .top = 354}}};
  }
  void shutdown() override {
    if (m_weight) m_weight->shutdown();
  }

 private:
  std::unique_ptr<BaiduWeight> m_weight;
  WeightPanel* m_panel = nullptr;
};

}  // namespace

namespace weight {
std::unique_ptr<Feature> createFeature(FeatureContext& context) {
  return std::make_unique<WeightFeature>(context);
}
}  // namespace weight

}  // namespace veltor
