#include "app/config_form.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "app/localize_qt.h"
#include "common/cp1251.h"
#include "common/files.h"
#include "settings/settings.h"

namespace dravion {

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// "is a serial port name": contains "COM" in upper case, or an absolute device path.
bool IsSerialPortName(const QString& name) {
  return name.toUpper().contains("COM") || name.startsWith('/');
}
}  // namespace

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
  listSerialPorts_ = [] { return ListSerialPorts(); };

  label1_ = new QLabel(QString::fromUtf8("Прибор:"), this);
  label1_->setObjectName("Label1");
  label1_->setGeometry(8, 10, 110, 16);
  cbPortName_ = new TRefreshingComboBox(this);
  cbPortName_->setObjectName("cbPortName");
  cbPortName_->setGeometry(120, 6, 172, 24);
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
  cbPortName_->clear();
  for (const auto& port : listSerialPorts_()) cbPortName_->addItem(Q(port), -1);
  serialCount_ = cbPortName_->count();

  const QString usbSerial = Q(settings_.ReadSettingString("USB_DEV_SN"));
  RefreshDeviceList();
  int index = cbPortName_->findText(usbSerial, Qt::MatchExactly);
  if (index < 0 && cbPortName_->count() > 0) index = 0;
  cbPortName_->setCurrentIndex(index);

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
  const QString remembered = cbPortName_->currentIndex() >= 0 ? cbPortName_->currentText() : QString();
  cbPortName_->clear();
  const QString usbSerial = Q(settings_.ReadSettingString("USB_DEV_SN"));
  int selected = -1;
  for (const auto& port : listSerialPorts_()) {
    cbPortName_->addItem(Q(port), -1);
    if (Q(port) == usbSerial) selected = cbPortName_->count() - 1;
  }
  serialCount_ = cbPortName_->count();
  if (link_.enumerateLibUsbDevices) {
    std::vector<std::pair<std::string, int>> meters;
    link_.enumerateLibUsbDevices(meters);
    for (const auto& [text, number] : meters) cbPortName_->addItem(Q(text), number);
  }
  const QString portName = Q(settings_.ReadSettingString("SerialPortName"));
  if (IsSerialPortName(portName)) {
    for (int i = 0; i < serialCount_; ++i)
      if (cbPortName_->itemText(i) == portName) selected = i;
  }
  if (selected >= 0) cbPortName_->setCurrentIndex(selected);
  int again = remembered.isEmpty() ? -1 : cbPortName_->findText(remembered, Qt::MatchExactly);
  if (again >= 0) {
    cbPortName_->setCurrentIndex(again);
  } else if (cbPortName_->count() > 0) {
    cbPortName_->setCurrentIndex(selected >= 0 ? selected : 0);
  }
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
  comboBox1_->addItem("( " + Tr(4, "по умолчанию") + " )");
  int index = comboBox1_->count() - 1;
  for (size_t i = 0; i < languages_.size(); ++i)
    if (languages_[i].baseName == Q(stored)) index = static_cast<int>(i);
  comboBox1_->setCurrentIndex(index);
  comboBox1_->setEnabled(!languages_.empty());
}

bool TConfigForm::Apply() {
  settings_.WriteSettingInt("NumDevice", 0);
  bool mayClose = true;
  const QString text = cbPortName_->currentIndex() >= 0 ? cbPortName_->currentText() : QString();
  if (text.isEmpty() && cbPortName_->count() > 0) {
    cbPortName_->setFocus();
    mayClose = false;
  } else {
    const int index = cbPortName_->currentIndex();
    if (index < serialCount_) {
      settings_.WriteSettingString("SerialPortName", S(text));
      settings_.WriteSettingString("USB_DEV_SN", S(text));
    } else {
      const int number = cbPortName_->itemData(index).toInt();
      settings_.WriteSettingString("USB_DEV_SN", S(text));
      settings_.WriteSettingString("SerialPortName", number >= 0 ? "libusb" : "EZUSB");
      settings_.WriteSettingInt("NumDevice", number);
    }
  }
  const int lang = comboBox1_->currentIndex();
  if (lang >= 0 && lang < static_cast<int>(languages_.size()))
    settings_.WriteSettingString("LocalInterfaceName", S(languages_[lang].baseName));
  return mayClose;
}

void TConfigForm::paintEvent(QPaintEvent*) {
  QPainter p(this);
  FillFormGradient(this, p, ColorFromRef(16711164), ColorFromRef(16248550));
}

}  // namespace dravion
