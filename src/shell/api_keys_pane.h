#pragma once

// The settings dialog's "API 密钥" tab: the services whose catalogue entries ask for a key, with
// where each key is kept, and a box to set or clear the key of the chosen one. A key is written
// at once (to the desktop's secret store, else scrambled into Config.ini) and never shown: the
// box is a password box, emptied after each use.

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace veltor {

class ApiKeys;
class Catalogue;
struct ApiKeyService;

class ApiKeysPane final : public QWidget {
  Q_OBJECT

 public:
  ApiKeysPane(std::shared_ptr<const Catalogue> catalogue, std::shared_ptr<ApiKeys> keys,
              QWidget* parent = nullptr);
  ~ApiKeysPane() override;
  Q_DISABLE_COPY_MOVE(ApiKeysPane)

  // The services and where their keys are, read again (each showing of the tab).
  void refresh();

  QTableWidget* ApiKeyTable = nullptr;
  QLineEdit* ApiKeyEdit = nullptr;
  QPushButton* ApiKeySet = nullptr;
  QPushButton* ApiKeyClear = nullptr;
  QLabel* ApiKeyNote = nullptr;

 public slots:
  void ApiKeySetClick();
  void ApiKeyClearClick();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // The service of the chosen row; empty when none is chosen.
  std::string chosen() const;

  std::shared_ptr<const Catalogue> m_catalogue;
  std::shared_ptr<ApiKeys> m_keys;
  std::vector<ApiKeyService> m_services;
};

}  // namespace veltor
