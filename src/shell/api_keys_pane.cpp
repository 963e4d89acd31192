/*
 * Shows a pane that lists the catalogue's services needing an API key, says whether each has a
 * stored key and where it is kept, and sets or clears the selected service's key. The table is
 * rebuilt on every show and after each successful change, from apiKeyServices() over the catalogue
 * and whereKept() on the key store. m_services keeps the rows' order, so chosen() maps the
 * selected row back to a service name. Either pointer may be null: with no catalogue nothing is
 * listed, and with no key store editing is disabled.
 */
#include "shell/api_keys_pane.h"

#include "services/api_keys.h"
#include "services/catalogue.h"
#include "shell/widgets.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace veltor {
namespace {

QString fromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

ApiKeysPane::ApiKeysPane(std::shared_ptr<const Catalogue> catalogue, std::shared_ptr<ApiKeys> keys,
                         QWidget* parent)
    : QWidget(parent), m_catalogue(std::move(catalogue)), m_keys(std::move(keys)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 4, 2, 2);
  auto* label = new QLabel(u8("需要 API 密钥的服务（密钥不显示，保存在系统密钥环中）"));
  label->setObjectName(QStringLiteral("LabelApiKeys"));
  label->setWordWrap(true);
  layout->addWidget(label);
  ApiKeyTable = new QTableWidget;
  ApiKeyTable->setObjectName(QStringLiteral("ApiKeyTable"));
  ApiKeyTable->setColumnCount(3);
  ApiKeyTable->setHorizontalHeaderLabels({u8("服务"), u8("查询"), u8("密钥")});
  ApiKeyTable->verticalHeader()->setVisible(false);
  ApiKeyTable->setSelectionBehavior(QAbstractItemView::SelectRows);
  ApiKeyTable->setSelectionMode(QAbstractItemView::SingleSelection);
  ApiKeyTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ApiKeyTable->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  layout->addWidget(ApiKeyTable);
  const SecretRow row = secretRow(u8("新的 API 密钥"), "ApiKeyEdit", "ApiKeySet", "ApiKeyClear");
  ApiKeyEdit = row.edit;
  ApiKeySet = row.set;
  ApiKeyClear = row.clear;
  layout->addLayout(row.row);
  ApiKeyNote = new QLabel;
  ApiKeyNote->setObjectName(QStringLiteral("ApiKeyNote"));
  ApiKeyNote->setWordWrap(true);
  layout->addWidget(ApiKeyNote);
  connect(ApiKeySet, &QPushButton::clicked, this, &ApiKeysPane::ApiKeySetClick);
  connect(ApiKeyClear, &QPushButton::clicked, this, &ApiKeysPane::ApiKeyClearClick);
}

ApiKeysPane::~ApiKeysPane() = default;

void ApiKeysPane::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  refresh();
}

void ApiKeysPane::refresh() {
  // The selection is taken by name before m_services is replaced, then restored. If that service
  // is gone, the first row is selected.
  const std::string before = chosen();
  m_services = m_catalogue ? apiKeyServices(*m_catalogue) : std::vector<ApiKeyService>();
  ApiKeyTable->setRowCount(static_cast<int>(m_services.size()));
  int select = m_services.empty() ? -1 : 0;
  for (std::size_t i = 0; i < m_services.size(); ++i) {
    const ApiKeyService& s = m_services[i];
    std::string lookups;
    for (const std::string& name : s.lookups) lookups += (lookups.empty() ? "" : ", ") + name;
    // With no key store, every row reads as not set.
    const std::optional<std::string> where = m_keys ? m_keys->whereKept(s.name) : std::nullopt;
    const int r = static_cast<int>(i);
    ApiKeyTable->setItem(r, 0, new QTableWidgetItem(fromUtf8(s.caption + "（" + s.name + "）")));
    ApiKeyTable->setItem(r, 1, new QTableWidgetItem(fromUtf8(lookups)));
    ApiKeyTable->setItem(
        r, 2,
        new QTableWidgetItem(where ? u8("已设置（") + fromUtf8(*where) + u8("）") : u8("未设置")));
    if (s.name == before) select = r;
  }
  if (select >= 0) ApiKeyTable->selectRow(select);
  // Editing needs at least one service and a key store. The note is only written when the list is
  // empty, so a set or clear message shown before a refresh stays visible.
  const bool any = !m_services.empty() && m_keys;
  ApiKeyEdit->setEnabled(any);
  ApiKeySet->setEnabled(any);
  ApiKeyClear->setEnabled(any);
  if (m_services.empty())
    ApiKeyNote->setText(
        u8("服务目录中没有需要 API 密钥的查询（查询的 path 或 headers 中写 {api_key} "
           "的才需要）。"));
}

std::string ApiKeysPane::chosen() const {
  const int row = ApiKeyTable->currentRow();
  if (row < 0 || row >= static_cast<int>(m_services.size())) return {};
  return m_services[static_cast<std::size_t>(row)].name;
}

void ApiKeysPane::ApiKeySetClick() {
  const std::string service = chosen();
  if (service.empty() || !m_keys) return;
  // The text is trimmed and taken as UTF-8 bytes before the box is cleared below.
  const QByteArray typed = ApiKeyEdit->text().trimmed().toUtf8();
  const std::string key(typed.constData(), static_cast<std::size_t>(typed.size()));
  // The box is emptied whatever comes of it: a key stays on the screen no longer than needed.
  ApiKeyEdit->clear();
  // A key that apiKeyProblem() refuses never reaches the store, and the table is left as it was.
  if (const std::string problem = apiKeyProblem(key); !problem.empty()) {
    ApiKeyNote->setText(fromUtf8(problem));
    return;
  }
  std::string note;
  // A WriteResult that tests true is a refusal. Otherwise the store may fill note with its own
  // message, which is shown instead of the default confirmation.
  if (const WriteResult refused = m_keys->set(service, key, &note)) {
    ApiKeyNote->setText(fromUtf8(refused->message()));
    return;
  }
  ApiKeyNote->setText(note.empty() ? u8("已设置 ") + fromUtf8(service) + u8(" 的 API 密钥。")
                                   : fromUtf8(note));
  refresh();
}

void ApiKeysPane::ApiKeyClearClick() {
  const std::string service = chosen();
  if (service.empty() || !m_keys) return;
  // Clearing needs no typed key. A refusal leaves the table unchanged; after success, refresh()
  // shows the service as not set.
  if (const WriteResult refused = m_keys->clear(service)) {
    ApiKeyNote->setText(fromUtf8(refused->message()));
    return;
  }
  ApiKeyNote->setText(u8("已清除 ") + fromUtf8(service) + u8(" 的 API 密钥。"));
  refresh();
}

}  // namespace veltor
