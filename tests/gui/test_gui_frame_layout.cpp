// The frame's size on first run and its geometry, tool bar and docked panels kept in the
// settings between runs.
#include <QDockWidget>
#include <QGuiApplication>
#include <QScreen>
#include <QToolBar>
#include <QtTest>

#include "app/frame_panels.h"
#include "app/main_window.h"
#include "app/spectra_panel.h"
#include "settings/settings.h"

using namespace dravion;

// Checks the frame's default rectangle against the screen and the round trip of its geometry, tool
// bar and dock placement through the settings store, including stored values that cannot be
// restored.
class FrameLayoutTest : public QObject {
  Q_OBJECT

 private slots:
  void defaultSizeFollowsTheScreen_data() {
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("expected");
    // Four fifths of a large screen, centred (also on a second screen right of the first).
    QTest::newRow("full hd") << QRect(0, 0, 1920, 1080) << QRect(192, 108, 1536, 864);
    // Four fifths of 2560 x 1440 is 2048 x 1152, and centring adds (2560 - 2048) / 2 = 256 to x,
    // giving 1920 + 256 = 2176 and y = 144.
    QTest::newRow("second screen") << QRect(1920, 0, 2560, 1440) << QRect(2176, 144, 2048, 1152);
    // At least 1024 x 720 where it fits, never larger than the screen.
    QTest::newRow("laptop") << QRect(0, 0, 1280, 800) << QRect(128, 40, 1024, 720);
    // Four fifths here would be about 819 x 480, below the 1024 x 720 floor, and that floor is
    // larger than the screen, so the whole available area is expected.
    QTest::newRow("small") << QRect(0, 0, 1024, 600) << QRect(0, 0, 1024, 600);
    // The available area starts 32 pixels down, and the result keeps that offset instead of
    // starting at y = 0.
    QTest::newRow("below the panel") << QRect(0, 32, 800, 568) << QRect(0, 32, 800, 568);
  }
  void defaultSizeFollowsTheScreen() {
    QFETCH(QRect, available);
    QFETCH(QRect, expected);
    const QRect r = TMainWindow::DefaultFrameRect(available);
    QCOMPARE(r, expected);
    // Whatever the size rules give, the rectangle must lie wholly inside the available area.
    QVERIFY(available.contains(r));
  }

  void firstRunFitsTheScreen() {
    MemorySettingsStore settings;
    TMainWindow frame(settings);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // A fresh store holds no geometry, so the first size comes from the primary screen's available
    // area.
    QCOMPARE(frame.size(), TMainWindow::DefaultFrameRect(available).size());
  }

  void geometryToolBarAndPanelsComeBack() {
    MemorySettingsStore settings;
    {
      TMainWindow frame(settings);
      frame.show();
      QVERIFY(QTest::qWaitForWindowExposed(&frame));
      frame.resize(700, 500);
      auto* tools = frame.findChild<QToolBar*>("ToolBar1");
      QVERIFY(tools);
      frame.addToolBar(Qt::BottomToolBarArea, tools);
      QDockWidget* spectra = frame.Panels().SpectraPanel();
      frame.addDockWidget(Qt::LeftDockWidgetArea, spectra);
      spectra->show();  // as while a spectrum window is open
      // The window system may apply the resize later, so wait for it before closing and storing
      // the layout.
      QTRY_COMPARE(frame.size(), QSize(700, 500));
      QVERIFY(frame.close());
    }
    QVERIFY(settings.SettingExists("FrameGeometry"));
    QVERIFY(settings.SettingExists("FrameState"));

    TMainWindow frame(settings);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    QCOMPARE(frame.size(), QSize(700, 500));
    QCOMPARE(frame.toolBarArea(frame.findChild<QToolBar*>("ToolBar1")), Qt::BottomToolBarArea);
    QDockWidget* spectra = frame.Panels().SpectraPanel();
    QCOMPARE(frame.dockWidgetArea(spectra), Qt::LeftDockWidgetArea);
    // Without a spectrum window the panel's own rule still hides it.
    frame.UpdateFramePanels();
    QVERIFY(spectra->isHidden());
  }

  void damagedStoredLayoutFallsBackToTheDefault_data() {
    QTest::addColumn<QByteArray>("stored");
    QTest::newRow("not base64") << QByteArray("%%% not a layout %%%");
    QTest::newRow("random bytes") << QByteArray("AAECAwQFBgcICQ==");
    QTest::newRow("cut short") << QByteArray("AdnQywAD");
  }
  void damagedStoredLayoutFallsBackToTheDefault() {
    QFETCH(QByteArray, stored);
    MemorySettingsStore settings;
    // The same damaged bytes go under both keys, and the frame must fall back to the default size
    // with the tool bar at the top.
    settings.WriteSettingString("FrameGeometry", stored.toStdString());
    settings.WriteSettingString("FrameState", stored.toStdString());
    TMainWindow frame(settings);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QCOMPARE(frame.size(), TMainWindow::DefaultFrameRect(available).size());
    QCOMPARE(frame.toolBarArea(frame.findChild<QToolBar*>("ToolBar1")), Qt::TopToolBarArea);
  }
};

QTEST_MAIN(FrameLayoutTest)
#include "test_gui_frame_layout.moc"
