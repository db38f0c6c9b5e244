#include "measure/report_window.h"

#include <algorithm>
#include <cerrno>

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPrintDialog>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>

#include "app/erase_question.h"
#include "app/frame_panels.h"
#include "app/last_dir.h"
#include "app/localize_qt.h"
#include "app/main_window.h"
#include "app/status_panel.h"
#include "common/files.h"
#include "common/tables.h"
#include "common/worker_thread.h"
#include "link/comm_vx40.h"
#include "link/link_batch.h"
#include "localize/catalogue.h"
#include "measure/meas_commands.h"
#include "measure/protocol_print.h"
#include "measure/report_cells.h"
#include "spectrum/qt_dispatcher.h"

namespace dravion {

namespace {

SettingsStore*& DefaultSettings() {
  static SettingsStore* settings = nullptr;
  return settings;
}

constexpr int kColourRole = Qt::UserRole + 1;  // CellColour of a coloured cell

// The meter's measurement directory for the interface thread: every command goes through
// TryLinkOperation, so the interface never blocks on a batch that holds the link; a busy
// link refuses with the busy warning and the command counts as failed.
class InterfaceMeasDirectory : public MeasDirectory {
 public:
  bool ReadDirectoryState(int& count) override {
    return Run([&](LinkMeasDirectory& d) { return d.ReadDirectoryState(count); });
  }
  bool ReadMeasRecord(int slot, bool& empty, std::array<uint8_t, kMeasRecordLinkSize>& bytes) override {
    return Run([&](LinkMeasDirectory& d) { return d.ReadMeasRecord(slot, empty, bytes); });
  }
  bool WriteMeasRecord(int slot, const std::array<uint8_t, kMeasRecordLinkSize>& bytes) override {
    return Run([&](LinkMeasDirectory& d) { return d.WriteMeasRecord(slot, bytes); });
  }
  bool DeleteMeasRecord(int slot) override {
    return Run([&](LinkMeasDirectory& d) { return d.DeleteMeasRecord(slot); });
  }

 private:
  static bool Run(const std::function<bool(LinkMeasDirectory&)>& op) {
    TCommVX40& link = CommVX40();
    LinkMeasDirectory directory(link);
    return RunLinkOperationOrRefuse(link, [&] { return op(directory); }) == LinkTry::kDone;
  }
};

// Draws the coloured cells: their colour fills the cell, red cells carry white bold text,
// and on a selected row the coloured cells keep their colour with bold text in the
// selection colour. Texts stand 5 pixels from the left edge and 3 from the right; the
// row number is right-aligned so that two-digit numbers stand in the middle.
class ReportCellDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const bool selected = option.state & QStyle::State_Selected;
    const QVariant colourValue = index.data(kColourRole);
    const auto colour = colourValue.isValid() ? static_cast<CellColour>(colourValue.toInt()) : CellColour::kNone;
    const QPalette& pal = option.palette;
    painter->save();
    QColor background = selected ? pal.color(QPalette::Highlight) : pal.color(QPalette::Base);
    QColor text = selected ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text);
    QFont font = option.font;
    if (colour != CellColour::kNone) {
      const Rgb rgb = CellColourRgb(colour);
      background = QColor(rgb.r, rgb.g, rgb.b);
      if (selected) {
        text = pal.color(QPalette::Highlight);
        font.setBold(true);
      } else if (CellTextBold(colour)) {
        text = Qt::white;
        font.setBold(true);
      } else {
        text = Qt::black;
      }
    }
    painter->fillRect(option.rect, background);
    painter->setPen(text);
    painter->setFont(font);
    const QString s = index.data(Qt::DisplayRole).toString();
    if (index.column() == 0) {
      const QFontMetrics fm(font);
      const int w33 = fm.horizontalAdvance("33");
      const int right = option.rect.left() + w33 + (option.rect.width() - w33) / 2;
      painter->drawText(QRect(option.rect.left(), option.rect.top(), right - option.rect.left(), option.rect.height()),
                        Qt::AlignRight | Qt::AlignVCenter, s);
    } else {
      painter->drawText(option.rect.adjusted(5, 0, -3, 0), Qt::AlignLeft | Qt::AlignVCenter,
                        QFontMetrics(font).elidedText(s, Qt::ElideRight, std::max(0, option.rect.width() - 8)));
    }
    painter->restore();
  }
};

void DefaultMessage(QWidget* parent, int kind, const QString& caption, const QString& text) {
  if (kind == 2) QMessageBox::critical(parent, caption, text);
  else if (kind == 1) QMessageBox::warning(parent, caption, text);
  else QMessageBox::information(parent, caption, text);
}

}  // namespace

void SetProtocolSettings(SettingsStore* settings) { DefaultSettings() = settings; }

// Reads the meter's protocol list on a worker. The link is held for the whole read and
// marked busy first (the worker waits for the interface thread at every slot, to show
// the progress), so the interface thread's commands are refused meanwhile instead of
// waiting on the lock.
class ProtocolLoadJob : public WorkerThread {
 public:
  using SlotHook = std::function<void(int slot)>;
  ProtocolLoadJob(Dispatcher* dispatcher, MeasDirectory* injected, std::atomic<bool>& stop)
      : WorkerThread(dispatcher, "protocol-load"), injected_(injected), stop_(stop) {}
  ~ProtocolLoadJob() override { Stop(); }

  SlotHook onSlot;                                        // on the interface thread
  std::function<void(bool ok, std::vector<TMeasRecord> records, bool synced)> onEnd;  // likewise

 protected:
  void Body() override {
    MeasProtocol loader;
    auto slot = [this, &loader](int i) {
      if (stop_ || StopRequested()) loader.stopRequested = true;
      if (onSlot) Interface().Invoke([this, i] { onSlot(i); });
      if (stop_ || StopRequested()) loader.stopRequested = true;
    };
    bool ok = false;
    if (injected_ != nullptr) {
      loader.meter = injected_;
      ok = loader.LoadFromMeter(slot);
    } else {
      TCommVX40& link = CommVX40();
      if (link.DeviceVariant() < 0) {
        ok = loader.LoadFromMeter(slot);  // no meter detected: an empty list
      } else {
        OperationBusyMark busy(link);
        LinkBatch batch(link);
        LinkMeasDirectory directory(link);
        if (batch.Opened()) loader.meter = &directory;
        ok = loader.LoadFromMeter(slot);
        batch.Release();
      }
    }
    if (onEnd) {
      std::vector<TMeasRecord> records = std::move(loader.records);
      const bool synced = loader.synced;
      Interface().Invoke([&] { onEnd(ok, std::move(records), synced); });
    }
  }

 private:
  MeasDirectory* injected_;
  std::atomic<bool>& stop_;
};

TPMForm::FileChooser& TPMForm::SaveFileChooser() {
  static FileChooser chooser;
  return chooser;
}
TPMForm::CloseQuestion& TPMForm::CloseQuestionBox() {
  static CloseQuestion question;
  return question;
}
TPMForm::MessageBox& TPMForm::MessageBoxHook() {
  static MessageBox box;
  return box;
}

TPMForm::TPMForm(TMainWindow& frame, QWidget* parent) : QWidget(parent), frame_(frame) {
  setObjectName("TPMForm");
  setAttribute(Qt::WA_DeleteOnClose, false);
  setMinimumSize(300, 160);
  settings_ = DefaultSettings();
  unit_ = frame_.Panels().Values().units == kUnitDbm ? kUnitDbm : 0;

  table_ = new QTableWidget(this);
  table_->setObjectName("ListView1");
  table_->setAccessibleName(Tr(28));
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setShowGrid(true);
  table_->verticalHeader()->hide();
  table_->horizontalHeader()->setHighlightSections(false);
  table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  table_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QFont listFont = font();
  listFont.setPixelSize(13);
  table_->setFont(listFont);
  table_->setItemDelegate(new ReportCellDelegate(table_));
  table_->installEventFilter(this);
  table_->viewport()->installEventFilter(this);
  connect(table_, &QTableWidget::itemSelectionChanged, this, [this] { ShowSelectedComment(); });
  // A click only selects the row; the name editor opens on a double click (or F2), so a
  // Del after a click deletes the row, with its question, and never empties a name.
  connect(table_, &QTableWidget::cellDoubleClicked, this, [this](int row, int column) {
    if (column == 1) QTimer::singleShot(0, this, [this, row] { EditName(row); });
  });

  nameEdit_ = new QLineEdit(table_->viewport());
  nameEdit_->setObjectName("EditName");
  nameEdit_->setFrame(false);
  nameEdit_->setMaxLength(16);
  nameEdit_->setAccessibleName(Tr(140));
  nameEdit_->hide();
  nameEdit_->installEventFilter(this);
  connect(nameEdit_, &QLineEdit::editingFinished, this, [this] { CommitName(); });

  commentEdit_ = new QLineEdit(this);
  commentEdit_->setObjectName("EditComment");
  commentEdit_->setMaxLength(254);
  commentEdit_->setAccessibleName(Tr(39));
  commentEdit_->hide();
  commentEdit_->installEventFilter(this);
  connect(commentEdit_, &QLineEdit::editingFinished, this, [this] { CommitComment(); });

  deleteButton_ = new QPushButton(QString::fromUtf8("Удалить"), this);
  deleteButton_->setObjectName("ButtonDelete");
  deleteButton_->setAccessibleName(deleteButton_->text());
  connect(deleteButton_, &QPushButton::clicked, this, [this] { DeleteSelected(); });

  BuildColumns();
  UpdateTitle();
}

TPMForm::~TPMForm() {
  // The editors lose the focus while the widgets go, after this window's state has gone:
  // nothing of theirs may reach it then.
  for (QObject* control : {static_cast<QObject*>(nameEdit_), static_cast<QObject*>(commentEdit_),
                           static_cast<QObject*>(table_), static_cast<QObject*>(table_->viewport())}) {
    control->removeEventFilter(this);
    control->disconnect(this);
  }
  // The worker ends before the state it reports into goes.
  loadJob_.reset();
  if (QApplication::overrideCursor() && protocol_.busy) QApplication::restoreOverrideCursor();
}

void TPMForm::SetDirectory(std::shared_ptr<MeasDirectory> directory) {
  directory_ = std::move(directory);
  protocol_.meter = InterfaceDirectory();
}

MeasDirectory* TPMForm::InterfaceDirectory() {
  if (directory_) return directory_.get();
  if (!linkDirectory_) linkDirectory_ = std::make_unique<InterfaceMeasDirectory>();
  return linkDirectory_.get();
}

int TPMForm::Variant() const {
  if (variant_) return variant_();
  return CommVX40().DeviceVariant();
}

QString TPMForm::FilePath() const { return FileOpen() ? QString::fromStdString(protocol_.title) : QString(); }

// ---- columns and rows ------------------------------------------------------------------

QStringList TPMForm::ColumnCaptions() const {
  QStringList captions;
  for (int c = 1; c < table_->columnCount(); ++c) {
    const QTableWidgetItem* head = table_->horizontalHeaderItem(c);
    captions << (head ? head->text() : QString());
  }
  return captions;
}

QStringList TPMForm::RowCells(int row) const {
  QStringList cells;
  if (row < 0 || row >= static_cast<int>(protocol_.records.size())) return cells;
  const TMeasRecord& r = protocol_.records[static_cast<size_t>(row)];
  const int variant = Variant();
  for (int column : ReportShownColumns())
    cells << QString::fromStdString(ReportCellText(r, row, column, unit_, variant));
  return cells;
}

std::vector<int> TPMForm::ScreenColumnWidths() const {
  // A column without any width (hidden, or squeezed away) counts with the width of its
  // texts, so the print never gets a sliver of a column.
  std::vector<int> widths;
  for (int c = 0; c < table_->columnCount(); ++c) {
    const int w = table_->isColumnHidden(c) ? 0 : table_->columnWidth(c);
    widths.push_back(w > 1 ? w : ContentWidth(c));
  }
  return widths;
}

QString TPMForm::TableText() const {
  QStringList lines;
  QStringList head;
  for (int c = 0; c < table_->columnCount(); ++c) {
    const QTableWidgetItem* h = table_->horizontalHeaderItem(c);
    head << (h ? h->text() : QString());
  }
  lines << head.join('\t');
  for (int r = 0; r < table_->rowCount(); ++r) {
    QStringList cells;
    for (int c = 0; c < table_->columnCount(); ++c) {
      const QTableWidgetItem* item = table_->item(r, c);
      cells << (item ? item->text() : QString());
    }
    lines << cells.join('\t');
  }
  return lines.join('\n');
}

void TPMForm::BuildColumns() {
  const auto& shown = ReportShownColumns();
  table_->setColumnCount(static_cast<int>(shown.size()));
  const std::vector<std::string> list = Catalogue().ArrayByName("SPHParams");
  for (size_t i = 0; i < shown.size(); ++i) {
    auto* head = new QTableWidgetItem(QString::fromStdString(ReportCaption(shown[i], unit_, list)));
    table_->setHorizontalHeaderItem(static_cast<int>(i), head);
  }
  FitColumns();
}

int TPMForm::ContentWidth(int column) const {
  // The caption as the header draws it, and each cell as the delegate does: 5 pixels
  // before the text and 3 after, bold where the cell is coloured (measured bold always,
  // since a selected coloured cell turns bold). The row number stands right-aligned in a
  // box that ends width("33") / 2 right of the column's middle.
  QFont bold = table_->font();
  bold.setBold(true);
  const QFontMetrics plain(table_->font());
  const QFontMetrics strong(bold);
  const int w33 = plain.horizontalAdvance("33");
  int width = std::max(0, table_->horizontalHeader()->sectionSizeHint(column));
  if (column == 0) width = std::max(width, 25);
  for (int r = 0; r < table_->rowCount(); ++r) {
    const QTableWidgetItem* item = table_->item(r, column);
    if (!item) continue;
    if (column == 0) width = std::max(width, 2 * plain.horizontalAdvance(item->text()) - w33 + 4);
    else width = std::max(width, strong.horizontalAdvance(item->text()) + 5 + 3 + 2);
  }
  return width;
}

void TPMForm::FitColumns() {
  // The widths follow the texts alone, not the window's size: a window never shown (the
  // command-line print) has the widths a shown one has, and prints the same pages.
  for (int c = 0; c < table_->columnCount(); ++c) table_->setColumnWidth(c, ContentWidth(c));
  AlignCaptions();
}

void TPMForm::FillRow(int row) {
  const TMeasRecord& r = protocol_.records[static_cast<size_t>(row)];
  const int variant = Variant();
  const auto& shown = ReportShownColumns();
  const QStringList cells = RowCells(row);
  QStringList spoken;
  for (size_t i = 0; i < shown.size(); ++i) {
    auto* item = table_->item(row, static_cast<int>(i));
    if (!item) {
      item = new QTableWidgetItem;
      table_->setItem(row, static_cast<int>(i), item);
    }
    item->setText(cells[static_cast<int>(i)]);
    const CellColour colour = ReportCellColour(r, shown[i], unit_, variant);
    if (colour != CellColour::kNone) item->setData(kColourRole, static_cast<int>(colour));
    else item->setData(kColourRole, QVariant());
    const QTableWidgetItem* head = table_->horizontalHeaderItem(static_cast<int>(i));
    if (head) spoken << head->text() + ": " + cells[static_cast<int>(i)];
  }
  // The row as text for assistive technology: caption and value of every cell.
  for (size_t i = 0; i < shown.size(); ++i) table_->item(row, static_cast<int>(i))->setToolTip(spoken.join("; "));
}

void TPMForm::FillRows() {
  const QList<int> selected = SelectedRows();
  const QSignalBlocker block(table_);
  table_->setRowCount(static_cast<int>(protocol_.records.size()));
  for (int r = 0; r < table_->rowCount(); ++r) FillRow(r);
  table_->clearSelection();
  for (int r : selected)
    if (r < table_->rowCount()) table_->selectRow(r);
  FitColumns();
}

QList<int> TPMForm::SelectedRows() const {
  QList<int> rows;
  for (const QModelIndex& i : table_->selectionModel()->selectedRows()) rows << i.row();
  std::sort(rows.begin(), rows.end());
  return rows;
}

void TPMForm::SelectRows(const QList<int>& rows) {
  table_->clearSelection();
  QItemSelection selection;
  for (int r : rows) {
    if (r < 0 || r >= table_->rowCount()) continue;
    selection.select(table_->model()->index(r, 0), table_->model()->index(r, table_->columnCount() - 1));
  }
  table_->selectionModel()->select(selection, QItemSelectionModel::Select);
  if (!rows.isEmpty() && rows.first() >= 0 && rows.first() < table_->rowCount())
    table_->setCurrentCell(rows.first(), 0, QItemSelectionModel::NoUpdate);
}

void TPMForm::ApplyUnit(int unit) {
  unit_ = unit == kUnitDbm ? kUnitDbm : 0;
  // The level column stands third among the shown columns.
  if (auto* head = table_->horizontalHeaderItem(kColLevel)) {
    head->setText(QString::fromStdString(ReportCaption(kColLevel, unit_)));
    head->setToolTip(head->text());
  }
  for (int r = 0; r < table_->rowCount(); ++r) FillRow(r);
  FitColumns();
}

void TPMForm::RefreshLanguage() {
  const auto& shown = ReportShownColumns();
  const std::vector<std::string> list = Catalogue().ArrayByName("SPHParams");
  for (size_t i = 0; i < shown.size(); ++i)
    if (auto* head = table_->horizontalHeaderItem(static_cast<int>(i))) {
      head->setText(QString::fromStdString(ReportCaption(shown[i], unit_, list, true)));
      head->setToolTip(head->text());
    }
  AlignCaptions();
  deleteButton_->setAccessibleName(deleteButton_->text());
  table_->setAccessibleName(Tr(28));
  nameEdit_->setAccessibleName(QString::fromStdString(ReportCaption(kColName, unit_, list, true)));
  commentEdit_->setAccessibleName(Tr(39));
  FillRows();
  UpdateTitle();
}

// ---- title and layout ------------------------------------------------------------------

QString TPMForm::Title() const {
  // The table read from the meter has no file: it is the report table while it mirrors
  // the meter or stands beside the measurement window, a new protocol otherwise.
  QString title;
  if (protocol_.synced || attached_) title = Tr(28);
  else if (protocol_.title.empty()) title = Tr(29);
  else title = QString::fromStdString(protocol_.title);
  if (protocol_.modified && !attached_) title += " *";
  return title;
}

void TPMForm::UpdateTitle() {
  if (protocol_.busy) return;  // the load shows its page numbers
  setWindowTitle(Title());
  setAccessibleName(windowTitle());
}

void TPMForm::LayOut() {
  const int editH = FileOpen() ? commentEdit_->sizeHint().height() + 5 : 0;
  const int buttonH = deleteButton_->sizeHint().height();
  const int listW = std::max(0, width() - 10);
  const int listH = std::max(0, height() - 15 - buttonH - editH);
  table_->setGeometry(5, 5, listW, listH);
  commentEdit_->setVisible(FileOpen());
  if (FileOpen()) commentEdit_->setGeometry(5, 5 + listH + 5, listW, commentEdit_->sizeHint().height());
  deleteButton_->setGeometry(5, 5 + listH + 5 + editH, deleteButton_->sizeHint().width(), buttonH);
}

void TPMForm::AlignCaptions() {
  // A caption wider than its column starts at the column's left edge, so that it is cut
  // at its end (the whole caption is its tool tip); the others stand centred.
  const QFontMetrics fm(table_->horizontalHeader()->font());
  for (int c = 0; c < table_->columnCount(); ++c) {
    QTableWidgetItem* head = table_->horizontalHeaderItem(c);
    if (!head) continue;
    const bool fits = fm.horizontalAdvance(head->text()) + 8 <= table_->columnWidth(c);
    head->setTextAlignment((fits ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter);
  }
}

void TPMForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayOut();
}

void TPMForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  deleteButton_->setAccessibleName(deleteButton_->text());
  ApplyUnit(unit_);
  LayOut();
}

void TPMForm::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  FillFormGradient(this, painter, QColor(230, 238, 247), QColor(252, 253, 254));
}

// ---- messages --------------------------------------------------------------------------

void TPMForm::Message(int kind, const QString& caption, const QString& text) {
  if (MessageBoxHook()) MessageBoxHook()(this, kind, caption, text);
  else DefaultMessage(this, kind, caption, text);
}

void TPMForm::ReportSaveFailure(const QString& path, int error) {
  errorText_ = Tr(30);
  QString text = path + "\r\n" + Tr(30);
  if (error != 0) text += "\r\n" + QString::fromLocal8Bit(SystemErrorText(error).c_str());
  Message(2, Tr(kMsgErrorCaption), text);
}

// ---- the protocol operations -------------------------------------------------------------

bool TPMForm::LoadFromMeter() {
  if (protocol_.busy) return false;
  protocol_.meter = InterfaceDirectory();
  protocol_.stopRequested = false;
  StartLoadUi();
  loadJob_.reset();
  if (!loadDispatcher_) loadDispatcher_ = std::make_unique<QtDispatcher>(this);
  loadJob_ = std::make_unique<ProtocolLoadJob>(loadDispatcher_.get(), directory_.get(), protocol_.stopRequested);
  QProgressBar* progress = frame_.Panels().StatusBar() ? frame_.Panels().StatusBar()->Progress() : nullptr;
  loadJob_->onSlot = [this, progress](int slot) {
    setWindowTitle(QString::fromStdString(LoadPageTitle(slot)));
    if (progress) progress->setValue(LoadProgressPosition(progress->minimum(), progress->maximum(), slot));
  };
  loadJob_->onEnd = [this, progress](bool ok, std::vector<TMeasRecord> records, bool synced) {
    protocol_.records = std::move(records);
    protocol_.synced = synced;
    protocol_.modified = false;
    protocol_.busy = false;
    protocol_.title = savedTitle_.toStdString();
    QApplication::restoreOverrideCursor();
    if (progress) {
      progress->setValue(progress->minimum());
      progress->hide();
    }
    frame_.SetDeviceStatus(ok ? 5 : 4);
    FillRows();
    if (ok && table_->rowCount() > 0) SelectRows({0});
    UpdateTitle();
    LayOut();
    emit loadFinished(ok);
    // A close asked for while loading ends the load; the window closes now.
    if (protocol_.stopRequested) {
      QTimer::singleShot(0, this, [this] {
        if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) sub->close();
        else close();
      });
    }
  };
  loadJob_->Start();
  return true;
}

void TPMForm::StartLoadUi() {
  protocol_.busy = true;
  savedTitle_ = QString::fromStdString(protocol_.title);
  protocol_.records.clear();
  table_->setRowCount(0);
  frame_.SetDeviceStatus(3);
  if (frame_.Panels().StatusBar()) {
    QProgressBar* progress = frame_.Panels().StatusBar()->Progress();
    progress->setValue(progress->minimum());
    progress->show();
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
}

void TPMForm::WaitLoaded() {
  if (!protocol_.busy) return;
  QEventLoop loop;
  connect(this, &TPMForm::loadFinished, &loop, &QEventLoop::quit);
  if (protocol_.busy) loop.exec();
}

bool TPMForm::AddMeasurement(const TMeasRecord& record) {
  protocol_.meter = InterfaceDirectory();
  const MeasProtocol::AddResult res = protocol_.AddRecord(record);
  if (res.added) {
    FillRows();
    SelectRows({res.row});
    table_->setFocus();
    table_->scrollToItem(table_->item(res.row, 0));
  }
  UpdateTitle();
  if (!res.warning.empty()) Message(1, Tr(44), QString::fromStdString(res.warning));
  return res.added;
}

void TPMForm::DeleteSelected() {
  if (protocol_.busy) return;
  const QList<int> rows = SelectedRows();
  if (rows.isEmpty()) return;
  // One question for the whole selection, naming every record. While the list mirrors
  // the meter the records leave the meter; otherwise only this document (until saved).
  QStringList items;
  for (int r : rows) {
    const QStringList cells = RowCells(r);
    items << QStringLiteral("%1 %2: %3").arg(Tr(522), cells.value(0), cells.value(1));
  }
  if (!AskToErase(this, protocol_.synced ? EraseTarget::kMeter : EraseTarget::kDocument, items)) return;
  protocol_.meter = InterfaceDirectory();
  const MeasProtocol::DeleteResult res = protocol_.DeleteSelected(std::vector<int>(rows.begin(), rows.end()));
  nameEdit_->hide();
  editRow_ = -1;
  FillRows();
  table_->clearSelection();
  if (res.selectRow >= 0) SelectRows({res.selectRow});
  UpdateTitle();
  if (!res.warnings.empty()) Message(1, Tr(44), QString::fromStdString(res.warnings.front()));
}

void TPMForm::Rename(int row, const QString& text) {
  if (protocol_.busy) return;
  protocol_.meter = InterfaceDirectory();
  std::string warning;
  if (protocol_.Rename(row, text.toStdString(), &warning) && row < table_->rowCount()) {
    FillRow(row);
    FitColumns();
  }
  UpdateTitle();
  if (!warning.empty()) Message(1, Tr(44), QString::fromStdString(warning));
}

void TPMForm::SetComment(int row, const QString& text) {
  if (protocol_.SetComment(row, text.toStdString())) UpdateTitle();
}

void TPMForm::EditName(int row) {
  if (row < 0 || row >= table_->rowCount()) return;
  editRow_ = row;
  const QRect cell = table_->visualRect(table_->model()->index(row, 1));
  const int left = std::max(cell.left(), 1);
  const int width = std::min(cell.width() - 1, table_->viewport()->width() - left);
  nameEdit_->setGeometry(left, cell.top() + 1, std::max(0, width), std::max(0, cell.height() - 1));
  nameEdit_->setText(QString::fromStdString(protocol_.records[static_cast<size_t>(row)].Name()));
  nameEdit_->show();
  nameEdit_->setFocus();
  nameEdit_->selectAll();
}

void TPMForm::CommitName() {
  if (editRow_ < 0) return;
  const int row = editRow_;
  editRow_ = -1;
  const QString text = nameEdit_->text();
  nameEdit_->hide();
  table_->setFocus();
  if (text.trimmed().isEmpty()) {
    // A record needs a name: the old one stays, nothing is written.
    UpdateTitle();
    Message(1, Tr(44), Tr(520));
    return;
  }
  Rename(row, text);
}

void TPMForm::ShowSelectedComment() {
  const QList<int> rows = SelectedRows();
  const int row = table_->currentRow() >= 0 && rows.contains(table_->currentRow()) ? table_->currentRow()
                                                                                  : (rows.isEmpty() ? -1 : rows.first());
  if (row < 0 || row >= static_cast<int>(protocol_.records.size())) {
    commentEdit_->clear();
    return;
  }
  commentEdit_->setText(QString::fromStdString(protocol_.records[static_cast<size_t>(row)].Comment()));
}

void TPMForm::CommitComment() {
  const QList<int> rows = SelectedRows();
  const int row = table_->currentRow() >= 0 && rows.contains(table_->currentRow()) ? table_->currentRow()
                                                                                  : (rows.isEmpty() ? -1 : rows.first());
  if (row < 0) return;
  SetComment(row, commentEdit_->text());
}

bool TPMForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == table_->viewport() && event->type() == QEvent::MouseButtonPress) {
    // A press anywhere in the list ends an open name edit.
    if (nameEdit_->isVisible()) CommitName();
  } else if (watched == table_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Del deletes only while the list mirrors the meter; elsewhere "Удалить" is the way,
    // so a stray key never drops records that exist nowhere else.
    if (key == Qt::Key_Delete) {
      if (protocol_.synced) DeleteSelected();
      return true;
    }
    if (key == Qt::Key_F2) {
      const QList<int> rows = SelectedRows();
      const int row = rows.contains(table_->currentRow()) ? table_->currentRow() : (rows.isEmpty() ? -1 : rows.first());
      if (row >= 0) EditName(row);
      return true;
    }
  } else if (watched == nameEdit_ && event->type() == QEvent::KeyPress) {
    if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
      editRow_ = -1;
      nameEdit_->hide();
      table_->setFocus();
      UpdateTitle();
      return true;
    }
  } else if (watched == commentEdit_ && event->type() == QEvent::KeyPress) {
    if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
      ShowSelectedComment();
      commentEdit_->selectAll();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// ---- files -------------------------------------------------------------------------------

bool TPMForm::OpenFile(const QString& path) {
  LayOut();
  const MeasProtocol::OpenResult r = protocol_.OpenFile(path.toStdString());
  if (!r.opened) {
    errorText_ = Tr(kMsgFileReadError);
    return false;
  }
  if (!r.ok) {
    wrongLength_ = true;
    errorText_ = QString::fromStdString(protocol_.title);
    setWindowTitle(errorText_);
    return false;
  }
  wrongLength_ = false;
  BuildColumns();
  FillRows();
  UpdateTitle();
  LayOut();
  return true;
}

bool TPMForm::SaveTo(const QString& path) {
  if (!protocol_.SaveFileAs(path.toStdString(), Variant())) {
    const int error = errno;
    ReportSaveFailure(path, error);
    return false;
  }
  errorText_.clear();
  wrongLength_ = false;
  FillRows();  // the row numbers now count rows: the records left their meter slots
  LayOut();
  UpdateTitle();
  return true;
}

bool TPMForm::Save() {
  if (!FileOpen()) return SaveAs();
  return SaveTo(QString::fromStdString(protocol_.title));
}

bool TPMForm::SaveAs() {
  const QString dir = ReadLastDir(settings_);
  QString proposed = QString::fromStdString(protocol_.title);
  if (!FileOpen() || attached_) proposed = ProposedProtocolName(protocol_.records, Variant(), QDate::currentDate());
  if (!QFileInfo(proposed).isAbsolute() && !dir.isEmpty()) proposed = QDir(dir).filePath(proposed);
  QString name;
  if (SaveFileChooser()) {
    name = SaveFileChooser()(this, dir, Tr(33), proposed);
  } else {
    QFileDialog dialog(this);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix("tmf");
    const QStringList parts = Tr(33).split('|');
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2)
      filters << QString("%1 (%2)").arg(parts[i].section(" (", 0, 0), QString(parts[i + 1]).replace(';', ' '));
    dialog.setNameFilters(filters);
    if (!dir.isEmpty()) dialog.setDirectory(dir);
    dialog.selectFile(proposed);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) name = dialog.selectedFiles().first();
  }
  if (name.isEmpty()) return false;
  if (!SaveTo(name)) return false;
  StoreLastDir(settings_, name);
  // The protocol is a document of its own now: the measurement window no longer adds to it.
  if (attached_) {
    attached_ = nullptr;
    if (detachedHook_) detachedHook_();
    UpdateTitle();
  }
  return true;
}

// ---- printing ----------------------------------------------------------------------------

void TPMForm::Print() {
  TPrintPMForm& layout = PrintPMForm();
  layout.FillProtocol(*this, QDateTime::currentDateTime());
  layout.Preview(this, [this](const QString& target, int error) { ReportSaveFailure(target, error); });
}

bool TPMForm::PrintToPdf(const QString& path) {
  TPrintPMForm& layout = PrintPMForm();
  layout.FillProtocol(*this, QDateTime::currentDateTime());
  if (layout.PrintToPdf(path)) return true;
  ReportSaveFailure(path, errno);
  return false;
}

void TPMForm::PrintSetup() {
  QPrintDialog dialog(&PrintPMForm().Printer(), this);
  dialog.setAccessibleName(windowTitle());
  dialog.exec();
}

// ---- attachment and closing ----------------------------------------------------------------

void TPMForm::AttachMeasurement(IMeasurementWindow* window) {
  attached_ = window;
  UpdateTitle();
}

bool TPMForm::QueryClose() {
  if (protocol_.busy) {
    // The load is ended first; the window closes once it has.
    protocol_.stopRequested = true;
    return false;
  }
  if (!protocol_.modified) return true;
  const QString text = ChangedFileQuestion(QString::fromStdString(protocol_.title));
  int answer;
  if (CloseQuestionBox()) answer = CloseQuestionBox()(this, Tr(22), text);
  else
    answer = QMessageBox::information(this, Tr(22), text, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  if (answer == QMessageBox::Cancel) return false;
  // Close only when the protocol was written.
  if (answer == QMessageBox::Yes && (!Save() || protocol_.modified)) return false;
  return true;
}

void TPMForm::closeEvent(QCloseEvent* event) {
  if (protocol_.busy) {
    // The load is ended first; the window closes once it has.
    protocol_.stopRequested = true;
    event->ignore();
    return;
  }
  if (!CloseAgreed() && !QueryClose()) {
    event->ignore();
    return;
  }
  closing_ = true;
  nameEdit_->hide();
  if (closedHook_) closedHook_();
  event->accept();
  emit closed(this);
}

// ---- the proposed file name ----------------------------------------------------------------

namespace {

// "013.0E" at the start of a record's name, as the measurement window names records.
QString NamedPosition(const QString& name) {
  static const QRegularExpression position("^(\\d{3}\\.\\d[EW])");
  const QRegularExpressionMatch m = position.match(name);
  return m.hasMatch() ? m.captured(1) : QString();
}

// The orbital position the meter measured, when the report table shows one.
QString MeasuredPosition(const TMeasRecord& r, int variant) {
  const std::string shown = ReportCellText(r, 0, kColOrbital, 0, variant);
  if (shown.empty() || shown[0] == '(') return {};
  if (r.block.posLetter != 'E' && r.block.posLetter != 'W') return {};
  const int fraction = r.block.posFraction;
  const QString tenths = fraction % 10 == 0 ? QString::number(fraction / 10)
                                            : QString("%1").arg(fraction, 2, 10, QChar('0'));
  return QString("%1.%2%3").arg(r.block.posDegrees, 3, 10, QChar('0')).arg(tenths).arg(QChar(r.block.posLetter));
}

}  // namespace

QString ProposedProtocolName(const std::vector<TMeasRecord>& records, int variant, const QDate& day) {
  QString satellite;
  for (const TMeasRecord& r : records) {
    QString position = NamedPosition(QString::fromStdString(r.Name()));
    if (position.isEmpty()) position = MeasuredPosition(r, variant);
    if (position.isEmpty()) continue;
    satellite = (position + " " + QString::fromStdString(r.block.NetworkName())).simplified();
    break;
  }
  if (satellite.isEmpty()) {
    for (const TMeasRecord& r : records) {
      satellite = QString::fromStdString(r.block.NetworkName()).simplified();
      if (!satellite.isEmpty()) break;
    }
  }
  // Characters that no file name (here or on a stick read elsewhere) can hold.
  for (QChar& c : satellite)
    if (c.unicode() < 0x20 || QStringLiteral("/\\:*?\"<>|").contains(c)) c = '_';
  while (satellite.endsWith('.') || satellite.endsWith(' ')) satellite.chop(1);
  QString name = Tr(34) + " - ";
  if (!satellite.isEmpty()) name += satellite + " - ";
  return name + day.toString("yyyy-MM-dd") + ".tmf";
}

// ---- creation --------------------------------------------------------------------------

TPMForm* CreateReportTable(TMainWindow& frame) {
  auto* w = new TPMForm(frame);
  QMdiSubWindow* sub = frame.AddDocument(w);
  sub->setAttribute(Qt::WA_DeleteOnClose);
  sub->move(0, 0);
  // On its own it takes the frame's whole area: twelve columns of figures need it. The
  // panels the table does not use go once it is shown, so it fills the area again then,
  // unless it has been placed beside a measurement window meanwhile.
  const auto fill = [mdi = frame.MdiArea(), sub, table = QPointer<TPMForm>(w)] {
    if (!table || table->AttachedMeasurement()) return;
    QWidget* area = mdi->viewport();
    sub->resize(std::max(640, area->width()), std::max(240, area->height() - 28));
  };
  fill();
  w->setWindowTitle(Tr(28));
  sub->show();
  w->LoadFromMeter();
  frame.UpdateFramePanels();
  QTimer::singleShot(0, sub, fill);
  return w;
}

void RunReportTableCommand(TMainWindow& frame) {
  TCommVX40& link = CommVX40();
  if (!link.CheckOperationIdle()) return;
  for (QWidget* doc : frame.Documents()) {
    auto* report = qobject_cast<TPMForm*>(doc);
    if (report && !report->IsClosing() && (report->FilePath().isEmpty() || report->AttachedMeasurement())) {
      frame.FocusDocument(report);
      return;
    }
  }
  if (!frame.IdentifyMeter()) return;
  TPMForm* w = CreateReportTable(frame);
  QWidget* measWidget = frame.Panels().FirstMeasurementWindow();
  if (auto* meas = dynamic_cast<IMeasurementWindow*>(measWidget)) {
    w->AttachMeasurement(meas);
    QWidget* measSub = measWidget->parentWidget() ? measWidget->parentWidget() : measWidget;
    if (auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget())) {
      const int width = frame.MdiArea()->viewport()->width() - measSub->width() - 5;
      sub->setGeometry(0, measSub->y(), std::max(200, width), measSub->height());
    }
  }
}

void OpenProtocolFiles(TMainWindow& frame, const QStringList& paths) {
  for (const QString& path : paths) {
    if (QWidget* open = frame.FindDocumentByPath(WindowKind::kReportTable, path)) {
      frame.FocusDocument(open);
      continue;
    }
    auto* w = new TPMForm(frame);
    if (!w->OpenFile(path)) {
      const QString reason = w->ErrorText();
      delete w;
      if (TPMForm::MessageBoxHook()) TPMForm::MessageBoxHook()(&frame, 2, Tr(27), reason + "\r\n" + path);
      else QMessageBox::critical(&frame, Tr(27), reason + "\r\n" + path);
      continue;
    }
    QMdiSubWindow* sub = frame.AddDocument(w);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->resize(std::max(640, frame.MdiArea()->viewport()->width() * 2 / 3), 400);
    sub->show();
    frame.UpdateFramePanels();
  }
}

}  // namespace dravion
