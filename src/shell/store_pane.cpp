/*
 * Builds the settings page for the run store: the database address saved under Store/Url in
 * Config.ini and the password for a server account. Each show rereads the address from the file;
 * showWhere parses whatever is typed and reports where that account's password is kept. The save
 * button validates and writes or deletes the address, while the password buttons first pass
 * through typedServer, which accepts only a server address and reports anything else in StoreNote.
 * Passwords go through StorePasswords over the referenced SecretStore, which must outlive the
 * pane.
 */
#include "shell/store_pane.h"

#include "config/config_layout.h"
#include "platform/ini_file.h"
#include "shell/widgets.h"
#include "store/run_database.h"
#include "store/store_passwords.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdlib>

namespace veltor {
namespace {

constexpr std::string_view kStoreSection = "Store";
constexpr std::string_view kUrlKey = "Url";

// The explicit length keeps bytes past an embedded zero instead of stopping at it.
QString fromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string toUtf8(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace

StorePane::StorePane(std::filesystem::path folder, SecretStore& secrets, QWidget* parent)
    : QWidget(parent), m_folder(std::move(folder)), m_secrets(secrets) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 4, 2, 2);
  auto* label = new QLabel(
      u8("运行记录保存在本机的 Veltor.db（留空或 sqlite），或多台机器共用的 PostgreSQL 服务器"
         "（postgresql://用户@主机:端口/数据库）。地址中不写密码；修改地址后重新启动程序生效。"));
  label->setObjectName(QStringLiteral("LabelStore"));
  label->setWordWrap(true);
  layout->addWidget(label);
  auto* form = new QFormLayout;
  auto* urlRow = new QHBoxLayout;
  StoreUrl = new QLineEdit;
  StoreUrl->setObjectName(QStringLiteral("StoreUrl"));
  StoreUrl->setPlaceholderText(QStringLiteral("postgresql://veltor@db.example:5432/veltor"));
  urlRow->addWidget(StoreUrl, 1);
  StoreUrlSave = new QPushButton(u8("保存"));
  StoreUrlSave->setObjectName(QStringLiteral("StoreUrlSave"));
  urlRow->addWidget(StoreUrlSave);
  form->addRow(u8("数据库地址"), urlRow);
  const SecretRow password =
      secretRow(u8("新的数据库密码"), "StorePassword", "StorePasswordSet", "StorePasswordClear");
  StorePassword = password.edit;
  StorePasswordSet = password.set;
  StorePasswordClear = password.clear;
  form->addRow(u8("数据库密码"), password.row);
  StorePasswordWhere = new QLabel;
  StorePasswordWhere->setObjectName(QStringLiteral("StorePasswordWhere"));
  form->addRow(QString(), StorePasswordWhere);
  layout->addLayout(form);
  StoreNote = new QLabel;
  StoreNote->setObjectName(QStringLiteral("StoreNote"));
  StoreNote->setWordWrap(true);
  layout->addWidget(StoreNote);
  layout->addStretch(1);
  connect(StoreUrlSave, &QPushButton::clicked, this, &StorePane::StoreUrlSaveClick);
  connect(StorePasswordSet, &QPushButton::clicked, this, &StorePane::StorePasswordSetClick);
  connect(StorePasswordClear, &QPushButton::clicked, this, &StorePane::StorePasswordClearClick);
  // Leaving the box or pressing Enter updates the password line for the typed address without
  // saving it.
  connect(StoreUrl, &QLineEdit::editingFinished, this, [this] { showWhere(); });
}

StorePane::~StorePane() = default;

void StorePane::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Rereading on every show discards an address typed but not saved.
  refresh();
}

void StorePane::refresh() {
  StoreUrl->setText(
      fromUtf8(IniFile(m_folder / kConfigFileName).readString(kStoreSection, kUrlKey, "")));
  showWhere();
  // The note is set only when the variable is non-empty; otherwise StoreNote keeps its last text.
  if (const char* environment = std::getenv("VELTOR_STORE"); environment && *environment)
    StoreNote->setText(u8("环境变量 VELTOR_STORE 已指定数据库，优先于这里的地址。"));
}

void StorePane::showWhere() {
  std::string error;
  const std::optional<StoreLocation> location =
      StoreLocation::parse(toUtf8(StoreUrl->text().trimmed()), m_folder, error);
  // An unparsable address empties the line; a local database needs no password.
  if (!location || !location->isServer()) {
    StorePasswordWhere->setText(location ? u8("本机的 Veltor.db 不用密码") : QString());
    return;
  }
  const std::optional<std::string> where =
      StorePasswords(m_folder, m_secrets).whereKept(location->account());
  StorePasswordWhere->setText(where ? u8("已设置（") + fromUtf8(*where) + u8("）")
                                    : u8("未设置（也可由 PGPASSWORD 或 ~/.pgpass 提供）"));
}

std::optional<StoreLocation> StorePane::typedServer() {
  std::string error;
  std::optional<StoreLocation> location =
      StoreLocation::parse(toUtf8(StoreUrl->text().trimmed()), m_folder, error);
  if (!location) {
    StoreNote->setText(u8("数据库地址无效：") + fromUtf8(error));
    return std::nullopt;
  }
  if (!location->isServer()) {
    StoreNote->setText(u8("本机的 Veltor.db 不用密码。"));
    return std::nullopt;
  }
  return location;
}

void StorePane::StoreUrlSaveClick() {
  const std::string url = toUtf8(StoreUrl->text().trimmed());
  std::string error;
  // An empty address skips validation and deletes the key instead of writing it.
  if (!url.empty() && !StoreLocation::parse(url, m_folder, error)) {
    StoreNote->setText(u8("数据库地址无效：") + fromUtf8(error));
    return;
  }
  IniFile ini = configIni(m_folder);
  // A WriteResult that tests true is a refusal carrying its message; false means written.
  const WriteResult refused = url.empty() ? ini.deleteKey(kStoreSection, kUrlKey)
                                          : ini.writeString(kStoreSection, kUrlKey, url);
  if (refused) {
    StoreNote->setText(fromUtf8(refused->message()));
    return;
  }
  showWhere();
  StoreNote->setText(u8("已保存数据库地址，重新启动程序后生效。"));
}

void StorePane::StorePasswordSetClick() {
  // Read before the box is cleared below.
  const std::string password = toUtf8(StorePassword->text());
  // The box is emptied whatever comes of it: a password stays on the screen no longer than
  // needed.
  StorePassword->clear();
  // The address check comes after the clear, so an invalid or local address also throws the typed
  // password away.
  const std::optional<StoreLocation> location = typedServer();
  if (!location) return;
  // storePasswordProblem gives empty text for an acceptable password.
  if (const std::string problem = storePasswordProblem(password); !problem.empty()) {
    StoreNote->setText(fromUtf8(problem));
    return;
  }
  std::string note;
  if (const WriteResult refused =
          StorePasswords(m_folder, m_secrets).set(location->account(), password, &note)) {
    StoreNote->setText(fromUtf8(refused->message()));
    return;
  }
  showWhere();
  // A note from set replaces the standard confirmation when it has any text.
  StoreNote->setText(note.empty() ? u8("已设置 ") + fromUtf8(location->account()) + u8(" 的密码。")
                                  : fromUtf8(note));
}

void StorePane::StorePasswordClearClick() {
  const std::optional<StoreLocation> location = typedServer();
  if (!location) return;
  // Clears the password of the account in the typed address, which need not be the saved one.
  if (const WriteResult refused = StorePasswords(m_folder, m_secrets).clear(location->account())) {
    StoreNote->setText(fromUtf8(refused->message()));
    return;
  }
  showWhere();
  StoreNote->setText(u8("已清除 ") + fromUtf8(location->account()) + u8(" 的密码。"));
}

}  // namespace veltor
