// The LNB dictionary window driven as the user would, against the simulated meter on an
// in-process pseudo-terminal: what the meter list shows, creating and copying within the
// meter's 50 slots, edits that reach the meter byte for byte, making a profile active,
// the local file and the closing question; editors that open only on a double click or
// F2, Del as the delete with its question, empty names refused, and meter edits that did
// not reach the meter rolled back.
#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include "support/meter_frame.h"
#include "app/erase_question.h"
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
  bool eraseAnswer_ = false;
  QStringList eraseQuestions_;

  // The meter's record of a slot as the simulator holds it (empty name when none).
  std::string MeterName(int slot) const {
    const auto record = meter_->LnbProfileRecord(slot);
    return record ? sim::DecodeLnbProfile(record->data()).name : std::string();
  }
  int MeterLower1(int slot) const {
    const auto record = meter_->LnbProfileRecord(slot);
    return record ? int((*record)[18] | ((*record)[19] << 8)) : -1;
  }
  static QPoint CellCentre(QTableWidget* v, int row, int column) {
    return v->visualRect(v->model()->index(row, column)).center();
  }
  // A user's double click: a press and release, then the second press.
  static void DoubleClick(QWidget* w, QPoint at) {
    QTest::mouseClick(w, Qt::LeftButton, {}, at);
    QTest::mouseDClick(w, Qt::LeftButton, {}, at);
  }
  // A key goes where the focus is, as it would for the user.
  static void KeyToFocus(QWidget* fallback, Qt::Key key) {
    QWidget* w = QApplication::focusWidget();
    QTest::keyClick(w ? w : fallback, key);
  }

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
    CommVX40().Timeouts().writeLnbMs = 300;  // a write the meter drops fails quickly
    TLNBDictForm::MessageBoxHook() = [this](QWidget*, int, const QString&, const QString& text) {
      messages_.push_back(text);
    };
    EraseQuestion() = [this](QWidget*, const QString& text) {
      eraseQuestions_ << text;
      return eraseAnswer_;
    };
  }
  void cleanupTestCase() {
    TLNBDictForm::MessageBoxHook() = nullptr;
    TLNBDictForm::QuestionBox() = nullptr;
    TLNBDictForm::SaveFileChooser() = nullptr;
    EraseQuestion() = nullptr;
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

  // A click selects; only a double click or F2 opens an editor, in both lists. A click and
  // then Del is the delete, asked about first; it never empties the clicked name.
  void editorsOpenOnDoubleClickOrF2AndDelAsksFirst() {
    MeterWith({0, 1, 3});
    const QString path = dir_.filePath("two.txt");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("L0,0,9750,10600,1,1,0,0,0,0,0,0\r\nL1,0,9750,10600,1,1,0,0,0,0,0,0\r\n");
    f.close();
    settings_.WriteSettingString("LNBDict", path.toStdString());
    auto form = Open();
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    for (bool meterList : {true, false}) {
      QTableWidget* v = meterList ? form->MeterView() : form->LocalView();
      const QString first = v->item(0, kLnbColName)->text();
      QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, CellCentre(v, 0, kLnbColName));
      QTest::qWait(20);
      QVERIFY(!form->TextEditor()->isVisible());
      QCOMPARE(QApplication::focusWidget(), v);
      DoubleClick(v->viewport(), CellCentre(v, 0, kLnbColName));
      QTRY_VERIFY(form->TextEditor()->isVisible());
      QCOMPARE(form->TextEditor()->text(), first);
      QTest::keyClick(form->TextEditor(), Qt::Key_Escape);
      QVERIFY(!form->TextEditor()->isVisible());
      // A click on a drop-down column opens nothing either.
      QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, CellCentre(v, 0, kLnbColOscillator1));
      QVERIFY(!form->ChoiceEditor()->isVisible());
      // F2 on the row edits the current cell, or the name when that cell takes no edit.
      QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, CellCentre(v, 0, kLnbColNumber));
      KeyToFocus(v, Qt::Key_F2);
      QVERIFY(form->TextEditor()->isVisible());
      QCOMPARE(form->TextEditor()->text(), first);
      QTest::keyClick(form->TextEditor(), Qt::Key_Escape);
    }

    // Del on the clicked meter row: the question names the profile; No keeps it.
    QTableWidget* v = form->MeterView();
    eraseQuestions_.clear();
    eraseAnswer_ = false;
    const int deletes = meter_->RequestCount(0x05);
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, CellCentre(v, 2, kLnbColName));
    KeyToFocus(v, Qt::Key_Delete);
    QCOMPARE(eraseQuestions_.size(), 1);
    QVERIFY2(eraseQuestions_[0].contains(QString::fromUtf8("Удалить из прибора?")), qPrintable(eraseQuestions_[0]));
    QVERIFY2(eraseQuestions_[0].contains(QString::fromUtf8("Профиль LNB 4: P3")), qPrintable(eraseQuestions_[0]));
    QVERIFY(!form->TextEditor()->isVisible());
    QCOMPARE(meter_->RequestCount(0x05), deletes);
    QCOMPARE(MeterName(3), std::string("P3"));
    QCOMPARE(v->rowCount(), 3);
    // Two rows selected are asked about once; Yes erases both from the meter.
    eraseAnswer_ = true;
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, CellCentre(v, 1, kLnbColName));
    QTest::mouseClick(v->viewport(), Qt::LeftButton, Qt::ControlModifier, CellCentre(v, 2, kLnbColName));
    KeyToFocus(v, Qt::Key_Delete);
    QCOMPARE(eraseQuestions_.size(), 2);
    QVERIFY(eraseQuestions_[1].contains(QString::fromUtf8("Профиль LNB 2: P1")));
    QVERIFY(eraseQuestions_[1].contains(QString::fromUtf8("Профиль LNB 4: P3")));
    QVERIFY(!meter_->LnbProfileRecord(1));
    QVERIFY(!meter_->LnbProfileRecord(3));
    QCOMPARE(MeterName(0), std::string("P0"));
    QCOMPARE(v->rowCount(), 1);
    // The local list asks too (the file's rows go only when saved); No keeps the row.
    eraseAnswer_ = false;
    QTableWidget* local = form->LocalView();
    QTest::mouseClick(local->viewport(), Qt::LeftButton, {}, CellCentre(local, 1, kLnbColName));
    KeyToFocus(local, Qt::Key_Delete);
    QCOMPARE(eraseQuestions_.size(), 3);
    QVERIFY(eraseQuestions_[2].startsWith(QString::fromUtf8("Удалить?")));
    QVERIFY(eraseQuestions_[2].contains(QString::fromUtf8("Профиль LNB 2: L1")));
    QCOMPARE(local->rowCount(), 2);
    QVERIFY(!form->Local().Modified());
    settings_.WriteSettingString("LNBDict", "");
    form->reject();
  }

  // Emptying a name and pressing Enter writes nothing: the editor shows the old name again
  // and says why; the meter keeps the profile's name.
  void anEmptyNameIsRefused() {
    MeterWith({0, 2});
    auto form = Open();
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    QTableWidget* v = form->MeterView();
    const int writes = meter_->RequestCount(0x03);
    for (const char* typed : {"", "   "}) {
      DoubleClick(v->viewport(), CellCentre(v, 1, kLnbColName));
      QTRY_VERIFY(form->TextEditor()->isVisible());
      QTest::keyClick(form->TextEditor(), Qt::Key_Delete);  // the name is selected: Del clears it
      QTest::keyClicks(form->TextEditor(), typed);
      QTest::keyClick(form->TextEditor(), Qt::Key_Return);
      QCOMPARE(form->StatusText(), QString::fromUtf8("Имя не может быть пустым."));
      QCOMPARE(form->TextEditor()->text(), QString("P2"));
      QCOMPARE(v->item(1, kLnbColName)->text(), QString("P2"));
      QTest::keyClick(form->TextEditor(), Qt::Key_Escape);
      QCOMPARE(meter_->RequestCount(0x03), writes);
      QCOMPARE(MeterName(2), std::string("P2"));
    }
    // A name typed in its place is written.
    DoubleClick(v->viewport(), CellCentre(v, 1, kLnbColName));
    QTRY_VERIFY(form->TextEditor()->isVisible());
    QTest::keyClicks(form->TextEditor(), "Ku band");
    QTest::keyClick(form->TextEditor(), Qt::Key_Return);
    QCOMPARE(MeterName(2), std::string("Ku band"));
    form->reject();
  }

  // The window freed with an editor open: the editor loses the focus as the widgets go,
  // after the window's own state has gone; nothing of it reaches the window or the meter.
  void freedWithAnOpenEditor() {
    MeterWith({0, 2});
    auto form = Open();
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    QTableWidget* v = form->MeterView();
    const int writes = meter_->RequestCount(0x03);
    DoubleClick(v->viewport(), CellCentre(v, 1, kLnbColName));
    QTRY_VERIFY(form->TextEditor()->hasFocus());
    QTest::keyClicks(form->TextEditor(), "typed");
    form.reset();
    QCOMPARE(meter_->RequestCount(0x03), writes);
    QCOMPARE(MeterName(2), std::string("P2"));
  }

  // An edit of a meter row that does not reach the meter goes back to what the meter
  // holds and the window says why: a failed write, after a delete the meter refused, and
  // after a dictionary read that failed.
  void editsThatDoNotReachTheMeterAreRolledBack() {
    struct Case {
      const char* what;
      const char* readFault;    // during the read (the window is then not connected)
      bool refusedDelete;       // the meter refuses a delete before the edit
      const char* writeFault;   // during the edit's write
      const char* reason;       // in the message besides "Изменение не записано…"
      bool meterActed;          // the meter took the write but its answer was lost
    };
    const Case cases[] = {
        {"lost answer", nullptr, false, "drop,cmd=0x03", "Связь с прибором прервана!", true},
        {"refused write", nullptr, false, "status=1,cmd=0x03", "Ошибка записи справочника!", false},
        {"refused delete", nullptr, true, nullptr, "Окно больше не связано с прибором", false},
        {"failed read", "drop,cmd=0x04,nth=2", false, nullptr, "Окно больше не связано с прибором", false},
    };
    for (const Case& c : cases) {
      MeterWith({0, 1, 4});
      meter_->ClearRequestLog();  // "nth" counts from here
      if (c.readFault) meter_->AddFault(*sim::ParseFaultRule(c.readFault));
      auto form = Open();
      meter_->ClearFaults();
      form->activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(form.get()));
      QTableWidget* v = form->MeterView();
      QCOMPARE(v->rowCount(), c.readFault ? 1 : 3);
      QCOMPARE(form->Meter().Connected(), !c.readFault);
      messages_.clear();
      if (c.refusedDelete) {
        meter_->AddFault(*sim::ParseFaultRule("status=1,cmd=0x05"));
        eraseAnswer_ = true;
        QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, CellCentre(v, 1, kLnbColName));
        KeyToFocus(v, Qt::Key_Delete);
        meter_->ClearFaults();
        QCOMPARE(messages_.size(), size_t(1));
        QVERIFY2(messages_[0].contains(QString::fromUtf8("Прибор отказался удалить:")), qPrintable(messages_[0]));
        QVERIFY(messages_[0].contains(QString::fromUtf8("Профиль LNB 2: P1")));
        QVERIFY(meter_->LnbProfileRecord(1));
        QCOMPARE(v->rowCount(), 3);
        messages_.clear();
      }
      if (c.writeFault) meter_->AddFault(*sim::ParseFaultRule(c.writeFault));
      // Converter 1's lower frequency of the first row, typed over.
      DoubleClick(v->viewport(), CellCentre(v, 0, kLnbColLower1));
      QTRY_VERIFY(form->TextEditor()->isVisible());
      QTest::keyClicks(form->TextEditor(), "5150");
      QTest::keyClick(form->TextEditor(), Qt::Key_Return);
      meter_->ClearFaults();
      QVERIFY2(v->item(0, kLnbColLower1)->text() == "9750", c.what);
      QCOMPARE(form->Meter().Table().Row(0).converters[0].lowerMHz, 9750);
      if (!c.meterActed) QCOMPARE(MeterLower1(0), 9750);
      QCOMPARE(messages_.size(), size_t(1));
      QVERIFY2(messages_[0].contains(QString::fromUtf8("Изменение не записано в прибор")), c.what);
      QVERIFY2(messages_[0].contains(QString::fromUtf8(c.reason)), qPrintable(QString(c.what) + ": " + messages_[0]));
      QCOMPARE(form->StatusText(), QString::fromUtf8("Изменение не записано в прибор; прежнее значение восстановлено."));
      // A drop-down choice goes back the same way.
      messages_.clear();
      if (c.writeFault) meter_->AddFault(*sim::ParseFaultRule(c.writeFault));
      DoubleClick(v->viewport(), CellCentre(v, 0, kLnbColInput1));
      QTRY_VERIFY(form->ChoiceEditor()->view()->isVisible());
      // "Вход D" chosen in the open list.
      QAbstractItemView* items = form->ChoiceEditor()->view();
      QTest::mouseClick(items->viewport(), Qt::LeftButton, {}, items->visualRect(items->model()->index(4, 0)).center());
      QTRY_VERIFY(!form->ChoiceEditor()->isVisible());
      meter_->ClearFaults();
      QCOMPARE(form->Meter().Table().Row(0).converters[0].input, 1);
      QCOMPARE(v->item(0, kLnbColInput1)->text(), QString::fromUtf8("Вход A"));
      QCOMPARE(int((*meter_->LnbProfileRecord(0))[24]), 1);
      QCOMPARE(messages_.size(), size_t(1));
      form->reject();
    }
    eraseAnswer_ = false;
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
