// The LNB dictionary window driven as the user would, against the simulated meter on an
// in-process pseudo-terminal: what the meter list shows, creating and copying within the
// meter's 50 slots, edits that reach the meter byte for byte, making a profile active,
// the local file and the closing question.
#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include "support/meter_frame.h"
#include "app/frame_panels.h"
#include "app/integration.h"
#include "app/main_window.h"
#include "link/comm_vx40.h"
#include "lnb/lnb_dict_form.h"
#include "settings/settings.h"
#include "sim/sim_meter.h"
#include "sim/sim_pty.h"
#include "sim/sim_records.h"
#include "spectrum/panel_logic.h"

using namespace dravion;

namespace {
sim::SimLnb Lnb(const std::string& name, int count, int low, int high) {
  sim::SimLnb p;
  p.name = name;
  p.converterCount = count;
  p.conv[0] = sim::SimConverter{low, high, 1, 1, 1};
  p.conv[1] = sim::SimConverter{low, high, 1, 1, 2};
  return p;
}
}  // namespace

class TestGuiLnb : public QObject {
  Q_OBJECT

 private:
  std::shared_ptr<sim::SimMeter> meter_;
  std::unique_ptr<sim::PtyServer> server_;
  MemorySettingsStore settings_;
  std::unique_ptr<TMainWindow> frame_;
  QTemporaryDir dir_;
  std::vector<QString> messages_;

  // The meter holds profiles in exactly these slots; the first is active.
  void MeterWith(const std::vector<int>& used) {
    for (int s = 0; s < kMeterLnbSlots; ++s) {
      if (meter_->LnbProfileRecord(s)) {
        // Cleared through the link as the window would.
        QVERIFY(DeleteLnbSlot(s));
      }
    }
    for (int s : used) meter_->SetLnbProfile(s, sim::EncodeLnbProfile(Lnb("P" + std::to_string(s), 1, 9750, 10600)));
    meter_->SetPresets(used.empty() ? 0 : used.front(), 0, 0);
    meter_->ClearFaults();
  }
  bool DeleteLnbSlot(int slot) {
    LnbMeterDictionary d(CommVX40());
    d.Table().PutMeterProfile(DefaultLnbProfile("x", static_cast<uint32_t>(slot)));
    // DeleteMeterRows needs a connected dictionary only for the flag it sets.
    return d.DeleteMeterRows({0}) == -1 && !meter_->LnbProfileRecord(slot);
  }
  std::unique_ptr<TLNBDictForm> Open() {
    auto form = std::make_unique<TLNBDictForm>(CommVX40(), settings_, frame_.get());
    form->Attach(&frame_->Panels().State(), nullptr);
    form->show();
    form->WaitRead();
    return form;
  }

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    meter_ = std::make_shared<sim::SimMeter>(kVariantVX40);
    server_ = std::make_unique<sim::PtyServer>(meter_);
    QVERIFY(server_->Start());
    settings_.WriteSettingString("LastDir", dir_.path().toStdString());
    frame_ = testing::StartFrameOnMeter(*server_, settings_);
    QVERIFY(frame_);
    TLNBDictForm::MessageBoxHook() = [this](QWidget*, int, const QString&, const QString& text) {
      messages_.push_back(text);
    };
  }
  void cleanupTestCase() {
    TLNBDictForm::MessageBoxHook() = nullptr;
    TLNBDictForm::QuestionBox() = nullptr;
    TLNBDictForm::SaveFileChooser() = nullptr;
    frame_.reset();
    server_->Stop();
  }

  // The menu item and the button beside the profile name are live once connected.
  void commandAndButtonAreConnected() {
    QVERIFY(frame_->Action("mnuLnbSettings")->isEnabled());
    auto* button = frame_->findChild<QWidget*>("LnbProfileButton");
    QVERIFY(button);
    QVERIFY(button->isEnabled());
    QVERIFY(!button->accessibleName().isEmpty());
  }

  void showsTheMetersProfilesAndCreatesInTheFirstGap() {
    MeterWith({0, 1, 3});
    auto form = Open();
    QVERIFY(form->Meter().Connected());
    QTableWidget* v = form->MeterView();
    QCOMPARE(v->rowCount(), 3);
    QCOMPARE(v->columnCount(), 13);
    const QStringList numbers = {v->item(0, 0)->text(), v->item(1, 0)->text(), v->item(2, 0)->text()};
    QCOMPARE(numbers, QStringList({"1", "2", "4"}));
    QCOMPARE(v->item(2, 1)->text(), QString("P3"));
    QCOMPARE(v->item(2, 3)->text(), QString("9750"));
    // One converter: the five converter-2 columns show "н/д".
    for (int c = kLnbColLower2; c <= kLnbColInput2; ++c) QCOMPARE(v->item(0, c)->text(), QString::fromUtf8("н/д"));
    // The active row carries its mark as text too; the frame has the active profile.
    QCOMPARE(v->item(0, 0)->data(Qt::AccessibleDescriptionRole).toString(), QString::fromUtf8("Активный"));
    QCOMPARE(frame_->Panels().State().lnbProfile.Name(), std::string("P0"));
    form->FocusList(true);
    QCOMPARE(form->StatusText(), QString::fromUtf8("Cправочник прибора, всего 3 записей."));

    const int row = form->CreateProfile();
    QCOMPARE(row, 2);
    QCOMPARE(form->Meter().Table().Row(row).slot, 2u);
    QVERIFY(meter_->LnbProfileRecord(2));
    QCOMPARE(sim::DecodeLnbProfile(meter_->LnbProfileRecord(2)->data()).name, std::string("Новый"));
    QCOMPARE(v->item(2, 0)->text(), QString("3"));
    // The name editor is open on the new row; a typed name is written at once.
    QVERIFY(form->TextEditor()->isVisible());
    QVERIFY(form->CommitText("LNB Ku"));
    QCOMPARE(sim::DecodeLnbProfile(meter_->LnbProfileRecord(2)->data()).name, std::string("LNB Ku"));
    QVERIFY(form->Changed());
    form->reject();
  }

  void copiesLocalProfilesOnlyUpToFiftyMeterProfiles() {
    std::vector<int> held;
    for (int s = 0; s < 45; ++s) held.push_back(s);
    MeterWith(held);
    QString lines;
    for (int i = 0; i < 10; ++i) lines += QString("L%1,0,9750,10600,1,1,0,0,0,0,0,0\r\n").arg(i);
    const QString path = dir_.filePath("ten.txt");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(lines.toLatin1());
    f.close();
    settings_.WriteSettingString("LNBDict", path.toStdString());
    auto form = Open();
    QCOMPARE(form->LocalView()->rowCount(), 10);
    QCOMPARE(form->MeterView()->rowCount(), 45);
    form->SelectRows(false, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    form->FocusList(false);
    QCOMPARE(form->CopySelected(), 5);
    QCOMPARE(form->MeterView()->rowCount(), 50);
    for (int s = 45; s < 50; ++s) QVERIFY(meter_->LnbProfileRecord(s));
    for (const LnbProfile& p : form->Meter().Table().Rows()) QVERIFY(p.slot < 50u);
    // A full meter: "Создать" adds nothing and sends nothing.
    form->FocusList(true);
    const int writes = meter_->RequestCount(0x03);
    QCOMPARE(form->CreateProfile(), -1);
    QCOMPARE(meter_->RequestCount(0x03), writes);
    settings_.WriteSettingString("LNBDict", "");
    form->reject();
  }

  void editsReachTheMeterAndBadValuesAreRefused() {
    MeterWith({0, 4});
    auto form = Open();
    // Lower frequency of converter 1 on the row of slot 4.
    QVERIFY(form->BeginEdit(true, 1, kLnbColLower1));
    QVERIFY(!form->CommitText("abc"));
    QVERIFY(!form->CommitText("70000"));
    QVERIFY(form->CommitText("5150"));
    auto record = *meter_->LnbProfileRecord(4);
    QCOMPARE(int(record[18] | (record[19] << 8)), 5150);
    // Input of converter 1: "Вход D" is item 4; a VX-40 has no "LNB B" (item 6).
    QVERIFY(form->BeginEdit(true, 1, kLnbColInput1));
    QCOMPARE(form->ChoiceEditor()->count(), 5);
    QVERIFY(!form->CommitChoice(6));
    QVERIFY(form->BeginEdit(true, 1, kLnbColInput1));
    QVERIFY(form->CommitChoice(4));
    record = *meter_->LnbProfileRecord(4);
    QCOMPARE(int(record[24]), 4);
    QCOMPARE(form->MeterView()->item(1, kLnbColInput1)->text(), QString::fromUtf8("Вход D"));
    // Two converters: the converter-2 columns become editable and are shown.
    QVERIFY(form->BeginEdit(true, 1, kLnbColConverters));
    QVERIFY(form->CommitChoice(1));
    QCOMPARE(int((*meter_->LnbProfileRecord(4))[17]), 1);
    QCOMPARE(form->MeterView()->item(1, kLnbColLower2)->text(), QString("9750"));
    // The upper frequency is not editable while its oscillator selection is none.
    QVERIFY(form->BeginEdit(true, 1, kLnbColOscillator1));
    QVERIFY(form->CommitChoice(0));
    QVERIFY(!form->BeginEdit(true, 1, kLnbColUpper1));
    QCOMPARE(form->MeterView()->item(1, kLnbColUpper1)->text(), QString::fromUtf8("н/д"));
    form->reject();
  }

  void makeActiveWritesPresetsOnlyAfterTheyWereRead() {
    MeterWith({0, 4});
    auto form = Open();
    form->SelectRows(true, {1});
    // A failing ReadPresets: no presets are written and the mark stays.
    meter_->AddFault(*sim::ParseFaultRule("drop,cmd=0x60"));
    const int writes = meter_->RequestCount(0x61);
    messages_.clear();
    QVERIFY(!form->MakeActiveSelected());
    QCOMPARE(meter_->RequestCount(0x61), writes);
    QCOMPARE(form->Meter().ActiveRow(), 0);
    QCOMPARE(int(meter_->Presets()[0]), 0);
    QCOMPARE(messages_.size(), size_t(1));
    meter_->ClearFaults();
    QVERIFY(form->MakeActiveSelected());
    QCOMPARE(int(meter_->Presets()[0]), 4);
    QCOMPARE(form->Meter().ActiveRow(), 1);
    QCOMPARE(form->MeterView()->item(1, 0)->data(Qt::AccessibleDescriptionRole).toString(), QString::fromUtf8("Активный"));
    QCOMPARE(frame_->Panels().State().lnbProfile.Name(), std::string("P4"));
    QCOMPARE(int(frame_->Panels().State().presets[0]), 4);
    form->reject();
  }

  void closingAndLoadingAskAboutAModifiedLocalTable() {
    MeterWith({0});
    auto form = Open();
    form->FocusList(false);
    QVERIFY(form->CreateProfile() == 0);
    QVERIFY(form->CommitText("Mine"));
    QVERIFY(form->Local().Modified());
    int asked = 0;
    TLNBDictForm::QuestionBox() = [&](QWidget*, const QString&, const QString&) {
      ++asked;
      return int(QMessageBox::Yes);
    };
    // "Yes" and then no file chosen: the window stays open with the table.
    TLNBDictForm::SaveFileChooser() = [](QWidget*, const QString&, const QString&, const QString&) { return QString(); };
    form->reject();
    QCOMPARE(asked, 1);
    QVERIFY(form->isVisible());
    QCOMPARE(form->Local().RowCount(), 1);
    // "Загрузить..." asks first as well; Cancel keeps everything.
    TLNBDictForm::QuestionBox() = [&](QWidget*, const QString&, const QString&) {
      ++asked;
      return int(QMessageBox::Cancel);
    };
    QVERIFY(!form->LoadWithDialog());
    QCOMPARE(asked, 2);
    QCOMPARE(form->Local().RowCount(), 1);
    // "Yes" with a file: saved in the dictionary's format, then closed.
    const QString path = dir_.filePath("mine.txt");
    TLNBDictForm::SaveFileChooser() = [&](QWidget*, const QString&, const QString&, const QString&) { return path; };
    TLNBDictForm::QuestionBox() = [&](QWidget*, const QString&, const QString&) { return int(QMessageBox::Yes); };
    form->reject();
    QVERIFY(!form->isVisible());
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("Mine,0,10000,10000,0,0,0,10000,10000,0,0,0\r\n"));
    QCOMPARE(QString::fromStdString(settings_.ReadSettingString("LNBDict")), path);
    settings_.WriteSettingString("LNBDict", "");
    TLNBDictForm::QuestionBox() = nullptr;
    TLNBDictForm::SaveFileChooser() = nullptr;
  }

  // The read runs on a job: while it holds the link, the interface thread's commands are
  // refused instead of waiting, and the window stays responsive.
  void aMeterThatDoesNotAnswerLeavesTheWindowNotConnected() {
    MeterWith({0, 1});
    meter_->AddFault(*sim::ParseFaultRule("drop,cmd=0x04"));
    auto form = Open();
    QVERIFY(!form->Meter().Connected());
    QCOMPARE(frame_->Panels().State().deviceStatus.load() == 4 || frame_->Panels().State().deviceStatus.load() == -1, true);
    meter_->ClearFaults();
    // Not connected: nothing is created in the meter list.
    messages_.clear();
    form->FocusList(true);
    QCOMPARE(form->CreateProfile(), -1);
    QCOMPARE(messages_.size(), size_t(1));
    QVERIFY(!meter_->LnbProfileRecord(2));
    form->reject();
  }
};

QTEST_MAIN(TestGuiLnb)
#include "test_gui_lnb.moc"
