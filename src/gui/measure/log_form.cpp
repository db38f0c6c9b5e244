#include "measure/log_form.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QStandardPaths>

#include "app/localize_qt.h"
#include "common/cp1251.h"
#include "common/files.h"

namespace dravion {

namespace {

// Beside the executable when that folder is writable (as the link's trace files),
// else in the user's data folder, so a debug run from an installed program still logs.
QString LogFolder() {
  const QString exeDir = QString::fromStdString(ExecutableDir());
  if (QFileInfo(exeDir).isWritable()) return exeDir;
  const QString own = QDir::homePath() + QStringLiteral("/.local/share/Dravion/");
  QDir().mkpath(own);
  return own;
}

}  // namespace

TLogForm::TLogForm(const QString& filePath, QWidget* parent)
    : QWidget(parent), filePath_(filePath), file_(filePath) {
  setObjectName("TLogForm");
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("LogForm"));
  resize(480, 360);

  list_ = new QListWidget(this);
  list_->setObjectName("ListBox1");
  list_->setAccessibleName(Tr(409));
  list_->setSelectionMode(QAbstractItemView::SingleSelection);

  errorLabel_ = new QLabel(this);
  errorLabel_->setObjectName("LabelFileError");
  errorLabel_->setWordWrap(true);
  errorLabel_->hide();

  // The file is truncated here and only here: showing the window again appends.
  fileOk_ = file_.open(QIODevice::WriteOnly | QIODevice::Truncate);
  if (!fileOk_) ReportFileError();
  PlaceList();
}

TLogForm::~TLogForm() { file_.close(); }

QString TLogForm::DefaultFilePath() { return LogFolder() + QStringLiteral("DVBS2_log.txt"); }

void TLogForm::AddLine(const QString& text) {
  ++counter_;
  const QString line = QStringLiteral("№%1: ").arg(counter_) + text;
  while (list_->count() >= kMaxLines) delete list_->takeItem(0);
  list_->addItem(line);
  list_->setCurrentRow(list_->count() - 1);
  list_->scrollToBottom();

  if (!fileOk_) return;
  std::string bytes = Utf8ToCp1251(line.toStdString());
  bytes += '\r';
  if (file_.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()) || !file_.flush()) {
    fileOk_ = false;
    ReportFileError();
  }
}

QStringList TLogForm::Lines() const {
  QStringList lines;
  for (int i = 0; i < list_->count(); ++i) lines << list_->item(i)->text();
  return lines;
}

void TLogForm::ReportFileError() {
  fileError_ = file_.errorString();
  file_.close();
  errorLabel_->setText(QStringLiteral("%1 %2: %3").arg(Tr(410), QDir::toNativeSeparators(filePath_), fileError_));
  errorLabel_->setAccessibleName(errorLabel_->text());
  errorLabel_->show();
  PlaceList();
}

void TLogForm::PlaceList() {
  int bottom = height() - 5;
  if (errorLabel_->isVisibleTo(this)) {
    const int labelHeight = errorLabel_->heightForWidth(width() - 10);
    errorLabel_->setGeometry(5, height() - 5 - labelHeight, width() - 10, labelHeight);
    bottom -= labelHeight + 5;
  }
  list_->setGeometry(5, 5, std::max(0, width() - 10), std::max(0, bottom - 5));
}

// The file stays open until the window is freed: a window hidden and shown again goes on
// writing to it.
void TLogForm::closeEvent(QCloseEvent* event) {
  emit Closed();
  QWidget::closeEvent(event);
}

void TLogForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  PlaceList();
}

void TLogForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  PlaceList();
}

}  // namespace dravion
