#include "app/config_form.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <sys/stat.h>

#include <algorithm>

#include "app/localize_qt.h"
#include "common/cp1251.h"
#include "common/files.h"
#include "settings/settings.h"

namespace dravion {

namespace {
std::string S(const QString& s) { return s.toStdString(); }

// "is a serial port name": contains "COM" in upper case, or an absolute device path.
bool IsSerialPortName(const QString& name) {
  return name.toUpper().contains("COM") || name.startsWith('/');
}

// The entries' data: the device number (-1 for a serial port and an EZ-USB meter) and the
// path a serial entry stands for (its text may say more, as "… → ttyUSB0").
constexpr int kNumberRole = Qt::UserRole;
constexpr int kPathRole = Qt::UserRole + 1;
// What the default language item stores: the built-in texts are Russian, and no language
// file of that name is read over them.
constexpr char kBuiltInLanguage[] = "ru";

bool PathExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}
}  // namespace

void TConfigForm::SetSerialPortLister(std::function<std::vector<std::string>()> lister) {
  listPorts_ = [lister = std::move(lister)](const std::string& configured) {
    std::vector<PortEntry> entries;
    for (const std::string& name : lister()) {
      PortEntry e;
      e.path = name;
      e.usb = name.find("ttyUSB") != std::string::npos || name.find("ttyACM") != std::string::npos ||
              name.find("/serial/by-id/") != std::string::npos;
      entries.push_back(std::move(e));
    }
    const bool listed = std::any_of(entries.begin(), entries.end(),
                                    [&](const PortEntry& e) { return e.path == configured; });
    if (!listed && !configured.empty() && configured[0] == '/' && PathExists(configured)) {
      PortEntry e;
      e.path = configured;
      entries.push_back(std::move(e));
    }
    return entries;
  };
}

bool TConfigForm::ChooseFirstRunPort() {
  if (!settings_.ReadSettingString("SerialPortName").empty()) return false;
  for (const PortEntry& e : listPorts_(std::string())) {
    if (!e.usb) continue;
    settings_.WriteSettingString("SerialPortName", e.path);
    settings_.WriteSettingString("USB_DEV_SN", e.path);
    return true;
  }
  return false;
}

void TRefreshingComboBox::showPopup() {
  emit AboutToPopup();
  QComboBox::showPopup();
}

TConfigForm::TConfigForm(SettingsStore& settings, const ShellLink& link, QWidget* parent)
    : QDialog(parent), settings_(settings), link_(link) {
  setObjectName("TConfigForm");
  setWindowTitle(QString::fromUtf8("Настройки"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(300, 90);
  listPorts_ = [](const std::string& configured) { return ListMeterPorts(PortListRoots{}, configured); };

  label1_ = new QLabel(QString::fromUtf8("Прибор:"), this);
  label1_->setObjectName("Label1");
  label1_->setGeometry(8, 10, 110, 16);
  cbPortName_ = new TRefreshingComboBox(this);
  cbPortName_->setObjectName("cbPortName");
  cbPortName_->setGeometry(120, 6, 172, 24);
  // A port the list does not offer can be typed; the drop-down is as wide as its names.
  cbPortName_->setEditable(true);
  cbPortName_->setInsertPolicy(QComboBox::NoInsert);
  cbPortName_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  label2_ = new QLabel(QString::fromUtf8("Язык интерфейса:"), this);
  label2_->setObjectName("Label2");
  label2_->setGeometry(8, 36, 110, 16);
  comboBox1_ = new QComboBox(this);
  comboBox1_->setObjectName("ComboBox1");
  comboBox1_->setGeometry(120, 32, 172, 24);
  button1_ = new QPushButton(QString::fromUtf8("Применить"), this);
  button1_->setObjectName("Button1");
  button1_->setGeometry(120, 60, 84, 25);
  button1_->setDefault(true);
  button2_ = new QPushButton(QString::fromUtf8("Закрыть"), this);
  button2_->setObjectName("Button2");
  button2_->setGeometry(208, 60, 84, 25);

  connect(cbPortName_, &TRefreshingComboBox::AboutToPopup, this, &TConfigForm::RefreshDeviceList);
  connect(button1_, &QPushButton::clicked, this, [this] {
    if (Apply()) accept();
  });
  connect(button2_, &QPushButton::clicked, this, &QDialog::reject);  // Esc does the same
}

int TConfigForm::Show() {
  PrepareForShow();
  if (parentWidget()) {
    const QRect p = parentWidget()->frameGeometry();
    move(p.center() - QPoint(width() / 2, height() / 2));
  }
  return exec();
}

void TConfigForm::RefreshAndApply() {
  PrepareForShow();
  Apply();
}

void TConfigForm::PrepareForShow() {
  // Shown afresh: the list starts from the stored choice, not from the last one shown.
  cbPortName_->clear();
  cbPortName_->setEditText(QString());
  RefreshDeviceList();
  FillLanguages();
  ApplyToForm(this);
}

void TConfigForm::RefreshDeviceList() {
  // No sweep may be mid-exchange while the link closes: the mode stops first (the close
  // itself takes LinkLock) and starts again once the list is rebuilt.
  struct ModeHold {
    const TConfigForm& form;
    explicit ModeHold(const TConfigForm& f) : form(f) {
      if (form.holdMode_) form.holdMode_();
    }
    ~ModeHold() {
      if (form.releaseMode_) form.releaseMode_();
    }
  } hold(*this);
  if (link_.isLinkOpen && link_.closeLink && link_.isLinkOpen()) link_.closeLink();

  // What the user has chosen or typed in the dialog so far stays chosen.
  const int shown = cbPortName_->currentIndex();
  const bool picked = shown >= 0 && cbPortName_->itemText(shown) == cbPortName_->currentText();
  const QString rememberedPath = picked ? cbPortName_->itemData(shown, kPathRole).toString() : QString();
  const QString rememberedText = cbPortName_->currentText().trimmed();

  cbPortName_->clear();
  const QString configured = Q(settings_.ReadSettingString("SerialPortName"));
  const QString usbSerial = Q(settings_.ReadSettingString("USB_DEV_SN"));
  int firstUsbSerial = -1;
  for (const PortEntry& port : listPorts_(IsSerialPortName(configured) ? S(configured) : std::string())) {
    cbPortName_->addItem(Q(port.Display()), -1);
    cbPortName_->setItemData(cbPortName_->count() - 1, Q(port.path), kPathRole);
    if (port.usb && firstUsbSerial < 0) firstUsbSerial = cbPortName_->count() - 1;
  }
  serialCount_ = cbPortName_->count();
  if (link_.enumerateLibUsbDevices) {
    std::vector<std::pair<std::string, int>> meters;
    link_.enumerateLibUsbDevices(meters);
    for (const auto& [text, number] : meters) cbPortName_->addItem(Q(text), number);
  }
  if (link_.enumerateEzUsbDevices) {
    // EZ-USB meters carry no device number: they are found again by their text.
    for (const std::string& text : link_.enumerateEzUsbDevices())
      if (cbPortName_->findText(Q(text), Qt::MatchExactly) < 0) cbPortName_->addItem(Q(text), -1);
  }
  int view = 0;
  for (int i = 0; i < cbPortName_->count(); ++i)
    view = std::max(view, cbPortName_->fontMetrics().horizontalAdvance(cbPortName_->itemText(i)) + 32);
  cbPortName_->view()->setMinimumWidth(view);

  auto findPath = [this](const QString& path) {
    for (int i = 0; i < serialCount_; ++i)
      if (cbPortName_->itemData(i, kPathRole).toString() == path) return i;
    return -1;
  };
  auto findUsb = [this](const QString& text) {
    for (int i = serialCount_; i < cbPortName_->count(); ++i)
      if (cbPortName_->itemText(i) == text) return i;
    return -1;
  };
  int selected = -1;
  QString typed;
  if (!rememberedPath.isEmpty()) {
    selected = findPath(rememberedPath);
  } else if (!rememberedText.isEmpty()) {
    selected = findUsb(rememberedText);
    if (selected < 0) selected = findPath(rememberedText);
    if (selected < 0) typed = rememberedText;
  } else if (IsSerialPortName(configured)) {
    // The configured port stays chosen; one that is not there now (unplugged) stays as
    // typed, so that applying never puts another port in its place.
    selected = findPath(configured);
    if (selected < 0) typed = configured;
  } else if (!configured.isEmpty()) {
    // A USB meter, found again by its text; while it is away its text stays.
    selected = findUsb(usbSerial);
    if (selected < 0) typed = usbSerial;
  } else {
    // Nothing chosen yet: the first USB-serial port, else the first USB meter.
    selected = firstUsbSerial >= 0 ? firstUsbSerial : (cbPortName_->count() > serialCount_ ? serialCount_ : -1);
  }
  cbPortName_->setCurrentIndex(selected);
  if (selected < 0) cbPortName_->setEditText(typed);
}

QString TConfigForm::LanguageFolder() const {
  if (!languageFolder_.isEmpty()) return languageFolder_;
  return Q(FindDataFile("loc_interface"));
}

void TConfigForm::FillLanguages() {
  comboBox1_->clear();
  languages_.clear();
  std::string stored = settings_.ReadSettingString("LocalInterfaceName");
  if (stored.empty()) stored = "en";
  const QDir dir(LanguageFolder());
  const QStringList files = dir.entryList({"*.loc"}, QDir::Files | QDir::Readable, QDir::Name);
  for (const QString& file : files) {
    if (static_cast<int>(languages_.size()) >= kMaxLanguages) break;
    QFile f(dir.filePath(file));
    if (!f.open(QIODevice::ReadOnly)) continue;
    QByteArray line = f.readLine(100);  // at most 99 characters
    while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
    for (char& c : line)
      if (static_cast<unsigned char>(c) < 32) c = ' ';
    Language lang{Q(Cp1251ToUtf8(std::string_view(line.constData(), line.size()))),
                  file.left(file.size() - 4)};
    comboBox1_->addItem(lang.displayName);
    languages_.push_back(lang);
  }
  // The built-in texts are Russian: the item bears the language's own name in every language.
  comboBox1_->addItem(QString::fromUtf8("Русский"));
  int index = comboBox1_->count() - 1;
  for (size_t i = 0; i < languages_.size(); ++i)
    if (languages_[i].baseName == Q(stored)) index = static_cast<int>(i);
  comboBox1_->setCurrentIndex(index);
  comboBox1_->setEnabled(!languages_.empty());
}

bool TConfigForm::Apply() {
  const std::optional<int32_t> storedNumber = settings_.ReadSettingInt("NumDevice");
  settings_.WriteSettingInt("NumDevice", 0);
  bool mayClose = true;
  const QString text = cbPortName_->currentText().trimmed();
  const int shown = cbPortName_->currentIndex();
  const int index = shown >= 0 && cbPortName_->itemText(shown) == cbPortName_->currentText() ? shown : -1;
  const QString configured = Q(settings_.ReadSettingString("SerialPortName"));
  if (text.isEmpty() && cbPortName_->count() > 0) {
    cbPortName_->setFocus();
    mayClose = false;
  } else if (index < 0) {
    const bool usbKept = !IsSerialPortName(configured) && !configured.isEmpty() &&
                         text == Q(settings_.ReadSettingString("USB_DEV_SN"));
    if (usbKept) {
      // The configured USB meter is away: its choice stays as it was.
      if (storedNumber) settings_.WriteSettingInt("NumDevice", *storedNumber);
    } else {
      // A typed port name.
      settings_.WriteSettingString("SerialPortName", S(text));
      settings_.WriteSettingString("USB_DEV_SN", S(text));
    }
  } else if (index < serialCount_) {
    const QString path = cbPortName_->itemData(index, kPathRole).toString();
    settings_.WriteSettingString("SerialPortName", S(path));
    settings_.WriteSettingString("USB_DEV_SN", S(path));
  } else {
    const int number = cbPortName_->itemData(index, kNumberRole).toInt();
    settings_.WriteSettingString("USB_DEV_SN", S(text));
    settings_.WriteSettingString("SerialPortName", number >= 0 ? "libusb" : "EZUSB");
    settings_.WriteSettingInt("NumDevice", number);
  }
  const int lang = comboBox1_->currentIndex();
  if (lang >= 0 && lang < static_cast<int>(languages_.size())) {
    settings_.WriteSettingString("LocalInterfaceName", S(languages_[lang].baseName));
  } else if (lang == static_cast<int>(languages_.size()) && comboBox1_->isEnabled()) {
    // The default item: the built-in texts, which are Russian (no language file reads).
    settings_.WriteSettingString("LocalInterfaceName", kBuiltInLanguage);
  }
  return mayClose;
}

void TConfigForm::paintEvent(QPaintEvent*) {
  QPainter p(this);
  FillFormGradient(this, p, ColorFromRef(16711164), ColorFromRef(16248550));
}

}  // namespace dravion
