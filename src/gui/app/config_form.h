// TConfigForm: how the meter is reached (serial port or libusb meter) and the
// interface language.
#pragma once
#include <QComboBox>
#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "app/shell_link.h"
#include "link/port_list.h"

class QLabel;
class QPushButton;

namespace dravion {

class SettingsStore;

// A drop-down list that refreshes its entries just before it opens.
class TRefreshingComboBox : public QComboBox {
  Q_OBJECT
 public:
  using QComboBox::QComboBox;
  void showPopup() override;

 signals:
  void AboutToPopup();
};

class TConfigForm : public QDialog {
  Q_OBJECT
 public:
  // Lists a language folder holds at most this many files.
  static constexpr int kMaxLanguages = 10;

  TConfigForm(SettingsStore& settings, const ShellLink& link, QWidget* parent = nullptr);

  // Modal show: rebuilds the lists, translates itself, returns Accepted after Apply.
  int Show();
  // Rebuilds the lists and applies the current choice without showing the window.
  void RefreshAndApply();
  // Device list refresh (also run when the list is dropped down). It closes the link, so a
  // running mode is held stopped around it (SetModeHold).
  void RefreshDeviceList();
  // Stops the running mode before the refresh touches the link and starts it again after
  // (the frame's HoldMode and ReleaseMode). Unset: nothing is stopped.
  void SetModeHold(std::function<void()> hold, std::function<void()> release) {
    holdMode_ = std::move(hold);
    releaseMode_ = std::move(release);
  }

  // Where serial ports and language files come from (tests give their own). The port
  // lister gets the configured port, which the list holds whenever it exists. A plain
  // list of names is taken as it is (names with ttyUSB, ttyACM or serial/by-id count as
  // USB-serial ports); the dialog adds the configured port to it when it exists.
  void SetPortLister(std::function<std::vector<PortEntry>(const std::string& configured)> lister) {
    listPorts_ = std::move(lister);
  }
  void SetSerialPortLister(std::function<std::vector<std::string>()> lister);
  // First run (no port stored yet): stores the first USB-serial port of the list (a
  // by-id name first). Returns whether one was stored.
  bool ChooseFirstRunPort();
  void SetLanguageFolder(const QString& folder) { languageFolder_ = folder; }
  void SetLink(const ShellLink& link) { link_ = link; }

  int SerialCount() const { return serialCount_; }
  struct Language {
    QString displayName;
    QString baseName;
  };
  const std::vector<Language>& Languages() const { return languages_; }

  // The show handler's work: rebuilds both lists and translates the window.
  void PrepareForShow();
  // The Apply button's work; returns whether the dialog may close with OK.
  bool Apply();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void FillLanguages();
  QString LanguageFolder() const;

  SettingsStore& settings_;
  ShellLink link_;
  std::function<std::vector<PortEntry>(const std::string& configured)> listPorts_;
  std::function<void()> holdMode_;
  std::function<void()> releaseMode_;
  QString languageFolder_;
  int serialCount_ = 0;
  std::vector<Language> languages_;

  QLabel* label1_;
  TRefreshingComboBox* cbPortName_;
  QLabel* label2_;
  QComboBox* comboBox1_;
  QPushButton* button1_;
  QPushButton* button2_;
};

}  // namespace dravion
