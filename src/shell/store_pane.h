#pragma once

// The settings dialog's "数据库" tab: where the runs are kept ([Store] Url= of Config.ini: the
// file Veltor.db, or a PostgreSQL server that several machines record into) and the password of
// that server's account. The address is written when saved and used from the next start; the
// password is written at once (to the desktop's secret store, else scrambled into Config.ini) and
// never shown: the box is a password box, emptied after each use.

#include <QWidget>

#include <filesystem>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace veltor {

class SecretStore;
class StoreLocation;

class StorePane final : public QWidget {
  Q_OBJECT

 public:
  StorePane(std::filesystem::path folder, SecretStore& secrets, QWidget* parent = nullptr);
  ~StorePane() override;
  Q_DISABLE_COPY_MOVE(StorePane)

  // The address kept and where its password is, read again (each showing of the tab).
  void refresh();

  QLineEdit* StoreUrl = nullptr;
  QPushButton* StoreUrlSave = nullptr;
  QLineEdit* StorePassword = nullptr;
  QPushButton* StorePasswordSet = nullptr;
  QPushButton* StorePasswordClear = nullptr;
  QLabel* StorePasswordWhere = nullptr;
  QLabel* StoreNote = nullptr;

 public slots:
  void StoreUrlSaveClick();
  void StorePasswordSetClick();
  void StorePasswordClearClick();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // Where the password of the address in the box is kept.
  void showWhere();
  // The server the address box names; nullopt, the note saying why, when it names none.
  std::optional<StoreLocation> typedServer();

  std::filesystem::path m_folder;
  SecretStore& m_secrets;
};

}  // namespace veltor
