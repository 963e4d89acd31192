#pragma once

// The plug between the frame and a feature. The frame knows no feature: it asks each one, in the
// order of src/app/features.h, for its panels (each with its row of the navigation column, its
// domain box and the default button pressed by Enter) and its share of Config.ini with the keys
// it declares, and it tells each when one of its panels is navigated to and when the program goes
// (shutdown stops and joins the feature's workers before any widget is destroyed). What features
// share comes in FeatureContext; what they ask of the frame goes through the Navigator.

#include "shell/settings_page.h"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QString;
class QWidget;

namespace veltor {

class CurrentDomain;
class HttpClient;
class Progress;
class RunStore;
class SecretStore;
class ServiceHosts;
class SettingsPiece;
class TfrmExport;
class TfrmGrid;
class UiBridge;

// What a feature may ask of the frame.
class Navigator {
 public:
  virtual ~Navigator() = default;
  // Brings panel NUMBER (KPanelN) to the front as its navigation button does.
  virtual void showPanel(int number) = 0;
  // Shows the settings dialog on PAGE.
  virtual void openSettings(ConfigPage page) = 0;
  // Reads Config.ini again into every feature's settings piece.
  virtual void loadSettings() = 0;
  // Brings the main window back from the tray or the minimised state, in front.
  virtual void restoreWindow() {}
  // Shows CAPTION on navigation button NavBtn<BUTTON> in place of its row's caption (a count
  // beside the name: "监控中心 (3)").
  virtual void setNavigationCaption(int button, const QString& caption) {
    (void)button;
    (void)caption;
  }
  // Opens the verification page of ORIGIN, a host held for one, in the window the bottom bar's
  // 验证 opens (one at a time).
  virtual void openVerification(const std::string& origin) { (void)origin; }
};

// The one place the frame shows how far a long run is. Every feature watches the Progress of its
// long runs here; the frame shows the run that reported last, while it goes on.
class ProgressDisplay {
 public:
  virtual ~ProgressDisplay() = default;
  // TITLE names the run ("批量查询"). Features own PROGRESS longer than the frame's widgets live.
  virtual void watch(Progress& progress, const QString& title) = 0;
  // TEXT stands in the same place while no run reports progress (how a run without a stop
  // button is stopped); empty takes it away.
  virtual void showRunHint(const QString& text) { (void)text; }
};

// What every feature shares, handed to it through its constructor.
struct FeatureContext {
  HttpClient& http;
  const ServiceHosts& hosts;
  UiBridge& ui;
  std::filesystem::path folder;  // the program folder: Config.ini, result files
  CurrentDomain& currentDomain;
  TfrmGrid& grid;    // the result grid window
  TfrmExport& copy;  // the copy dialog
  Navigator& navigator;
  ProgressDisplay& progress;
  std::string makerHome;      // the maker's home page, named in copy texts
  RunStore* store = nullptr;  // Veltor.db; none in tests that leave it out
  // The desktop's secret store, for the passwords the user stores; none: a desktop without one.
  SecretStore* secrets = nullptr;
};

// A panel's row of the navigation column: the frame makes the button NavBtn<button> with the
// caption and lays the column out from every panel's row, its own toolbox's among them.
struct NavigationRow {
  int button = 0;                 // NavBtn<button>; 0: no row (the panel is shown by its feature)
  const char* caption = nullptr;  // UTF-8
  // Its top in the column where the desktop has a tray; the column runs from top to bottom, a
  // hidden row before the row it lies under.
  int top = 0;
  // It lies hidden under another row and is reached from the tray menu; where the desktop has no
  // tray, every row gets a place of its own in the column.
  bool hidden = false;
};

// One panel of a feature: the frame puts it in the panel stack as KPanel<number> and shows it
// when the navigation button of that panel is pressed.
struct FeaturePanel {
  int number = 0;
  QWidget* widget = nullptr;            // the frame takes ownership
  const char* defaultButton = nullptr;  // object name of the push button Enter presses, or none
  NavigationRow navigation{};
  // The object name of its domain box, which mirrors the other panels' domain boxes (see
  // shell/domain_mirror.h); none when it has none.
  const char* domainBox = nullptr;
};

class Feature {
 public:
  virtual ~Feature() = default;
  // The panels, created once; the frame owns the widgets from then on.
  virtual std::vector<FeaturePanel> panels() = 0;
  // The feature's share of Config.ini; nullptr when it has none.
  virtual SettingsPiece* settingsPiece() { return nullptr; }
  // A small top-level window of the feature that the tray menu shows and hides (the floating
  // traffic window); nullptr when it has none. The feature owns it.
  virtual QWidget* floatingWindow() { return nullptr; }
  // Panel NUMBER was brought to the front by its navigation button.
  virtual void navigated(int number) { (void)number; }
  // The program goes: stop every run and join every worker. Widgets still exist.
  virtual void shutdown() = 0;
};

}  // namespace veltor
