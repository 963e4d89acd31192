// The panels' layouts on the offscreen platform: at the default font every caption fits its
// widget and no two widgets cover each other; with a font a quarter larger (and, run a second
// time, on a screen scaled by 1.5) each panel, shown at the size its layout asks, still shows
// every caption whole and keeps its widgets apart. The same holds for the whole window with each
// panel in front, for every page of the settings dialog and for the close prompt: each is the
// design's size at the default font and grows with the larger one.

#include "app/window_features.h"
#include "config/app_version.h"
#include "platform/http_client.h"
#include "shell/close_prompt.h"
#include "shell/main_window.h"
#include "shell/qt_bridge.h"
#include "shell/settings_dialog.h"
#include "shell/settings_page.h"
#include "shell/widgets.h"
#include "standin_server.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFrame>
#include <QHash>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QtTest>

#include <memory>

namespace veltor {
namespace {

// The navigation button of each panel laid out by layouts, and the panel's object name.
struct PanelRow {
  int button;
  const char* panel;
};
const PanelRow kPanels[] = {
    {1, "KPanel1"},   {10, "KPanel10"}, {9, "KPanel9"},   {4, "KPanel5"},
    {2, "KPanel4"},   {11, "KPanel11"}, {5, "KPanel3"},   {8, "KPanel7"},
    {13, "KPanel13"}, {3, "KPanel2"},   {12, "KPanel12"}, {7, "KPanel8"},
};

bool visibleIn(const QWidget* widget, const QWidget* panel) {
  return widget->isVisibleTo(panel) && !widget->isWindow();
}

// A holder collapsed on purpose (a banner's place, a link kept without room) shows nothing.
bool isCollapsed(const QWidget* widget) { return widget->geometry().isEmpty(); }

// The width WIDGET has for its single line of caption, or -1 where it has none to check.
int captionRoom(const QWidget* widget) {
  if (const auto* box = qobject_cast<const QCheckBox*>(widget)) {
    QStyleOptionButton option;
    option.initFrom(box);
    option.text = box->text();
    return box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box).width();
  }
  if (const auto* radio = qobject_cast<const QRadioButton*>(widget)) {
    QStyleOptionButton option;
    option.initFrom(radio);
    option.text = radio->text();
    return radio->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, radio).width();
  }
  if (qobject_cast<const QPushButton*>(widget)) return widget->contentsRect().width();
  if (const auto* label = qobject_cast<const QLabel*>(widget)) {
    if (label->wordWrap()) return -1;
    return label->contentsRect().width() - 2 * label->margin() - std::max(label->indent(), 0);
  }
  return -1;
}

// A frame or a filled shape without widgets of its own: a border or a band behind its siblings.
bool isBareFrame(const QWidget* widget) {
  return (widget->metaObject() == &QFrame::staticMetaObject ||
          widget->metaObject() == &QWidget::staticMetaObject) &&
         widget->findChildren<QWidget*>().isEmpty();
}

QString captionOf(const QWidget* widget) {
  if (const auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
  if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text();
  return {};
}

// Every caption of PANEL that does not fit its widget, and every pair of visible sibling widgets
// that cover each other or a widget that reaches out of its parent, as readable lines. With
// BANDS_BENEATH, a band among PANEL's own children (a filled shape without widgets) may lie
// beneath the siblings made after it: the frame's tabs stand over their band's line, and the
// bottom bar covers the navigation divider's last pixel.
QStringList layoutFaults(QWidget* panel, bool bandsBeneath = false) {
  QStringList faults;
  const auto name = [](const QWidget* w) {
    return QStringLiteral("%1 %2 \"%3\"")
        .arg(QLatin1String(w->metaObject()->className()), w->objectName(), captionOf(w));
  };
  for (QWidget* widget : panel->findChildren<QWidget*>()) {
    if (!visibleIn(widget, panel) || isCollapsed(widget)) continue;
    const QString caption = captionOf(widget);
    const int room = captionRoom(widget);
    if (room >= 0 && !caption.isEmpty() && !caption.contains(QLatin1Char('\n')) &&
        !Qt::mightBeRichText(caption)) {
      QFont font = widget->font();
      // A value that shrinks to fit is whole down to its smallest size.
      const auto* fitting = qobject_cast<const FittingLabel*>(widget);
      if (fitting && fitting->shrinksToFit() && font.pixelSize() > 8) font.setPixelSize(8);
      const int need = QFontMetrics(font).horizontalAdvance(caption);
      if (need > room)
        faults << QStringLiteral("cut: %1 needs %2, has %3").arg(name(widget)).arg(need).arg(room);
    }
    QWidget* parent = widget->parentWidget();
    // A bare container may reach past the panel's edge where it holds nothing.
    const bool container = widget->metaObject() == &QWidget::staticMetaObject;
    if (!container && !parent->rect().contains(widget->geometry()))
      faults << QStringLiteral("outside its parent: %1").arg(name(widget));
    const QObjectList& siblings = parent->children();
    for (qsizetype i = siblings.indexOf(widget) + 1; i < siblings.size(); ++i) {
      auto* above = qobject_cast<QWidget*>(siblings.at(i));
      if (!above || !visibleIn(above, panel) || isCollapsed(above)) continue;
      if (!above->geometry().intersects(widget->geometry())) continue;
      // A filled pane laid over a part of the panel (an edit box, a batch view) hides it whole;
      // a filled box floats wholly inside what it covers (the picture code over the grid).
      if (above->autoFillBackground() && (above->geometry().contains(widget->geometry()) ||
                                          widget->geometry().contains(above->geometry())))
        continue;
      // A bare frame or band lies behind the siblings it holds.
      if (isBareFrame(widget) && widget->geometry().contains(above->geometry())) continue;
      if (bandsBeneath && parent == panel && isBareFrame(widget)) continue;
      faults << QStringLiteral("overlap: %1 and %2").arg(name(widget), name(above));
    }
  }
  return faults;
}

// Sets every widget of PANEL, the panel included, to its font at FACTOR times the size.
void scaleFonts(QWidget* panel, double factor) {
  QList<QWidget*> widgets = panel->findChildren<QWidget*>();
  widgets.prepend(panel);
  QHash<QWidget*, QFont> fonts;
  for (QWidget* widget : widgets) fonts.insert(widget, widget->font());
  for (QWidget* widget : widgets) {
    QFont font = fonts.value(widget);
    if (font.pixelSize() > 0) {
      font.setPixelSize(qRound(font.pixelSize() * factor));
    } else {
      font.setPointSizeF(font.pointSizeF() * factor);
    }
    widget->setFont(font);
  }
}

// Lets every layout that a change of font or a panel shown asked to be redone take its turn,
// from the innermost widgets out to the window.
void settle() {
  for (int round = 0; round < 8; ++round) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
  }
}

// A window or dialog that WINDOW's layout makes as large as its parts ask, fixed at that size.
void checkFixedToItsLayout(QWidget* window) {
  QVERIFY(window->layout());
  QCOMPARE(window->layout()->sizeConstraint(), QLayout::SetFixedSize);
  QCOMPARE(window->minimumSize(), window->maximumSize());
  QCOMPARE(window->size(), window->layout()->totalSizeHint());
}

}  // namespace

class PanelLayoutTest final : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QVERIFY(m_server.start()); }

  void init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    const std::filesystem::path folder = m_dir->path().toStdString();
    QVERIFY(m_server.writeServicesIni(folder / "Services.ini"));
    m_http = std::make_unique<HttpClient>();
    m_window = std::make_unique<TfrmMain>(*m_http, folder, AppVersion(), app::createFeatures);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
  }

  void cleanup() {
    m_window.reset();
    m_http.reset();
    m_dir.reset();
  }

  void panels_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("panel");
    for (const PanelRow& row : kPanels)
      QTest::newRow(row.panel) << row.button << QString::fromLatin1(row.panel);
  }

  // In the window at the default font.
  void captionsFitAtTheDefaultFont_data() { panels_data(); }
  void captionsFitAtTheDefaultFont() {
    QWidget* panel = showPanel();
    QVERIFY(panel);
    QCOMPARE(panel->size(), QSize(659, 337));
    const QStringList faults = layoutFaults(panel);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
  }

  // Out of the window's fixed frame, at the size the panel's layout asks with the larger font.
  void captionsFitALargerFont_data() { panels_data(); }
  void captionsFitALargerFont() {
    QWidget* panel = showPanel();
    QVERIFY(panel);
    scaleFonts(panel, 1.25);
    // Back into its stack afterwards, so the window closes with its panels as ever.
    auto* stack = qobject_cast<QStackedWidget*>(panel->parentWidget());
    QVERIFY(stack);
    const int index = stack->indexOf(panel);
    const auto restore = qScopeGuard([panel, stack, index] {
      panel->hide();
      stack->insertWidget(index, panel);
    });
    panel->setParent(nullptr);
    panel->setMinimumSize(0, 0);
    panel->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    panel->layout()->activate();
    panel->resize(panel->minimumSize().expandedTo(QSize(659, 337)));
    panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(panel));
    panel->layout()->activate();
    const QStringList faults = layoutFaults(panel);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
  }

  // The whole window with each panel in front: the design's size and no fault at the default
  // font; larger with the larger font, every panel's layout whole inside it.
  void windowFitsItsPanels_data() {
    QTest::addColumn<double>("factor");
    QTest::newRow("default font") << 1.0;
    QTest::newRow("larger font") << 1.25;
  }
  void windowFitsItsPanels() {
    QFETCH(double, factor);
    if (factor != 1.0) scaleFonts(m_window.get(), factor);
    settle();
    if (factor == 1.0) QCOMPARE(m_window->size(), QSize(832, 498));
    QStringList faults;
    for (const PanelRow& row : kPanels) {
      const QByteArray slot = "NavBtn" + QByteArray::number(row.button) + "Click";
      QVERIFY(QMetaObject::invokeMethod(m_window.get(), slot.constData()));
      settle();
      checkFixedToItsLayout(m_window.get());
      if (QTest::currentTestFailed()) return;
      QWidget* panel = m_window->frontPanel();
      QCOMPARE(panel->objectName(), QString::fromLatin1(row.panel));
      // The panel has at least what its layout asks.
      const QSize need = panel->layout()->totalMinimumSize();
      QVERIFY2(panel->width() >= need.width() && panel->height() >= need.height(), row.panel);
      for (const QString& fault : layoutFaults(m_window.get(), true))
        faults << QString::fromLatin1(row.panel) + QStringLiteral(": ") + fault;
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    if (factor != 1.0) QVERIFY(m_window->width() > 832 || m_window->height() > 478);
  }

  // The tip and the progress line show values of any length: a long one is cut at their width
  // (its whole text in the tooltip) and never widens the window or moves the links.
  void longValuesInTheBottomBarMoveNothing() {
    auto* tip = m_window->findChild<QLabel*>(QStringLiteral("sysRem"));
    auto* update = m_window->findChild<QWidget*>(QStringLiteral("cmdUpdate"));
    QVERIFY(tip && update);
    const QRect tipPlace = tip->geometry();
    const QRect updatePlace = update->geometry();
    const std::string longText(400, 'x');
    m_window->ShowTip(longText);
    m_window->progressLine()->setText(QString::fromStdString(longText));
    m_window->progressLine()->show();
    settle();
    QVERIFY(tip->isVisible());
    QCOMPARE(m_window->size(), QSize(832, 498));
    QCOMPARE(tip->geometry(), tipPlace);
    QCOMPARE(m_window->progressLine()->width(), 266);
    QCOMPARE(update->geometry(), updatePlace);

    // A long Chinese tip or progress line ends in "…" inside its place, not in half a character.
    const QString chinese =
        QString::fromUtf8("没有找到可用的代理服务器，请检查网络设置后再试").repeated(4);
    m_window->ShowTip(fromQString(chinese));
    m_window->progressLine()->setText(chinese);
    for (QLabel* label : {tip, m_window->progressLine()}) {
      const QString elided =
          label->fontMetrics().elidedText(chinese, Qt::ElideRight, label->contentsRect().width());
      QVERIFY(elided.endsWith(QChar(0x2026)));
      const QImage drawn = label->grab().toImage();
      label->setText(elided);
      QCOMPARE(label->grab().toImage(), drawn);
    }
    QCOMPARE(tip->toolTip(), chinese);
  }

  // Every page of the settings dialog, at the default font and the larger one.
  void settingsDialogFitsItsPages_data() { windowFitsItsPanels_data(); }
  void settingsDialogFitsItsPages() {
    QFETCH(double, factor);
    TfrmConfig* dialog = m_window->frmConfig();
    dialog->openOn(ConfigPage::Sites);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    if (factor != 1.0) scaleFonts(dialog, factor);
    settle();
    if (factor == 1.0) QCOMPARE(dialog->size(), QSize(381, 304));
    QStringList faults;
    for (const ConfigPage page : {ConfigPage::Sites, ConfigPage::SiteQuery, ConfigPage::Keywords,
                                  ConfigPage::About, ConfigPage::Network}) {
      dialog->openOn(page);
      settle();
      checkFixedToItsLayout(dialog);
      if (QTest::currentTestFailed()) return;
      for (const QString& fault : layoutFaults(dialog, true))
        faults << dialog->pages->currentWidget()->objectName() + QStringLiteral(": ") + fault;
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    if (factor != 1.0) QVERIFY(dialog->width() > 381);
  }

  // The close prompt with both choices and, without a tray, with the one left.
  void closePromptFits_data() {
    QTest::addColumn<double>("factor");
    QTest::addColumn<bool>("tray");
    QTest::newRow("default font") << 1.0 << true;
    QTest::newRow("default font, no tray") << 1.0 << false;
    QTest::newRow("larger font") << 1.25 << true;
    QTest::newRow("larger font, no tray") << 1.25 << false;
  }
  void closePromptFits() {
    QFETCH(double, factor);
    QFETCH(bool, tray);
    TfrmClose* prompt = m_window->frmClose();
    prompt->setTrayAvailable(tray);
    if (factor != 1.0) scaleFonts(prompt, factor);
    prompt->ask();
    QVERIFY(QTest::qWaitForWindowExposed(prompt));
    settle();
    checkFixedToItsLayout(prompt);
    if (QTest::currentTestFailed()) return;
    if (factor == 1.0) {
      QCOMPARE(prompt->size(), QSize(293, 125));
      // The choice left without a tray stays where it is.
      QCOMPARE(prompt->ModeR1->pos(), QPoint(83, 62));
    } else {
      QVERIFY(prompt->width() > 293);
    }
    const QStringList faults = layoutFaults(prompt, true);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
  }

  // Run under QT_SCALE_FACTOR=1.5: the platform scales the panels (logical sizes as before).
  void screenIsScaledWhenAsked() {
    if (qEnvironmentVariableIsEmpty("QT_SCALE_FACTOR")) QSKIP("the screen is not scaled");
    QCOMPARE(m_window->devicePixelRatioF(), qEnvironmentVariable("QT_SCALE_FACTOR").toDouble());
  }

 private:
  QWidget* showPanel() {
    QFETCH(int, button);
    QFETCH(QString, panel);
    const QByteArray slot = "NavBtn" + QByteArray::number(button) + "Click";
    if (!QMetaObject::invokeMethod(m_window.get(), slot.constData())) return nullptr;
    QWidget* front = m_window->frontPanel();
    if (front->objectName() != panel || !front->layout()) return nullptr;
    front->layout()->activate();
    return front;
  }

  standin::StandinServer m_server;
  std::unique_ptr<QTemporaryDir> m_dir;
  std::unique_ptr<HttpClient> m_http;
  std::unique_ptr<TfrmMain> m_window;
};

}  // namespace veltor

QTEST_MAIN(veltor::PanelLayoutTest)
#include "panel_layout_test.moc"
