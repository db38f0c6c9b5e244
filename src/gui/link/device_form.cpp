/*
 * Builds a fixed-size dialog of two group boxes holding read-only edits. Every edit shows
 * kUnknownField until SetTexts replaces it. The edits of both groups sit in one array, so SetTexts
 * fills them by a single index from 0 to 6.
 */
#include "link/device_form.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace dravion {

TDeviceForm::TDeviceForm(QWidget* parent) : QDialog(parent) {
  setObjectName("TDeviceForm");
  setWindowTitle(QString::fromUtf8(kDeviceFormCaption));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(238, 269);

  // makeGroup lays out `rows` label and edit pairs 26 pixels apart in a box 22 + rows × 26 high.
  // The four-row group at 4 ends at 130, and the three-row group at 134 ends at 234, above the
  // button at 238. Each group takes its labels from kDeviceFormLabels index 0. Edit names and
  // array slots follow firstEdit, so Edit5 is edits_[4].
  auto makeGroup = [&](const char* name, const char* caption, int top, int rows, int firstEdit) {
    auto* g = new QGroupBox(QString::fromUtf8(caption), this);
    g->setObjectName(name);
    g->setGeometry(6, top, 226, 22 + rows * 26);
    for (int r = 0; r < rows; ++r) {
      auto* label = new QLabel(QString::fromUtf8(kDeviceFormLabels[r]), g);
      label->setObjectName(QStringLiteral("Label%1").arg(firstEdit + r));
      label->setGeometry(6, 20 + r * 26, 110, 22);
      auto* edit = new QLineEdit(QString::fromUtf8(kUnknownField), g);
      edit->setObjectName(QStringLiteral("Edit%1").arg(firstEdit + r));
      edit->setReadOnly(true);
      edit->setGeometry(118, 20 + r * 26, 100, 22);
      edits_[firstEdit - 1 + r] = edit;
    }
    return g;
  };
  group1_ = makeGroup("GroupBox1", "Device", 4, 4, 1);
  group2_ = makeGroup("GroupBox2", "Модуль сменный", 134, 3, 5);

  auto* close = new QPushButton(QString::fromUtf8(kDeviceFormCloseButton), this);
  close->setObjectName("Button1");
  close->setDefault(true);
  close->setGeometry(80, 238, 78, 25);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

void TDeviceForm::SetTexts(const DeviceFormTexts& texts) {
  for (int i = 0; i < 7; ++i) edits_[i]->setText(QString::fromStdString(texts.edit[i]));
  group1_->setTitle(QString::fromStdString(texts.group1Caption));
  group2_->setTitle(QString::fromStdString(texts.group2Caption));
  group2_->setVisible(texts.group2Visible);
}

}  // namespace dravion
