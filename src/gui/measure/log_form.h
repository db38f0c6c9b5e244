// The decoder log: a small document window (caption "LogForm") that shows the last 20
// lines of the measurement window's debug trace and writes every line to a text file.
// Each line is numbered "№<n>: " from 1; in the file each line ends with a single
// carriage return. The file is opened, and truncated, once, when the window is created;
// showing the window again never truncates it.
#pragma once
#include <QFile>
#include <QListWidget>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "app/document.h"

class QLabel;

namespace dravion {

class TLogForm : public QWidget, public TDocumentWindow {
  Q_OBJECT

 public:
  static constexpr int kMaxLines = 20;

  explicit TLogForm(const QString& filePath, QWidget* parent = nullptr);
  ~TLogForm() override;

  // "DVBS2_log.txt" in the folder of the program's executable.
  static QString DefaultFilePath();

  // Appends "№<n>: " + text to the list (dropping the oldest beyond 20 lines, selecting
  // the new one) and to the file, followed by a carriage return.
  void AddLine(const QString& text);

  // What the list box shows.
  QStringList Lines() const;
  QString LogFilePath() const { return filePath_; }
  // False when the file could not be opened or a write failed; the list still works.
  bool FileOk() const { return fileOk_; }
  QString FileError() const { return fileError_; }

 signals:
  // The window is closing; owners drop their pointer to it.
  void Closed();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void PlaceList();
  // Shows why the file could not be written, below the list; the list goes on.
  void ReportFileError();

  QString filePath_;
  QFile file_;
  bool fileOk_ = false;
  QString fileError_;
  int counter_ = 0;
  QListWidget* list_ = nullptr;
  QLabel* errorLabel_ = nullptr;
};

}  // namespace dravion
