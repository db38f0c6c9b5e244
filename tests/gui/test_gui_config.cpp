// The settings dialog: device list, what Apply writes, the language list, and the
// language switch that follows it.
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "app/about_form.h"
#include "app/config_form.h"
#include "app/localize_qt.h"
#include "app/document.h"
#include "app/main_window.h"
#include "link/device_form.h"
#include "localize/catalogue.h"
#include "qt_settings_store.h"

using namespace dravion;

class TPMForm : public QWidget, public TDocumentWindow {
  Q_OBJECT
 public:
  void RefreshLanguage() override { ++refreshes; }
  int refreshes = 0;
};

class ConfigTest : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  std::unique_ptr<QtSettingsStore> settings_;
  std::vector<std::pair<std::string, int>> meters_;
  ShellLink link_;

  void WriteLanguage(const QString& file, const QByteArray& firstLine) {
    QFile f(dir_.filePath("loc/" + file));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(firstLine + "\nCONST.TEXT.MSG004.VALUE = default\n");
  }

  std::unique_ptr<TConfigForm> MakeForm() {
    auto form = std::make_unique<TConfigForm>(*settings_, link_);
    form->SetSerialPortLister([] { return std::vector<std::string>{"/dev/ttyS0", "/dev/ttyUSB0"}; });
    form->SetLanguageFolder(dir_.filePath("loc"));
    return form;
  }
  QComboBox* Devices(TConfigForm& f) { return f.findChild<QComboBox*>("cbPortName"); }
  QComboBox* Languages(TConfigForm& f) { return f.findChild<QComboBox*>("ComboBox1"); }

 private slots:
  void init() {
    QVERIFY(dir_.isValid());
    QDir(dir_.path()).mkpath("loc");
    QFile::remove(dir_.filePath("settings.ini"));
    settings_ = std::make_unique<QtSettingsStore>(dir_.filePath("settings.ini"));
    meters_ = {{"VX-30 (A1B2)", 2}};
    link_ = {};
    link_.enumerateLibUsbDevices = [this](std::vector<std::pair<std::string, int>>& list) {
      list.insert(list.end(), meters_.begin(), meters_.end());
      return -1;
    };
  }
  void cleanup() {
    for (const QString& f : QDir(dir_.filePath("loc")).entryList(QDir::Files))
      QFile::remove(dir_.filePath("loc/" + f));
    Catalogue().Clear();
  }

  void applyWritesTheChosenDevice() {
    auto form = MakeForm();
    form->PrepareForShow();
    QComboBox* dev = Devices(*form);
    QCOMPARE(dev->count(), 3);
    QCOMPARE(form->SerialCount(), 2);
    QCOMPARE(dev->currentIndex(), 1);  // nothing stored: the first USB-serial port

    dev->setCurrentIndex(1);
    QVERIFY(form->Apply());
    QCOMPARE(settings_->ReadSettingString("SerialPortName"), std::string("/dev/ttyUSB0"));
    QCOMPARE(settings_->ReadSettingString("USB_DEV_SN"), std::string("/dev/ttyUSB0"));
    QCOMPARE(settings_->ReadSettingInt("NumDevice"), std::optional<int32_t>(0));

    // Shown again, the stored port is selected.
    form->PrepareForShow();
    QCOMPARE(dev->currentText(), QString("/dev/ttyUSB0"));

    dev->setCurrentIndex(2);
    QVERIFY(form->Apply());
    QCOMPARE(settings_->ReadSettingString("SerialPortName"), std::string("libusb"));
    QCOMPARE(settings_->ReadSettingString("USB_DEV_SN"), std::string("VX-30 (A1B2)"));
    QCOMPARE(settings_->ReadSettingInt("NumDevice"), std::optional<int32_t>(2));

    // Re-plugged, the meter has another device number: found again by its text.
    meters_ = {{"Unknown device 1", 1}, {"VX-30 (A1B2)", 5}};
    form->RefreshAndApply();
    QCOMPARE(settings_->ReadSettingInt("NumDevice"), std::optional<int32_t>(5));
    QCOMPARE(settings_->ReadSettingString("SerialPortName"), std::string("libusb"));

    // A USB entry without a device number is an EZ-USB meter.
    meters_ = {{"EZ meter", -1}};
    settings_->WriteSettingString("USB_DEV_SN", "EZ meter");
    form->PrepareForShow();
    QCOMPARE(dev->currentText(), QString("EZ meter"));
    QVERIFY(form->Apply());
    QCOMPARE(settings_->ReadSettingString("SerialPortName"), std::string("EZUSB"));
    QCOMPARE(settings_->ReadSettingInt("NumDevice"), std::optional<int32_t>(-1));
  }

  // The configured port is never put aside for another one: listed when it exists (a
  // pseudo-terminal, a by-id link), kept as typed while it is away; a typed port is taken.
  void configuredPortSurvivesEveryRefreshAndApply() {
    const QString pty = dir_.filePath("pts-3");  // a port the system list does not hold
    QFile(pty).open(QIODevice::WriteOnly);
    const std::string byId = "/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0";
    auto form = MakeForm();
    form->SetPortLister([byId](const std::string& configured) {
      std::vector<PortEntry> list = {{"/dev/ttyS0", "", false}, {byId, "/dev/ttyUSB0", true}};
      if (!configured.empty() && QFile::exists(QString::fromStdString(configured)) &&
          configured != "/dev/ttyS0" && configured != byId)
        list.push_back({configured, "", false});
      return list;
    });
    QComboBox* dev = Devices(*form);
    QVERIFY(dev->isEditable());

    struct Case {
      std::string stored;
      std::string kept;
    };
    const std::vector<Case> cases = {
        {pty.toStdString(), pty.toStdString()},          // listed because it exists
        {byId, byId},                                    // listed with its device
        {"/dev/ttyUSB9-unplugged", "/dev/ttyUSB9-unplugged"},  // away: kept as typed
        {"", byId},                                      // first run: the USB-serial port
    };
    for (const Case& c : cases) {
      settings_->WriteSettingString("SerialPortName", c.stored);
      settings_->WriteSettingString("USB_DEV_SN", c.stored);
      for (int round = 0; round < 2; ++round) {  // what every analyser start runs
        form->RefreshAndApply();
        QCOMPARE(settings_->ReadSettingString("SerialPortName"), c.kept);
        QCOMPARE(settings_->ReadSettingString("USB_DEV_SN"), c.kept);
      }
    }
    // The by-id entry shows the device it points to; applying stores the link itself.
    settings_->WriteSettingString("SerialPortName", byId);
    form->PrepareForShow();
    QCOMPARE(dev->currentText(), QString::fromStdString(byId) + " \u2192 ttyUSB0");

    // A typed name is taken as it is.
    dev->setEditText("/dev/rfcomm0");
    QVERIFY(form->Apply());
    QCOMPARE(settings_->ReadSettingString("SerialPortName"), std::string("/dev/rfcomm0"));

    // A USB meter that is away keeps its choice and device number.
    settings_->WriteSettingString("SerialPortName", "libusb");
    settings_->WriteSettingString("USB_DEV_SN", "VX-30 (Z9)");
    settings_->WriteSettingInt("NumDevice", 7);
    form->RefreshAndApply();
    QCOMPARE(settings_->ReadSettingString("SerialPortName"), std::string("libusb"));
    QCOMPARE(settings_->ReadSettingString("USB_DEV_SN"), std::string("VX-30 (Z9)"));
    QCOMPARE(settings_->ReadSettingInt("NumDevice"), std::optional<int32_t>(7));

    // Nothing to offer and nothing stored: nothing written, the link stays offline.
    QSettings(dir_.filePath("settings.ini"), QSettings::IniFormat).clear();
    form->SetSerialPortLister([] { return std::vector<std::string>{}; });
    meters_.clear();
    form->PrepareForShow();
    QVERIFY(form->Apply());
    QCOMPARE(settings_->ReadSettingString("SerialPortName"), std::string());
    QVERIFY(!form->ChooseFirstRunPort());
  }

  // First run: the first USB-serial port (a by-id name first) is stored; a port already
  // stored is left alone.
  void firstRunStoresTheFirstUsbSerialPort() {
    auto form = MakeForm();
    form->SetSerialPortLister([] {
      return std::vector<std::string>{"/dev/ttyS0", "/dev/serial/by-id/usb-X-if00", "/dev/ttyACM0"};
    });
    QVERIFY(form->ChooseFirstRunPort());
    QCOMPARE(settings_->ReadSettingString("SerialPortName"), std::string("/dev/serial/by-id/usb-X-if00"));
    settings_->WriteSettingString("SerialPortName", "/dev/ttyS0");
    QVERIFY(!form->ChooseFirstRunPort());
    QCOMPARE(settings_->ReadSettingString("SerialPortName"), std::string("/dev/ttyS0"));
  }

  void languageListShowsTenFilesAndTheDefault() {
    for (int i = 0; i < 11; ++i)
      WriteLanguage(QStringLiteral("l%1.loc").arg(i, 2, 10, QChar('0')), "Lang\t" + QByteArray::number(i));
    WriteLanguage("ru.loc", "\xD0\xF3\xF1\xF1\xEA\xE8\xE9\r");  // "Русский" in cp1251, CRLF
    auto form = MakeForm();
    settings_->WriteSettingString("LocalInterfaceName", "l03");
    form->PrepareForShow();
    QComboBox* lang = Languages(*form);
    QCOMPARE(form->Languages().size(), size_t(10));
    QCOMPARE(lang->count(), 11);
    QCOMPARE(lang->itemText(0), QString("Lang 0"));  // the tab shows as a blank
    QCOMPARE(lang->itemText(10), QString("Русский"));
    QCOMPARE(lang->currentIndex(), 3);
    QVERIFY(lang->isEnabled());

    // The default item brings back the built-in texts; a file writes its base name.
    lang->setCurrentIndex(10);
    QVERIFY(form->Apply());
    QCOMPARE(settings_->ReadSettingString("LocalInterfaceName"), std::string("ru"));
    form->PrepareForShow();
    QCOMPARE(lang->currentIndex(), 10);
    lang->setCurrentIndex(7);
    QVERIFY(form->Apply());
    QCOMPARE(settings_->ReadSettingString("LocalInterfaceName"), std::string("l07"));

    cleanup();
    WriteLanguage("ru.loc", "\xD0\xF3\xF1\xF1\xEA\xE8\xE9\r");
    form->PrepareForShow();
    QCOMPARE(lang->itemText(0), QString("Русский"));
    QCOMPARE(lang->currentIndex(), 1);  // "l07" is gone: the default item
  }

  void shippedEnglishFileNamesRealControls() {
    // Every control the English file names exists in its window, so no line is dead.
    QVERIFY(Catalogue().LoadFile(DRAVION_SOURCE_DIR "/data/loc_interface/en.loc"));
    TMainWindow frame(*settings_);
    auto form = MakeForm();
    TAboutForm about;
    TDeviceForm device;
    const QList<QWidget*> windows = {&frame, form.get(), &about, &device};
    int checked = 0;
    for (QWidget* w : windows) {
      const int index = Catalogue().FindForm(w->objectName().toStdString());
      QVERIFY2(index >= 0, qPrintable(w->objectName()));
      for (const auto& c : Catalogue().ComponentsOf(index)) {
        QVERIFY2(w->findChild<QObject*>(QString::fromStdString(c.component)),
                 qPrintable(w->objectName() + "." + QString::fromStdString(c.component)));
        ++checked;
      }
    }
    QVERIFY(checked > 40);
    QCOMPARE(Catalogue().Text(164, "").substr(0, 7), std::string("The USB"));
    std::vector<std::string> pol(5);
    QVERIFY(Catalogue().CopyArray("POLValues", pol, 5));
    std::vector<std::string> att(4);
    QVERIFY(Catalogue().CopyArray("ATTValues", att, 4));
    QCOMPARE(att[1], std::string("  0 dB"));
  }

  void noLanguageFolderLeavesOnlyTheDefault() {
    auto form = MakeForm();
    form->SetLanguageFolder(dir_.filePath("missing"));
    form->PrepareForShow();
    QCOMPARE(Languages(*form)->count(), 1);
    QVERIFY(!Languages(*form)->isEnabled());
  }

  // The device-list refresh closes the link: a running mode is stopped before the close
  // and started again after the list is rebuilt. Inside "Настройки" (which holds the mode
  // itself) the dialog's refreshes stop and start nothing more.
  void deviceListRefreshHoldsTheRunningMode() {
    TMainWindow frame(*settings_);
    int stops = 0, starts = 0;
    bool running = true;
    frame.SetModeStopStart(
        [&] {
          ++stops;
          const bool was = running;
          running = false;
          return was;
        },
        [&] {
          ++starts;
          running = true;
        });
    bool linkOpen = true;
    std::vector<bool> runningAtClose;
    link_.isLinkOpen = [&] { return linkOpen; };
    link_.closeLink = [&] {
      runningAtClose.push_back(running);
      linkOpen = false;
    };
    auto form = MakeForm();
    frame.SetConfigForm(form.get());

    form->RefreshDeviceList();
    QCOMPARE(runningAtClose, std::vector<bool>{false});
    QCOMPARE(stops, 1);
    QCOMPARE(starts, 1);
    QVERIFY(running);

    // A mode the user had stopped stays stopped.
    running = false;
    linkOpen = true;
    form->RefreshDeviceList();
    QCOMPARE(stops, 2);
    QCOMPARE(starts, 1);
    QVERIFY(!running);

    // "Настройки" with the list dropped down in the dialog: one stop, one start in all.
    running = true;
    linkOpen = true;
    runningAtClose.clear();
    QTimer::singleShot(0, form.get(), [&] {
      linkOpen = true;
      form->RefreshDeviceList();  // what the list's drop-down runs
      form->findChild<QPushButton*>("Button2")->click();
    });
    frame.RunSettings();
    QCOMPARE(runningAtClose, (std::vector<bool>{false, false}));
    QCOMPARE(stops, 3);
    QCOMPARE(starts, 2);
    QVERIFY(running);
  }

  void settingsCommandSwitchesTheLanguage() {
    // The dialog lists an "en" file; loading it reads the program's own en.loc.
    WriteLanguage("en.loc", "English");
    TMainWindow frame(*settings_);
    auto form = MakeForm();
    form->setParent(&frame, form->windowFlags());
    frame.SetConfigForm(form.get());
    auto* doc = new TPMForm;
    frame.AddDocument(doc);
    int stops = 0, starts = 0;
    frame.SetModeStopStart([&] { ++stops; return true; }, [&] { ++starts; });

    // Close: nothing written, no language loaded, the mode started again.
    QTimer::singleShot(0, form.get(), [&] { form->findChild<QPushButton*>("Button2")->click(); });
    frame.RunSettings();
    QVERIFY(!settings_->SettingExists("LocalInterfaceName"));
    QCOMPARE(frame.Menu("mnuFile")->title(), QString("&Файл"));
    QCOMPARE(doc->refreshes, 0);

    QTimer::singleShot(0, form.get(), [&] {
      Languages(*form)->setCurrentIndex(0);
      form->findChild<QPushButton*>("Button1")->click();
    });
    frame.RunSettings();
    QCOMPARE(settings_->ReadSettingString("LocalInterfaceName"), std::string("en"));
    QCOMPARE(frame.Menu("mnuFile")->title(), QString("&File"));
    QCOMPARE(frame.Action("mnuSettings")->text(), QString("S&ettings"));
    QCOMPARE(doc->refreshes, 1);
    QCOMPARE(stops, 2);
    QCOMPARE(starts, 2);

    // "Русский" (so named in English too): the built-in Russian texts come back, in the
    // frame and the dialog.
    QTimer::singleShot(0, form.get(), [&] {
      QCOMPARE(Languages(*form)->itemText(Languages(*form)->count() - 1), QString("Русский"));
      Languages(*form)->setCurrentIndex(Languages(*form)->count() - 1);
      form->findChild<QPushButton*>("Button1")->click();
    });
    frame.RunSettings();
    QCOMPARE(frame.Menu("mnuFile")->title(), QString("&Файл"));
    QCOMPARE(frame.Action("mnuSettings")->text(), QString("&Настройки"));
    ApplyToForm(form.get());
    QCOMPARE(form->findChild<QPushButton*>("Button1")->text(), QString("Применить"));
    QCOMPARE(doc->refreshes, 2);
    // And English once more.
    QTimer::singleShot(0, form.get(), [&] {
      Languages(*form)->setCurrentIndex(0);
      form->findChild<QPushButton*>("Button1")->click();
    });
    frame.RunSettings();
    QCOMPARE(frame.Menu("mnuFile")->title(), QString("&File"));
    form->setParent(nullptr);

    // Pictures of the dialogs for a look by eye, when asked for.
    const QByteArray shots = qgetenv("DRAVION_SHOT_DIR");
    if (!shots.isEmpty()) {
      QApplication::setFont(QFont("Liberation Sans", 9));
      form->PrepareForShow();
      form->show();
      form->grab().save(QString::fromLocal8Bit(shots) + "/config_en.png");
      Catalogue().Clear();
      auto russian = MakeForm();
      russian->PrepareForShow();
      russian->show();
      russian->grab().save(QString::fromLocal8Bit(shots) + "/config_ru.png");
      for (const char* name : {"mnuFile", "mnuMeter"}) {
        QMenu* menu = frame.Menu(name);
        menu->popup(QPoint(0, 0));
        menu->grab().save(QString::fromLocal8Bit(shots) + "/" + name + ".png");
        menu->hide();
      }
      TDeviceForm device;
      DeviceFormTexts texts;
      texts.group1Caption = "Измеритель";
      texts.group2Visible = false;
      device.SetTexts(texts);
      device.show();
      device.grab().save(QString::fromLocal8Bit(shots) + "/device.png");
      TAboutForm about;
      about.show();
      about.grab().save(QString::fromLocal8Bit(shots) + "/about.png");
    }
  }
};

QTEST_MAIN(ConfigTest)
#include "test_gui_config.moc"
