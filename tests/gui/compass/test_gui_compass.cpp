// The compass window against the simulated meter on a pseudo-terminal: readings taken on
// the reader thread at each tick and shown every N + 1 ticks, calibration kept in EC1..EC4,
// the sensor put to rest on closing only when it was started, and the compass card's
// drawing with and without a heading.
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QtTest>
#include <cmath>

#include "app/localize_qt.h"
#include "compass/compass_form.h"
#include "link/link_batch.h"
#include "localize/messages.h"
#include "settings/settings.h"
#include "sim/sim_meter.h"
#include "sim/sim_pty.h"

using namespace dravion;

namespace {

// Pixels of `colour` within `radius` of the image's centre.
int PixelsNearCentre(const QImage& image, const QColor& colour, int radius) {
  const int cx = image.width() / 2, cy = image.height() / 2;
  int n = 0;
  for (int y = cy - radius; y <= cy + radius; ++y)
    for (int x = cx - radius; x <= cx + radius; ++x)
      if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius && image.pixelColor(x, y) == colour) ++n;
  return n;
}

}  // namespace

class TestGuiCompass : public QObject {
  Q_OBJECT

 private:
  std::shared_ptr<sim::SimMeter> meter_;
  std::unique_ptr<sim::PtyServer> server_;
  std::unique_ptr<TCommVX40> link_;
  std::unique_ptr<MemorySettingsStore> settings_;

  std::unique_ptr<TCompassForm> OpenForm() {
    auto form = std::make_unique<TCompassForm>(*link_, *settings_);
    form->show();
    form->Timer().stop();  // the test drives the ticks
    return form;
  }
  // One tick; waits until its reading reached the window. Returns whether it was shown.
  static bool TickAndWait(TCompassForm& form) {
    QSignalSpy taken(&form, &TCompassForm::ReadingTaken);
    form.Tick();
    if (!taken.wait(5000)) return false;
    return taken.at(0).at(0).toBool();
  }
  static QString Field(TCompassForm& form, const char* name) { return form.findChild<QLineEdit*>(name)->text(); }

 private slots:
  void init() {
    meter_ = std::make_shared<sim::SimMeter>(kVariantVX40);
    meter_->SetCompassMotion(90.0, 0.0);  // standing still, facing east
    server_ = std::make_unique<sim::PtyServer>(meter_);
    QVERIFY(server_->Start());
    link_ = std::make_unique<TCommVX40>();
    link_->SetPortName(server_->SlavePath());
    link_->SetResponseTimeout(400);
    settings_ = std::make_unique<MemorySettingsStore>();
  }
  void cleanup() {
    link_.reset();
    server_->Stop();
    server_.reset();
    meter_.reset();
  }

  void ticksReadTheMeterAndShowTheCalibratedHeading() {
    // The simulated sensor circles (120, -80) with radius 400.
    settings_->WriteSettingInt("EC1", -280);
    settings_->WriteSettingInt("EC2", 520);
    settings_->WriteSettingInt("EC3", -480);
    settings_->WriteSettingInt("EC4", 320);
    settings_->WriteSettingInt("EACC", 1);
    auto form = OpenForm();
    QVERIFY(form->MeterFound());
    QCOMPARE(meter_->SensorRegister(1, 0), uint8_t{8});
    QCOMPARE(meter_->SensorRegister(1, 2), uint8_t{0});
    QCOMPARE(form->Calibration(), (CompassCalibration{-280, 520, -480, 320}));

    QVERIFY(!TickAndWait(*form));  // summed
    QVERIFY(TickAndWait(*form));   // shown
    const QStringList x = Field(*form, "Edit1").split(' ');
    QCOMPARE(x.size(), 3);
    QVERIFY2(std::abs(x[0].toInt() - 120) <= 12, qPrintable(x[0]));
    QCOMPARE(x[1], QString("-280"));
    QVERIFY(Field(*form, "Edit3").startsWith("0x"));
    const double heading = Field(*form, "Edit4").split(' ')[0].toDouble();
    QVERIFY2(std::abs(heading - 90.0) < 5.0, qPrintable(Field(*form, "Edit4")));
    QVERIFY(form->View()->accessibleDescription().contains(Field(*form, "Edit4").split(' ')[0]));

    // With the real timer the window goes on taking readings.
    QSignalSpy taken(form.get(), &TCompassForm::ReadingTaken);
    form->Timer().start();
    QVERIFY(QTest::qWaitFor([&] { return taken.size() >= 3; }, 5000));
  }

  void anAccuracyOfFourShowsEveryFifthTick() {
    settings_->WriteSettingInt("EC1", -280);
    settings_->WriteSettingInt("EC2", 520);
    settings_->WriteSettingInt("EC3", -480);
    settings_->WriteSettingInt("EC4", 320);
    settings_->WriteSettingInt("EACC", 4);
    auto form = OpenForm();
    QCOMPARE(form->findChild<QSlider*>("TrackBar1")->value(), 4);
    std::vector<bool> shown;
    for (int i = 0; i < 10; ++i) {
      QSignalSpy taken(form.get(), &TCompassForm::ReadingTaken);
      form->Tick();
      QVERIFY(taken.wait(5000));
      shown.push_back(taken.at(0).at(0).toBool());
    }
    QCOMPARE(shown, (std::vector<bool>{false, false, false, false, true, false, false, false, false, true}));
    // A tick while the reading is still out asks for nothing more.
    const int reads = form->Reader()->Reads();
    form->Tick();
    QVERIFY(form->Reader()->InFlight());  // handed back only through the event loop
    form->Tick();
    QSignalSpy taken(form.get(), &TCompassForm::ReadingTaken);
    QVERIFY(taken.wait(5000));
    QVERIFY(!QTest::qWaitFor([&] { return taken.size() > 1; }, 300));
    QCOMPARE(form->Reader()->Reads(), reads + 1);
  }

  void twoCalibrationPressesStoreTheExtremesSeenBetweenThem() {
    auto form = OpenForm();
    auto* button = form->findChild<QPushButton*>("Button1");
    QCOMPARE(button->text(), Tr(Message(169)));
    button->click();
    QVERIFY(form->Calibrating());
    QCOMPARE(button->text(), Tr(Message(168)));
    QCOMPARE(button->accessibleName(), Tr(Message(168)));
    QCOMPARE(form->Calibration(), CompassCalibration{});
    QVERIFY(!TickAndWait(*form));
    QVERIFY(TickAndWait(*form));
    const QStringList x = Field(*form, "Edit1").split(' ');
    const QStringList y = Field(*form, "Edit2").split(' ');
    button->click();
    QVERIFY(!form->Calibrating());
    QCOMPARE(button->text(), Tr(Message(169)));
    // One mean seen: each minimum is it, each maximum one above it.
    QCOMPARE(settings_->ReadSettingInt("EC1"), std::optional<int32_t>(x[0].toInt()));
    QCOMPARE(settings_->ReadSettingInt("EC2"), std::optional<int32_t>(x[0].toInt() + 1));
    QCOMPARE(settings_->ReadSettingInt("EC3"), std::optional<int32_t>(y[0].toInt()));
    QCOMPARE(settings_->ReadSettingInt("EC4"), std::optional<int32_t>(y[0].toInt() + 1));
    form->done(0);
    QCOMPARE(settings_->ReadSettingInt("EACC"), std::optional<int32_t>(1));
  }

  void closingPutsTheSensorToRestOnlyWhenItWasStarted() {
    {
      auto form = OpenForm();
      QVERIFY(form->MeterFound());
      // Closed with a reading still out: the reader is released and joined, nothing more
      // reaches the window.
      form->Tick();
      QSignalSpy taken(form.get(), &TCompassForm::ReadingTaken);
      form->done(0);
      QCOMPARE(meter_->SensorRegister(1, 2), uint8_t{3});
      QVERIFY(!link_->LinkIsOpen());
      QVERIFY(!form->Timer().isActive());
      QVERIFY(!QTest::qWaitFor([&] { return !taken.isEmpty(); }, 200));
    }
    // Another operation held the link at opening: the meter was not found, the timer never
    // ran, and closing writes nothing (the register keeps the value set here).
    QVERIFY(CompassRegister(*link_, kCompassOpWrite, 2, 0));
    link_->LinkClose();
    std::unique_ptr<TCompassForm> form;
    {
      OperationBusyMark busy(*link_);
      form = OpenForm();
    }
    QVERIFY(!form->MeterFound());
    QVERIFY(!form->Timer().isActive());
    form->Tick();
    QVERIFY(!form->Reader()->InFlight());
    form->done(0);
    QCOMPARE(meter_->SensorRegister(1, 2), uint8_t{0});
    QVERIFY(!link_->LinkIsOpen());
  }

  void theCardDrawsANeedleOnlyForAHeadingThatIsANumber() {
    const QSize size(320, 275);
    const QColor background = ColorFromRef(0xC0C0C0);
    const QColor needle = ColorFromRef(0x814618);
    const QColor dot = ColorFromRef(0x818618);
    const int inner = (std::min(size.width(), size.height()) - 4) / 2 * 6 / 10;
    const QImage none = TCompassPaint::Draw(size, background, std::nullopt);
    QCOMPARE(PixelsNearCentre(none, needle, inner), 0);
    QCOMPARE(PixelsNearCentre(none, dot, inner), 0);
    const QImage nan = TCompassPaint::Draw(size, background, std::nan(""));
    QVERIFY(nan == none);
    const QImage east = TCompassPaint::Draw(size, background, 90.0);
    QVERIFY(PixelsNearCentre(east, needle, inner) > 50);
    QVERIFY(PixelsNearCentre(east, dot, inner) > 20);
    QVERIFY(TCompassPaint::Draw(size, background, 270.0) != east);

    // The view draws on its thread and takes no second drawing while one is out.
    TCompassView view;
    QSignalSpy drawn(&view, &TCompassView::Drawn);
    view.SetHeading(90.0);
    QVERIFY(!view.Ready());
    view.SetHeading(std::nullopt);  // not taken
    QVERIFY(drawn.wait(5000));
    QVERIFY(view.Ready());
    QVERIFY(view.Picture() == TCompassPaint::Draw(view.size(), background, 90.0));
    QVERIFY(!QTest::qWaitFor([&] { return drawn.size() > 1; }, 200));
    view.SetHeading(std::nullopt);
    QVERIFY(drawn.wait(5000));
    QVERIFY(view.Picture() == TCompassPaint::Draw(view.size(), background, std::nullopt));
  }
};

QTEST_MAIN(TestGuiCompass)
#include "test_gui_compass.moc"
