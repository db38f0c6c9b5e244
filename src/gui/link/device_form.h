// TDeviceForm: the device information dialog, filled from the link's identity texts.
#pragma once
#include <QDialog>

#include "link/device_identity.h"

class QGroupBox;
class QLineEdit;

namespace dravion {

class TDeviceForm : public QDialog {
  Q_OBJECT
 public:
  explicit TDeviceForm(QWidget* parent = nullptr);
  // Shows the texts (Edit1..Edit7, group captions, module group visibility).
  void SetTexts(const DeviceFormTexts& texts);

 private:
  QGroupBox* group1_;
  QGroupBox* group2_;
  QLineEdit* edits_[7];
};

}  // namespace dravion
