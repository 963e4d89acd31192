#pragma once

// The Baidu weight view (KPanel13): the domain list, the three service switches and the start
// button over a BaiduWeight whose worker fills bdqzGrid, drawn in the banded grid look.

#include <QWidget>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class QCheckBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableView;

namespace veltor {

class BaiduWeight;
class LiveLink;
class ResultTableModel;
enum class WeightService;

// A cell's look in the banded grid: colours 0x00BBGGRR.
struct WeightCellLook {
  std::uint32_t background;
  std::uint32_t text;
};

class WeightPanel final : public QWidget {
  Q_OBJECT

 public:
  // BASES are the base addresses of the three services in column order; the check boxes name
  // their domains.
  WeightPanel(BaiduWeight& weight, const std::array<std::string, 3>& bases,
              QWidget* parent = nullptr);
  Q_DISABLE_COPY_MOVE(WeightPanel)

  QLabel* Label12 = nullptr;
  QPlainTextEdit* in_bdqz = nullptr;
  QCheckBox* isbdqzaz = nullptr;
  QCheckBox* isbdqzcz = nullptr;
  QCheckBox* isbdqz51 = nullptr;
  QPushButton* cmdbdqz = nullptr;
  QFrame* bdqzGridB = nullptr;
  QTableView* bdqzGrid = nullptr;

  ResultTableModel& model() const { return *m_model; }

  // The caption of the service's check box: "爱站(aizhan.com)" and so on, naming the domain of
  // the service's address (its last two labels; an address or a port is shown whole).
  static std::string checkBoxCaption(WeightService service, std::string_view base);
  // The banded look of grid row ROW (0: the header row): columns 1 and 3 on their band, header
  // text black; no selection colours.
  static WeightCellLook cellLook(int row, int column, std::uint32_t normalBackground,
                                 std::uint32_t normalText);

  // Applies every cell the worker wrote so far (the coalescing timer does this by itself).
  void flush();

 public slots:
  void cmdbdqzClick();

 private:
  void buildGrid(QHBoxLayout* lists);
  void applyGrid();

  BaiduWeight& m_weight;
  ResultTableModel* m_model = nullptr;
  LiveLink* m_gridLink = nullptr;
};

}  // namespace veltor
