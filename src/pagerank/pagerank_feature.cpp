/*
 * Wires the PageRank batch into the main window. The constructor builds one PageRankBatch from the
 * context, then a PageRankPanel over it, then a PageRankSettings over both; that order is required
 * because the panel holds the batch by reference and the settings hold both. The panel's typed
 * domain is passed to mirrorDomainText, and the batch's progress goes to the context's watcher.
 */
#include "pagerank/pagerank_feature.h"
#include "pagerank/pagerank_keys.h"

#include "pagerank/pagerank_batch.h"
#include "pagerank/pagerank_panel.h"
#include "platform/charset.h"
#include "shell/domain_mirror.h"
#include "shell/qt_bridge.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QStringList>

namespace veltor {

PageRankSettings::PageRankSettings(PageRankPanel& panel, PageRankBatch& batch)
    : m_panel(panel), m_batch(batch) {}

void PageRankSettings::load(const LoadedSettings& settings) {
  QStringList domains;
  for (const std::string& domain : settings.domains) domains.append(toQString(domain));
  // The list of a running batch stays: copy and export decide by it.
  if (!m_batch.running()) m_panel.in_pr->setPlainText(domains.join(QLatin1Char('\n')));
  {
    // Blocking signals keeps this refill from emitting currentTextChanged, which the panel would
    // forward as domainTextChanged.
    const QSignalBlocker block(m_panel.in_Pagerank);
    m_panel.in_Pagerank->clear();
    m_panel.in_Pagerank->addItems(domains);
    // An empty list leaves the box blank; otherwise the first saved domain shows.
    m_panel.in_Pagerank->setEditText(domains.isEmpty() ? QString() : domains.first());
  }
  m_panel.isTruth->setChecked(truthChecked(settings));
}

void PageRankSettings::store(ConfigValues& values) const {
  values.setFlag(PageRankKeys::Truth, m_panel.isTruth->isChecked());
}

PageRankFeature::PageRankFeature(FeatureContext& context)
    : m_batch(std::make_unique<PageRankBatch>(context.http,
                                              PageRankAddresses::fromHosts(context.hosts),
                                              context.currentDomain, context.ui, context.folder)) {
  m_batch->recorder().setStore(context.store);
  m_panel = new PageRankPanel(*m_batch, context.ui);
  m_panel->setResultWindows(&context.grid, &context.copy);
  m_settings = std::make_unique<PageRankSettings>(*m_panel, *m_batch);
  PageRankPanel* panel = m_panel;
  // The panel is also the connection's context, so the connection ends when the panel is
  // destroyed.
  QObject::connect(panel, &PageRankPanel::domainTextChanged, panel,
                   [panel](const QString& text) { mirrorDomainText(panel->in_Pagerank, text); });
  context.progress.watch(m_batch->progress(), toQString(gbk("PR批量查询")));
}

// Stops the batch before the members are destroyed, while the panel and settings still refer to
// it.
PageRankFeature::~PageRankFeature() { shutdown(); }

std::vector<FeaturePanel> PageRankFeature::panels() {
  // The defaultButton and domainBox names match the objectName values the panel gives its start
  // button and its domain box.
  return {{.number = kPanel,
           .widget = m_panel,
           .defaultButton = "cmdPRChk",
           .navigation = {.button = 3, .caption = "PR批量查询", .top = 179},
           .domainBox = "in_Pagerank"}};
}

SettingsPiece* PageRankFeature::settingsPiece() { return m_settings.get(); }

void PageRankFeature::shutdown() {
  if (m_batch) m_batch->shutdown();
}

namespace pagerank {
std::unique_ptr<Feature> createFeature(FeatureContext& context) {
  return std::make_unique<PageRankFeature>(context);
}
}  // namespace pagerank

}  // namespace veltor
