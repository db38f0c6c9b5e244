// TTSPHForm: the table of spectra stored in the meter ("Записная книжка спектров"). It reads
// the header of every stored spectrum on a job (the link held and marked busy for the whole
// read, the progress bar following the slots), opens a row into a new analyser window,
// deletes spectra from the meter, and lets a row be dragged onto an analyser window.
#pragma once
#include <QMimeData>
#include <QPointer>
#include <QTableWidget>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/document.h"
#include "satdir/meter_read_job.h"
#include "spectrum/spectra_table.h"

class QPushButton;
class QAction;

namespace dravion {

class SettingsStore;
class TMainWindow;
class TTRReviewForm;
class QtDispatcher;

// The list: whole rows, read-only, a drag source of the selected stored spectrum.
class TSpectraList : public QTableWidget {
  Q_OBJECT
 public:
  using QTableWidget::QTableWidget;
  std::function<int()> selectedSlot;  // slot of the selected row, -1 none
  // What a drag of the selected row carries (null without a selection).
  QMimeData* SelectionMimeData() const;

 protected:
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QList<QTableWidgetItem*>& items) const override;
};

class TTSPHForm : public QWidget, public TDocumentWindow {
  Q_OBJECT
 public:
  TTSPHForm(TMainWindow& frame, SettingsStore& settings, QWidget* parent = nullptr);
  ~TTSPHForm() override;

  // Starts reading the stored headers; false while a read runs.
  bool ReadTable();
  bool Reading() const { return reading_; }
  void WaitRead();
  bool ReadOk() const { return table_.ReadOk(); }
  const SpectraTable& Table() const { return table_; }
  TSpectraList* List() const { return list_; }
  int SelectedRow() const;
  void SelectRow(int row);

  // "Открыть" (or a double click): the selected spectrum in a new analyser window, which is
  // returned (null when nothing was opened).
  TTRReviewForm* OpenSelected();
  // "Удалить" (and Del in the list): after a question naming it, the selected spectrum
  // leaves the meter and the table. False when nothing was deleted.
  bool DeleteSelected();
  // Column captions ("SPHeadParams") and the polarisation texts of the rows anew.
  void ApplyLanguage();
  // The drag of the selected row (what an analyser window accepts).
  QMimeData* DragData() const;

  // Test hook for the error messages (a critical message box when empty).
  using ErrorMessage = std::function<void(QWidget* parent, const QString& caption, const QString& text)>;
  static ErrorMessage& ErrorMessageBox();

  // ---- TDocumentWindow ----
  WindowKind Kind() const override { return WindowKind::kSpectraTable; }
  bool IsClosing() const override { return closing_; }
  void RefreshLanguage() override { ApplyLanguage(); }

 signals:
  void readFinished(bool ok);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void LayOut();
  void FillRows();
  void UpdateButtons();

  TMainWindow& frame_;
  SettingsStore& settings_;
  SpectraTable table_;
  TSpectraList* list_ = nullptr;
  QPushButton* openButton_ = nullptr;
  QPushButton* deleteButton_ = nullptr;
  QPointer<QAction> menuItem_;
  bool reading_ = false;
  bool closing_ = false;
  QString savedHint_;
  std::unique_ptr<QtDispatcher> dispatcher_;
  std::unique_ptr<MeterReadJob> job_;
};

// "Таблица спектров": the frame's command. Returns the new window (null when refused).
TTSPHForm* OpenSpectraTable(TMainWindow& frame, SettingsStore& settings);

}  // namespace dravion
