/*
 * Shows the headers of the spectra stored in the meter and lets the user open, delete or drag
 * them. ReadTable starts a MeterReadJob whose worker fills table_. The job's slot and end
 * callbacks reach this window through a QtDispatcher; onEnd clears reading_, rebuilds the rows and
 * restores the progress bar and tooltip. While reading_ is set, the buttons are disabled and
 * opening and deleting refuse to run. closeEvent and the destructor cancel the dispatcher before
 * resetting the job, so a worker waiting on the window is released. OpenSpectraTable checks the
 * link and the meter before it creates a window and starts the first read.
 */
#include "spectrum/spectra_table_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>

#include "app/erase_question.h"
#include "app/frame_panels.h"
#include "app/localize_qt.h"
#include "app/main_window.h"
#include "app/status_panel.h"
#include "common/worker_thread.h"
#include "link/link_batch.h"
#include "spectrum/analyser_window.h"
#include "spectrum/panel_logic.h"
#include "spectrum/qt_dispatcher.h"

namespace dravion {


namespace {
// Each spectrum opened from the table takes the next number (frame-wide).
int& SpectrumCounter() {
  // One counter is shared by every table window. OpenSelected increments it only after a
  // successful load, so a failed load uses no number.
  static int counter = 0;
  return counter;
}
}  // namespace

QStringList TSpectraList::mimeTypes() const { return {TTRReviewForm::kStoredSpectrumMimeType}; }

QMimeData* TSpectraList::mimeData(const QList<QTableWidgetItem*>&) const { return SelectionMimeData(); }

QMimeData* TSpectraList::SelectionMimeData() const {
  // An unset selectedSlot callback counts as no selection. Null mime data is then returned, and no
  // drag payload is built.
  const int slot = selectedSlot ? selectedSlot() : -1;
  if (slot < 0) return nullptr;
  auto* mime = new QMimeData;
  // The payload is the slot as decimal text, e.g. slot 12 gives "12".
  mime->setData(TTRReviewForm::kStoredSpectrumMimeType, QByteArray::number(slot));
  return mime;
}

TTSPHForm::ErrorMessage& TTSPHForm::ErrorMessageBox() {
  // One static for all windows. Tests assign to it; while it is empty, OpenSelected falls back to
  // QMessageBox::critical.
  static ErrorMessage box;
  return box;
}

TTSPHForm::TTSPHForm(TMainWindow& frame, SettingsStore& settings, QWidget* parent)
    : QWidget(parent), frame_(frame), settings_(settings), table_(CommVX40()) {
  setObjectName("TTSPHForm");
  setWindowTitle(QString::fromUtf8("Записная книжка спектров"));
  setMinimumSize(360, 180);
  list_ = new TSpectraList(this);
  list_->setObjectName("lvNBSPH");
  list_->setAccessibleName(windowTitle());
  list_->setColumnCount(kSpectraColumnCount);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setShowGrid(true);
  list_->verticalHeader()->hide();
  list_->horizontalHeader()->setHighlightSections(false);
  // The layout sets every width itself (the "№" column is 25 pixels).
  list_->horizontalHeader()->setMinimumSectionSize(0);
  list_->setDragEnabled(true);
  list_->setDragDropMode(QAbstractItemView::DragOnly);
  // The slot is the low 16 bits of the record's slot field, e.g. 0x10005 gives 5. OpenSelected
  // applies the same mask.
  list_->selectedSlot = [this] {
    const int row = SelectedRow();
    return row < 0 ? -1 : static_cast<int>(table_.Records()[static_cast<size_t>(row)].slot & 0xFFFF);
  };
  connect(list_, &QTableWidget::cellDoubleClicked, this, [this] { OpenSelected(); });
  connect(list_, &QTableWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
  // The filter turns Del in the list into DeleteSelected.
  list_->installEventFilter(this);

  openButton_ = new QPushButton(QString::fromUtf8("Открыть"), this);
  openButton_->setObjectName("Button1");
  openButton_->setAccessibleName(openButton_->text());
  deleteButton_ = new QPushButton(QString::fromUtf8("Удалить"), this);
  deleteButton_->setObjectName("Button2");
  deleteButton_->setAccessibleName(deleteButton_->text());
  connect(openButton_, &QPushButton::clicked, this, [this] { OpenSelected(); });
  connect(deleteButton_, &QPushButton::clicked, this, [this] { DeleteSelected(); });
  // menuItem_ is a QPointer, so an action destroyed elsewhere reads as null rather than dangling.
  menuItem_ = frame_.Action("mnuSpectraTable");
  ApplyLanguage();
  UpdateButtons();
}

TTSPHForm::~TTSPHForm() {
  // Cancelling before the job is reset releases a worker blocked waiting on this window, so the
  // job is not torn down while its worker still waits on the window.
  if (dispatcher_) dispatcher_->Cancel();
  job_.reset();
}

void TTSPHForm::ApplyLanguage() {
  QStringList titles;
  for (const auto& t : SpectraColumnTitles()) titles << QString::fromStdString(t);
  list_->setHorizontalHeaderLabels(ArrayOr("SPHeadParams", titles));
  // Accessible names follow the translated captions.
  openButton_->setAccessibleName(openButton_->text().remove('&'));
  deleteButton_->setAccessibleName(deleteButton_->text().remove('&'));
  list_->setAccessibleName(windowTitle());
  // The texts built in code (the polarisation names) follow the language.
  if (!reading_) FillRows();
  LayOut();
}

void TTSPHForm::LayOut() {
  const int buttonHeight = openButton_->sizeHint().height();
  // The margins are 5 pixels. For example, a 400×200 window with 23-pixel buttons gives a 390×162
  // list at (5,5) and buttons at y 172, which leaves 5 pixels below them.
  const int w = std::max(0, width() - 10);
  const int h = std::max(0, height() - buttonHeight - 15);
  list_->setGeometry(5, 5, w, h);
  const int bw = openButton_->sizeHint().width();
  openButton_->setGeometry(5, 5 + h + 5, bw, buttonHeight);
  deleteButton_->setGeometry(5 + bw + 5, 5 + h + 5, deleteButton_->sizeHint().width(), buttonHeight);
  // The column widths are worked out from the list width and the style's scroll bar width.
  const auto widths = SpectraColumnWidths(w, style()->pixelMetric(QStyle::PM_ScrollBarExtent));
  for (int c = 0; c < kSpectraColumnCount; ++c) list_->setColumnWidth(c, widths[static_cast<size_t>(c)]);
}

void TTSPHForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayOut();
}

void TTSPHForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The window has just been translated: the column captions and names follow.
  ApplyLanguage();
}

void TTSPHForm::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  FillFormGradient(this, painter, ColorFromRef(0xF7EEE6), ColorFromRef(0xFEFDFC));
}

void TTSPHForm::FillRows() {
  // The selection is read before the rows are replaced. It is restored clamped to the new last
  // row: row 7 in a table that shrank to 5 rows becomes row 4. An empty table gives -1, which
  // leaves nothing selected.
  const int selected = SelectedRow();
  list_->setRowCount(table_.Count());
  for (int r = 0; r < table_.Count(); ++r) {
    const auto texts = SpectraRowTexts(table_.Records()[static_cast<size_t>(r)]);
    for (int c = 0; c < kSpectraColumnCount; ++c) {
      auto* item = new QTableWidgetItem(QString::fromStdString(texts[static_cast<size_t>(c)]));
      // Without ItemIsEditable, a cell can be selected and dragged but never edited.
      item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled);
      list_->setItem(r, c, item);
    }
  }
  if (selected >= 0) SelectRow(std::min(selected, table_.Count() - 1));
  UpdateButtons();
}

int TTSPHForm::SelectedRow() const {
  if (!list_->selectionModel()) return -1;
  const QModelIndexList rows = list_->selectionModel()->selectedRows();
  if (rows.isEmpty()) return -1;
  const int row = rows.first().row();
  // A selected widget row beyond the table's count, such as a row still shown from an earlier
  // fill, counts as no selection.
  return row < table_.Count() ? row : -1;
}

void TTSPHForm::SelectRow(int row) {
  list_->clearSelection();
  // The selection is cleared first, so an out-of-range row such as -1 leaves nothing selected.
  if (row < 0 || row >= list_->rowCount()) return;
  list_->selectRow(row);
  list_->scrollToItem(list_->item(row, 0));
}

void TTSPHForm::UpdateButtons() {
  const bool row = !reading_ && SelectedRow() >= 0;
  openButton_->setEnabled(row);
  deleteButton_->setEnabled(row);
}

bool TTSPHForm::ReadTable() {
  // Only one read runs at a time. A second call while reading returns false and changes nothing.
  if (reading_) return false;
  reading_ = true;
  // The rows are emptied at once, because the worker is about to overwrite table_.
  list_->setRowCount(0);
  UpdateButtons();
  FrameState* state = &frame_.Panels().State();
  state->deviceStatus.store(3);
  QProgressBar* progress = frame_.Panels().StatusBar() ? frame_.Panels().StatusBar()->Progress() : nullptr;
  if (progress) {
    progress->setValue(progress->minimum());
    progress->show();
  }
  // The tooltip is borrowed to show which slot is being read. It is saved here and put back in
  // onEnd.
  savedHint_ = toolTip();
  // The dispatcher is created once and then reused. Reset cancels anything still waiting from an
  // earlier read and gives this read a fresh, uncancelled state.
  if (!dispatcher_) dispatcher_ = std::make_unique<QtDispatcher>(this);
  dispatcher_->Reset();
  // The previous job is destroyed before the new one is built, so two jobs never exist at once.
  job_.reset();
  job_ = std::make_unique<MeterReadJob>(dispatcher_.get(), "spectra-read", CommVX40(),
                                        [this](MeterReadHooks& hooks) { return table_.ReadTable(hooks); });
  if (state) job_->deviceStatus = [state](int s) { state->deviceStatus.store(s); };
  job_->onSlot = [this, progress](int slot) {
    setToolTip(QString::fromStdString(SlotPageHint(slot)));
    if (progress) progress->setValue(SlotProgressPosition(progress->minimum(), progress->maximum(), slot));
  };
  // reading_ is cleared before FillRows and UpdateButtons, because FillRows is skipped and the
  // buttons stay disabled while it is set.
  job_->onEnd = [this, progress](bool ok) {
    reading_ = false;
    if (progress) {
      progress->setValue(progress->minimum());
      progress->hide();
    }
    setToolTip(savedHint_);
    FillRows();
    if (ok) {
      if (menuItem_) menuItem_->setChecked(true);
      // After a good read, the first row is selected so that Open and Delete are ready to use.
      if (table_.Count() > 0) SelectRow(0);
    }
    frame_.SetDeviceStatus(ok ? 5 : 4);
    UpdateButtons();
    // readFinished also ends the event loop of a pending WaitRead.
    emit readFinished(ok);
  };
  job_->Start();
  return true;
}

void TTSPHForm::WaitRead() {
  // WaitRead spins a nested event loop so that the job's queued callbacks, onEnd included, can
  // run. The loop quits on readFinished; reading_ is checked again after connecting, so the loop
  // is entered only while the read is still pending.
  if (!reading_) return;
  QEventLoop loop;
  connect(this, &TTSPHForm::readFinished, &loop, &QEventLoop::quit);
  if (reading_) loop.exec();
}

QMimeData* TTSPHForm::DragData() const { return list_->SelectionMimeData(); }

TTRReviewForm* TTSPHForm::OpenSelected() {
  const int row = SelectedRow();
  if (reading_ || row < 0) return nullptr;
  // The same low-16-bit slot rule as selectedSlot.
  const int slot = static_cast<int>(table_.Records()[static_cast<size_t>(row)].slot & 0xFFFF);
  auto* w = new TTRReviewForm(CommVX40(), &settings_);
  w->SetPanelHost(&frame_.Panels());
  w->SetFrameState(&frame_.Panels().State());
  TMainWindow* frame = &frame_;
  // The setter captures the frame, not this window, so the analyser window keeps working after the
  // table window closes.
  w->SetAnalyserCellSetter([frame](QWidget* cell) { frame->Panels().SetAnalyserCell(cell); });
  if (!w->LoadFromMeter(slot)) {
    const QString name = w->FileName();
    delete w;
    if (ErrorMessageBox()) ErrorMessageBox()(this, Tr(27), name);
    else QMessageBox::critical(this, Tr(27), name);
    return nullptr;
  }
  // Pre-increment: the first spectrum opened is numbered 1.
  w->SetSpectrumNumber(++SpectrumCounter());
  QMdiSubWindow* sub = frame_.AddDocument(w);
  // Closing the sub-window deletes it together with the analyser window it holds.
  sub->setAttribute(Qt::WA_DeleteOnClose);
  sub->resize(800, 500);
  sub->show();
  frame_.UpdateFramePanels();
  return w;
}

bool TTSPHForm::eventFilter(QObject* watched, QEvent* event) {
  // Del in the list acts as "Удалить".
  if (watched == list_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
    DeleteSelected();
    // Returning true consumes the key, so the list does not also handle Del.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

bool TTSPHForm::DeleteSelected() {
  const int row = SelectedRow();
  if (reading_ || row < 0 || table_.Count() == 0) return false;
  // The spectrum leaves the meter for good: asked first, naming it ("No" is the default).
  const auto texts = SpectraRowTexts(table_.Records()[static_cast<size_t>(row)]);
  const QString item = QStringLiteral("%1 %2: %3")
                           .arg(Tr(523), QString::fromStdString(texts[kSpectraColNumber]),
                                QString::fromStdString(texts[kSpectraColName]));
  if (!AskToErase(this, EraseTarget::kMeter, {item})) return false;
  // -2 is DeleteRow's failure value. Any other value is the row to select next, and -1 leaves
  // nothing selected.
  int select = -2;
  // A single command on the interface thread: refused with the busy warning while a batch
  // holds the link. A failure is in the status line (message 96) and changes nothing.
  if (RunLinkOperationOrRefuse(CommVX40(), [&] {
        select = table_.DeleteRow(row);
        return select != -2;
      }) != LinkTry::kDone)
    return false;
  // Only the widget row is removed; the other rows are not rebuilt from table_.
  list_->removeRow(row);
  SelectRow(select);
  UpdateButtons();
  return true;
}

void TTSPHForm::closeEvent(QCloseEvent* event) {
  // IsClosing reports this flag to the frame.
  closing_ = true;
  // Cancelling before the reset follows the same order as the destructor. The progress bar is
  // restored here, since the abandoned read will not restore it.
  if (dispatcher_) dispatcher_->Cancel();
  job_.reset();
  if (reading_) {
    reading_ = false;
    if (QProgressBar* progress = frame_.Panels().StatusBar() ? frame_.Panels().StatusBar()->Progress() : nullptr) {
      progress->setValue(progress->minimum());
      progress->hide();
    }
  }
  if (menuItem_) menuItem_->setChecked(false);
  event->accept();
}

TTSPHForm* OpenSpectraTable(TMainWindow& frame, SettingsStore& settings) {
  TCommVX40& link = CommVX40();
  // The command is refused, with nothing changed, while the link is busy with another operation.
  if (!link.CheckOperationIdle()) return nullptr;
  frame.SetDeviceStatus(1);
  QAction* item = frame.Action("mnuSpectraTable");
  // A checked menu item means a table window is already open. That window is focused, and null is
  // returned instead of opening a second one.
  if (item && item->isChecked()) {
    if (QWidget* open = frame.FirstDocument({WindowKind::kSpectraTable}, true)) frame.FocusDocument(open);
    return nullptr;
  }
  if (!frame.IdentifyMeter()) {
    frame.SetDeviceStatus(4);
    return nullptr;
  }
  if (link.DeviceVariant() != 0) {
    // Only the VX-40 keeps spectra of its own.
    QMessageBox::critical(&frame, Tr(kMsgErrorCaption), QString::fromUtf8("Совместимое оборудование не найдено!"));
    frame.SetDeviceStatus(5);
    return nullptr;
  }
  auto* w = new TTSPHForm(frame, settings);
  QMdiSubWindow* sub = frame.AddDocument(w);
  sub->setAttribute(Qt::WA_DeleteOnClose);
  sub->resize(640, 360);
  sub->show();
  if (item) item->setChecked(true);
  // The read starts after the window is shown, so the empty table is visible while the headers
  // arrive.
  w->ReadTable();
  frame.Panels().RefreshLnbAndAttenuatorLists();
  return w;
}

}  // namespace dravion
