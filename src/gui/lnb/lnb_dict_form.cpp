/*
 * Shows two LNB profile tables: the meter's, read by a worker job whose callbacks arrive through
 * the dispatcher, and a local dictionary read from the file named by the "LnbDict" setting. One
 * line editor and one combo box are re-parented onto whichever cell is being edited; editMeter_,
 * editRow_ and editColumn_ name that cell, and EndEditor clears them. A meter change is written at
 * once and rolled back when the meter does not take it. changed_ tells RunLnbSettings whether to
 * re-identify the meter and refresh open windows. The static hooks replace file dialogs and boxes
 * while set.
 */
#include "lnb/lnb_dict_form.h"

#include <QAction>
#include <QShowEvent>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/erase_question.h"
#include "app/file_filter.h"
#include "app/frame_panels.h"
#include "app/last_dir.h"
#include "app/localize_qt.h"
#include "app/main_window.h"
#include "app/mode_window.h"
#include "app/status_panel.h"
#include "common/worker_thread.h"
#include "link/device_identity.h"
#include "link/frame.h"
#include "link/link_batch.h"
#include "settings/settings.h"
#include "spectrum/panel_logic.h"
#include "spectrum/qt_dispatcher.h"

namespace dravion {

namespace {

// Rows are selected whole, several at a time, and cells never edit through the table itself. The
// custom menu policy lets the meter list raise its own popup.
QTableWidget* MakeList(QWidget* parent, const char* name, const QString& accessible) {
  auto* t = new QTableWidget(parent);
  t->setObjectName(name);
  t->setAccessibleName(accessible);
  t->setColumnCount(kLnbColumnCount);
  t->setSelectionBehavior(QAbstractItemView::SelectRows);
  t->setSelectionMode(QAbstractItemView::ExtendedSelection);
  t->setEditTriggers(QAbstractItemView::NoEditTriggers);
  t->setShowGrid(true);
  t->verticalHeader()->hide();
  t->horizontalHeader()->setHighlightSections(false);
  t->setContextMenuPolicy(Qt::CustomContextMenu);
  return t;
}

QPushButton* MakeButton(QWidget* parent, QLayout* layout, const char* name, const char* text) {
  auto* b = new QPushButton(QString::fromUtf8(text), parent);
  b->setObjectName(name);
  // The accessible name drops the '&' mnemonic marker. With autoDefault off, focusing the button
  // does not make it the dialog's default for Enter.
  b->setAccessibleName(b->text().remove('&'));
  b->setAutoDefault(false);
  layout->addWidget(b);
  return b;
}

}  // namespace

// Each hook is a function-local static shared by every form. While it tests false, the real file
// dialog, question or message box is used instead.
TLNBDictForm::FileChooser& TLNBDictForm::OpenFileChooser() {
  static FileChooser chooser;
  return chooser;
}
TLNBDictForm::FileChooser& TLNBDictForm::SaveFileChooser() {
  static FileChooser chooser;
  return chooser;
}
TLNBDictForm::Question& TLNBDictForm::QuestionBox() {
  static Question question;
  return question;
}
TLNBDictForm::MessageBox& TLNBDictForm::MessageBoxHook() {
  static MessageBox box;
  return box;
}

// meter_ works on the same link as link_, and all meter reads and writes go through it.
TLNBDictForm::TLNBDictForm(TCommVX40& link, SettingsStore& settings, QWidget* parent)
    : QDialog(parent), link_(link), settings_(settings), meter_(link) {
  setObjectName("TLNBDictForm");
  setWindowTitle(QString::fromUtf8("Справочник типов LNB"));
  setModal(true);
  resize(980, 560);

  auto* top = new QVBoxLayout(this);
  top->setContentsMargins(4, 4, 4, 0);
  auto* splitter = new QSplitter(Qt::Vertical, this);
  splitter->setObjectName("Splitter1");
  splitter->setChildrenCollapsible(false);
  top->addWidget(splitter, 1);

  meterGroup_ = new QGroupBox(QStringLiteral("VX-40"), splitter);
  meterGroup_->setObjectName("GroupBox1");
  auto* ml = new QVBoxLayout(meterGroup_);
  meterView_ = MakeList(meterGroup_, "DeviceLNBView", Tr(476));  // "Справочник прибора"
  ml->addWidget(meterView_);
  splitter->addWidget(meterGroup_);

  localGroup_ = new QGroupBox(QString::fromUtf8("Локальный справочник"), splitter);
  localGroup_->setObjectName("GroupBox2");
  auto* ll = new QVBoxLayout(localGroup_);
  localView_ = MakeList(localGroup_, "LocalLNBView", Tr(17));
  ll->addWidget(localView_);
  auto* fileRow = new QHBoxLayout;
  loadButton_ = MakeButton(localGroup_, fileRow, "LoadButton", "Загрузить...");
  saveButton_ = MakeButton(localGroup_, fileRow, "SaveButton", "Сохранить...");
  fileRow->addStretch(1);
  ll->addLayout(fileRow);
  splitter->addWidget(localGroup_);

  auto* bottom = new QHBoxLayout;
  createButton_ = MakeButton(this, bottom, "CreateButton", "Создать");
  copyButton_ = MakeButton(this, bottom, "CopyButton", "Копировать");
  deleteButton_ = MakeButton(this, bottom, "DeleteButton", "Удалить");
  bottom->addStretch(1);
  closeButton_ = MakeButton(this, bottom, "CloseButton", "Закрыть");
  top->addLayout(bottom);
  status_ = new QStatusBar(this);
  status_->setObjectName("StatusBar1");
  status_->setAccessibleName(Tr(478));  // "Строка состояния"
  status_->setSizeGripEnabled(false);
  top->addWidget(status_);

  meterMenu_ = new QMenu(this);
  meterMenu_->setObjectName("PopupMenu1");
  QAction* makeActive = meterMenu_->addAction(QString::fromUtf8("Сделать активным"));
  makeActive->setObjectName("MakeActiveItem");
  connect(makeActive, &QAction::triggered, this, [this] { MakeActiveSelected(); });
  // A right click moves the focus to the meter list. The popup opens only over an item, so
  // MakeActiveSelected then acts on the selection.
  connect(meterView_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    FocusList(true);
    if (meterView_->itemAt(at)) meterMenu_->popup(meterView_->viewport()->mapToGlobal(at));
  });

  // A single editor serves both lists. It stays hidden until BeginEdit moves it onto a cell, and
  // eventFilter catches its Esc key.
  textEditor_ = new QLineEdit(this);
  textEditor_->setObjectName("EditorText");
  textEditor_->hide();
  textEditor_->installEventFilter(this);
  connect(textEditor_, &QLineEdit::returnPressed, this, [this] { CommitText(textEditor_->text()); });
  // After Return has committed, the editor is already hidden, so this handler does not store the
  // value twice.
  connect(textEditor_, &QLineEdit::editingFinished, this, [this] {
    // Leaving the box stores the value too (a refused value is dropped).
    if (textEditor_->isVisible() && !textEditor_->hasFocus() && !CommitText(textEditor_->text())) CancelEdit();
  });
  choiceEditor_ = new QComboBox(this);
  choiceEditor_->setObjectName("EditorChoice");
  choiceEditor_->hide();
  choiceEditor_->installEventFilter(this);
  // activated comes only from the user's choice, not from the setCurrentIndex in BeginEdit, so
  // opening the editor stores nothing.
  connect(choiceEditor_, &QComboBox::activated, this, [this](int index) { CommitChoice(index); });

  // Each view and its viewport are filtered: focus on either selects that list, and Delete and F2
  // on the view reach eventFilter.
  for (bool meter : {true, false}) {
    QTableWidget* v = ViewOf(meter);
    v->installEventFilter(this);
    v->viewport()->installEventFilter(this);
    // A click only selects (so Del after it deletes the row, with its question); the cell's
    // editor opens on a double click or F2.
    connect(v, &QTableWidget::cellClicked, this, [this, meter](int, int) { FocusList(meter); });
    connect(v, &QTableWidget::cellDoubleClicked, this, [this, meter](int row, int column) {
      FocusList(meter);
      BeginEdit(meter, row, column);
    });
  }
  connect(loadButton_, &QPushButton::clicked, this, [this] { LoadWithDialog(); });
  connect(saveButton_, &QPushButton::clicked, this, [this] { SaveWithDialog(); });
  connect(createButton_, &QPushButton::clicked, this, [this] { CreateProfile(); });
  connect(copyButton_, &QPushButton::clicked, this, [this] { CopySelected(); });
  connect(deleteButton_, &QPushButton::clicked, this, [this] { DeleteSelected(); });
  connect(closeButton_, &QPushButton::clicked, this, [this] { reject(); });

  BuildColumns();
}

TLNBDictForm::~TLNBDictForm() {
  // The editors lose the focus while the widgets go, after this window's state has gone:
  // nothing of theirs may reach it then (an open edit is neither stored nor sent).
  for (QObject* editor : {static_cast<QObject*>(textEditor_), static_cast<QObject*>(choiceEditor_)}) {
    editor->removeEventFilter(this);
    editor->disconnect(this);
  }
  // The worker ends before the tables it fills go.
  if (dispatcher_) dispatcher_->Cancel();
  job_.reset();
}

// Both pointers may be null, and every use checks them. They must be set before the dialog is
// shown, because the read started by showEvent takes state_ for its status hook.
void TLNBDictForm::Attach(FrameState* state, QProgressBar* progress) {
  state_ = state;
  progress_ = progress;
}

int TLNBDictForm::Variant() const { return link_.DeviceVariant(); }

void TLNBDictForm::BuildColumns() {
  QStringList titles;
  for (const auto& t : LnbColumnTitles()) titles << Q(t);
  titles = ArrayOr("LNBParams", titles);
  for (QTableWidget* v : {meterView_, localView_}) {
    v->setHorizontalHeaderLabels(titles);
    v->setColumnWidth(kLnbColNumber, 36);
    v->setColumnWidth(kLnbColName, 130);
    for (int c = kLnbColConverters; c < kLnbColumnCount; ++c) v->setColumnWidth(c, 72);
  }
}

void TLNBDictForm::RefreshLanguage() {
  BuildColumns();
  FillList(true);
  FillList(false);
  ShowStatus();
}

// Window-system shows, such as a restore from minimised, leave the tables as they are. Only a
// shown call resets changed_ and reads everything again.
void TLNBDictForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (event->spontaneous()) return;
  changed_ = false;
  ApplyToForm(this);
  // Accessible names follow the translated captions.
  for (QPushButton* b : {loadButton_, saveButton_, createButton_, copyButton_, deleteButton_, closeButton_})
    b->setAccessibleName(b->text().remove('&'));
  localView_->setAccessibleName(localGroup_->title());
  meterView_->setAccessibleName(Tr(476));
  status_->setAccessibleName(Tr(478));
  BuildColumns();
  const QString model = Q(DeviceModelName(Variant()));
  // With no known variant (negative) or no model name, the group keeps its "VX-40" title.
  if (Variant() >= 0 && !model.isEmpty()) meterGroup_->setTitle(model);
  // Each show reads the meter and the local file anew.
  const QString path = Q(settings_.ReadSettingString("LNBDict"));
  // The local table is emptied first. A file that fails to load therefore leaves an empty list and
  // no path, and the reason appears on the status line.
  local_.Clear();
  localPath_.clear();
  if (!path.isEmpty()) {
    LnbDictionaryFile file = LoadLnbDictionary(path.toStdString());
    if (file.ok) {
      local_.Assign(file.profiles);
      localPath_ = path;
    } else {
      status_->showMessage(QString("%1: %2").arg(path, QString::fromLocal8Bit(file.error.c_str())));
    }
  }
  FillList(false);
  ReadMeterDictionary();
}

// ---- reading -------------------------------------------------------------------------------

bool TLNBDictForm::ReadMeterDictionary() {
  // Returns false while a read runs, so no second job is started. Otherwise it returns at once and
  // the result comes through onEnd and readFinished.
  if (reading_) return false;
  EndEditor();
  reading_ = true;
  // The list is emptied, and the controls that change tables stay disabled until onEnd.
  meterView_->setRowCount(0);
  for (QWidget* w : std::initializer_list<QWidget*>{meterView_, createButton_, copyButton_, deleteButton_})
    w->setEnabled(false);
  // onSlot overwrites the tooltip with each slot hint, and onEnd puts this saved one back.
  savedHint_ = toolTip();
  if (progress_) {
    progress_->setValue(progress_->minimum());
    progress_->show();
  }
  // The dispatcher is made once per form and reset before each job. The old job is destroyed
  // before the new one is built, so two jobs never exist together.
  if (!dispatcher_) dispatcher_ = std::make_unique<QtDispatcher>(this);
  dispatcher_->Reset();
  job_.reset();
  job_ = std::make_unique<MeterReadJob>(dispatcher_.get(), "lnb-read", link_,
                                        [this](MeterReadHooks& hooks) { return meter_.ReadMeterDictionary(hooks); });
  // The hook captures the state pointer itself and stores into the frame's atomic cell, without
  // reaching the form.
  if (FrameState* state = state_) job_->deviceStatus = [state](int s) { state->deviceStatus.store(s); };
  job_->onSlot = [this](int slot) {
    const QString hint = Q(SlotPageHint(slot));
    setToolTip(hint);
    status_->showMessage(hint);
    if (progress_) progress_->setValue(SlotProgressPosition(progress_->minimum(), progress_->maximum(), slot));
  };
  job_->onEnd = [this](bool ok) {
    reading_ = false;
    setToolTip(savedHint_);
    if (progress_) {
      progress_->setValue(progress_->minimum());
      progress_->hide();
    }
    for (QWidget* w : std::initializer_list<QWidget*>{meterView_, createButton_, copyButton_, deleteButton_})
      w->setEnabled(true);
    if (ok) TakeActiveIntoFrame();
    FillList(true);
    // After a good read, the active row is selected; when ActiveRow is -1, row 0 is selected
    // instead.
    if (ok && meterView_->rowCount() > 0) SelectRows(true, {meter_.ActiveRow() >= 0 ? meter_.ActiveRow() : 0});
    ShowStatus();
    emit readFinished(ok);
  };
  job_->Start();
  return true;
}

// Spins a nested event loop until readFinished. reading_ is checked again after connecting, so
// exec never starts after the signal has already gone.
void TLNBDictForm::WaitRead() {
  if (!reading_) return;
  QEventLoop loop;
  connect(this, &TLNBDictForm::readFinished, &loop, &QEventLoop::quit);
  if (reading_) loop.exec();
}

void TLNBDictForm::TakeActiveIntoFrame() {
  if (!state_) return;
  // The presets buffer is always copied into the frame. The profile is copied only when the meter
  // has an active one.
  meter_.PresetsBuffer().Encode(state_->presets.data());
  if (meter_.ActiveProfile()) state_->lnbProfile = *meter_.ActiveProfile();
}

// ---- lists ---------------------------------------------------------------------------------

void TLNBDictForm::FillRow(bool meter, int row) {
  QTableWidget* v = ViewOf(meter);
  const LnbTable& t = TableOf(meter);
  for (int c = 0; c < kLnbColumnCount; ++c) {
    auto* item = new QTableWidgetItem(Q(t.CellText(row, c)));
    // The items take no edit flag: edits go only through this form's own editors.
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    v->setItem(row, c, item);
  }
}

// The selection is kept by row index, not by profile, and SelectRows drops indices that no longer
// exist. The save button follows the local table whichever list is filled.
void TLNBDictForm::FillList(bool meter) {
  QTableWidget* v = ViewOf(meter);
  const LnbTable& t = TableOf(meter);
  const QList<int> selected = SelectedRows(meter);
  v->setRowCount(t.RowCount());
  for (int r = 0; r < t.RowCount(); ++r) FillRow(meter, r);
  if (meter) MarkActiveRow();
  if (!selected.isEmpty()) SelectRows(meter, selected);
  saveButton_->setEnabled(local_.RowCount() > 0);
}

// Exactly one row, the active one, gets the icon, the accessible description and the tooltip. With
// ActiveRow -1, every row is cleared.
void TLNBDictForm::MarkActiveRow() {
  const int active = meter_.ActiveRow();
  for (int r = 0; r < meterView_->rowCount(); ++r) {
    QTableWidgetItem* item = meterView_->item(r, kLnbColNumber);
    if (!item) continue;
    const bool on = r == active;
    item->setIcon(on ? style()->standardIcon(QStyle::SP_DialogApplyButton) : QIcon());
    // The mark is readable as text as well.
    item->setData(Qt::AccessibleDescriptionRole, on ? Tr(477) : QString());  // "Активный"
    item->setToolTip(on ? Tr(477) : QString());
  }
}

QList<int> TLNBDictForm::SelectedRows(bool meter) const {
  QList<int> rows;
  QTableWidget* v = ViewOf(meter);
  if (!v->selectionModel()) return rows;
  for (const QModelIndex& i : v->selectionModel()->selectedRows()) rows << i.row();
  // Sorted ascending, so rows.first() in MakeActiveSelected is the lowest selected row.
  std::sort(rows.begin(), rows.end());
  return rows;
}

void TLNBDictForm::SelectRows(bool meter, const QList<int>& rows) {
  QTableWidget* v = ViewOf(meter);
  v->clearSelection();
  for (int r : rows) {
    if (r < 0 || r >= v->rowCount()) continue;
    v->selectionModel()->select(v->model()->index(r, 0),
                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Moves the current cell without touching the selection; the last row in `rows` becomes
    // current.
    v->setCurrentCell(r, 0, QItemSelectionModel::NoUpdate);
  }
}

// focusMeter_ decides which list CreateProfile, CopySelected and DeleteSelected act on.
void TLNBDictForm::FocusList(bool meter) {
  focusMeter_ = meter;
  ShowStatus();
}

QString TLNBDictForm::StatusText() const { return status_->currentMessage(); }

void TLNBDictForm::ShowStatus() {
  // During a read the status line keeps the slot hints.
  if (reading_) return;
  status_->showMessage(focusMeter_ ? Q(LnbMeterStatusText(meter_.Table().RowCount()))
                                   : Q(LnbLocalStatusText(local_.RowCount(), localPath_.toStdString())));
}

// ---- meter writes --------------------------------------------------------------------------

void TLNBDictForm::ShowLinkLost() {
  Message(2, Tr(25), Tr(24));  // "Ошибка работы с прибором" / "Связь с прибором прервана!"
  // The frame's status cell is set to 4 whenever the link is reported lost.
  if (state_) state_->deviceStatus.store(4);
}

QString TLNBDictForm::LinkReason(dravion::Message commandFailure) const {
  // What the failed command put in the status line, and why the port did not open when
  // that was the trouble.
  QString reason = Tr(commandFailure);
  // The open failure text is added only when ErrorMask is exactly kErrOpen. It goes on its own
  // line after the command's reason.
  const std::string open = link_.ErrorMask() == kErrOpen ? link_.OpenFailureText() : std::string();
  if (!open.empty()) reason += "\r\n" + QString::fromStdString(open);
  return reason;
}

// When the link refuses as busy, the lambda never runs and the result stays kSkipped. refusedBusy
// is optional. With reportFailure false, a failed write only sets the status cell, leaving the box
// to the caller.
LnbWriteResult TLNBDictForm::WriteRow(int row, bool* refusedBusy, bool reportFailure) {
  LnbWriteResult result = LnbWriteResult::kSkipped;
  const LinkTry tried = RunLinkOperationOrRefuse(link_, [&] {
    result = meter_.WriteMeterProfile(row);
    return result == LnbWriteResult::kWritten;
  });
  if (refusedBusy) *refusedBusy = tried == LinkTry::kBusy;
  if (tried == LinkTry::kBusy) return LnbWriteResult::kSkipped;
  if (result == LnbWriteResult::kFailed) {
    if (reportFailure) ShowLinkLost();
    else if (state_) state_->deviceStatus.store(4);
  }
  if (result == LnbWriteResult::kWritten) {
    changed_ = true;
    // An edit of the active profile reaches the frame's copy at once.
    if (state_ && meter_.ActiveProfile() && meter_.ActiveProfile()->slot == meter_.Table().Row(row).slot)
      state_->lnbProfile = *meter_.ActiveProfile();
  }
  return result;
}

// Returns the new row, or -1. A meter row is first added to the table and then written. If the
// write is refused, the row is deleted again, so the meter list never shows a profile the meter
// lacks. A good create opens the name editor.
int TLNBDictForm::CreateProfile() {
  if (reading_) return -1;
  EndEditor();
  const bool meter = focusMeter_;
  LnbTable& t = TableOf(meter);
  if (meter && !meter_.Connected()) {
    // Not in the meter, so not in its list either.
    ShowLinkLost();
    return -1;
  }
  const int row = t.Create(Tr(19).toStdString());  // "Новый"
  if (row < 0) return -1;
  if (meter && WriteRow(row) != LnbWriteResult::kWritten) {
    t.DeleteRows({row});
    FillList(true);
    return -1;
  }
  FillList(meter);
  SelectRows(meter, {row});
  ShowStatus();
  BeginEdit(meter, row, kLnbColName);
  return row;
}

// Copies the selection of the focused list into the other list and returns how many copies stay.
// Once one meter write fails, no later copy is sent. For example, copying 3 rows where the second
// write fails keeps 1, removes 2 and returns 1.
int TLNBDictForm::CopySelected() {
  if (reading_) return 0;
  EndEditor();
  const bool fromMeter = focusMeter_;
  const QList<int> rows = SelectedRows(fromMeter);
  if (rows.isEmpty()) return 0;
  std::vector<LnbProfile> sources;
  for (int r : rows) sources.push_back(TableOf(fromMeter).Row(r));
  const bool toMeter = !fromMeter;
  if (toMeter && !meter_.Connected()) {
    ShowLinkLost();
    return 0;
  }
  LnbTable& target = TableOf(toMeter);
  std::vector<int> copies = target.CopyFrom(sources);
  int copied = static_cast<int>(copies.size());
  if (toMeter) {
    // Each copy is written; those the meter did not take leave the list again.
    std::vector<uint32_t> failedSlots;
    bool lost = false;
    for (int row : copies) {
      if (lost) {
        failedSlots.push_back(target.Row(row).slot);
        continue;
      }
      if (WriteRow(row) != LnbWriteResult::kWritten) {
        failedSlots.push_back(target.Row(row).slot);
        lost = true;
      }
    }
    std::vector<int> drop;
    // The rows are found by slot because each deletion shifts the indices. copies is then cleared,
    // so no new meter row is selected.
    for (uint32_t s : failedSlots) drop.push_back(target.FindSlot(s));
    target.DeleteRows(drop);
    copied -= static_cast<int>(failedSlots.size());
    copies.clear();
    // The rows left are found again by slot.
  }
  FillList(toMeter);
  QList<int> select;
  for (int r : copies) select << r;
  if (!select.isEmpty()) SelectRows(toMeter, select);
  ShowStatus();
  return copied;
}

QString TLNBDictForm::RowLabel(bool meter, int row) const {
  const LnbTable& t = meter ? meter_.Table() : local_;
  // Joins the Tr(524) text, the row's number from RowNumber, a colon and the profile's name.
  return QStringLiteral("%1 %2: %3").arg(Tr(524)).arg(t.RowNumber(row)).arg(Q(t.Row(row).Name()));
}

void TLNBDictForm::DeleteSelected() {
  if (reading_) return;
  EndEditor();
  const bool meter = focusMeter_;
  const QList<int> rows = SelectedRows(meter);
  if (rows.isEmpty()) return;
  // One question for the whole selection, naming every profile; "No" erases nothing.
  QStringList items;
  // The slots are recorded before deleting, so the profiles that survive can be found again after
  // the indices shift.
  std::vector<uint32_t> asked;
  for (int r : rows) {
    items << RowLabel(meter, r);
    asked.push_back(TableOf(meter).Row(r).slot);
  }
  if (!AskToErase(this, meter ? EraseTarget::kMeter : EraseTarget::kDocument, items)) return;
  const std::vector<int> list(rows.begin(), rows.end());
  int select = -1;
  if (meter) {
    const int before = meter_.Table().RowCount();
    // A busy link returns with nothing deleted. The try counts as good while the link is still
    // connected, even if some rows stayed.
    if (RunLinkOperationOrRefuse(link_, [&] {
          select = meter_.DeleteMeterRows(list);
          return meter_.Connected();
        }) == LinkTry::kBusy)
      return;
    if (meter_.Table().RowCount() != before) changed_ = true;
    // The profiles the meter did not delete stay in the list, and the window says which.
    QStringList kept;
    for (uint32_t slot : asked) {
      const int row = meter_.Table().FindSlot(slot);
      if (row >= 0) kept << "   " + RowLabel(true, row);
    }
    if (!kept.isEmpty()) {
      if (state_) state_->deviceStatus.store(4);
      FillList(true);
      Message(2, Tr(25), Tr(525) + "\r\n" + kept.join("\r\n") + "\r\n" + LinkReason(84) + "\r\n" + Tr(503));
    }
  } else {
    select = local_.DeleteRows(list);
  }
  FillList(meter);
  // FillList restored the old selection by index; it is cleared so only the row that DeleteRows
  // returned is selected.
  ViewOf(meter)->clearSelection();
  if (select >= 0) SelectRows(meter, {select});
  ShowStatus();
}

bool TLNBDictForm::MakeActiveSelected() {
  if (reading_) return false;
  const QList<int> rows = SelectedRows(true);
  if (rows.isEmpty()) return false;
  bool ok = false;
  // A busy link returns false without the lost-link box. Any other failure shows that box.
  if (RunLinkOperationOrRefuse(link_, [&] {
        ok = meter_.MakeActive(rows.first());
        return ok;
      }) == LinkTry::kBusy)
    return false;
  if (!ok) {
    ShowLinkLost();
    return false;
  }
  changed_ = true;
  TakeActiveIntoFrame();
  MarkActiveRow();
  return true;
}

// ---- in-place editing ----------------------------------------------------------------------

bool TLNBDictForm::BeginEdit(bool meter, int row, int column) {
  // Closes any open editor first without storing it, because EndEditor never commits.
  EndEditor();
  if (reading_) return false;
  LnbTable& t = TableOf(meter);
  // A row out of range, or a cell that LnbCellEditable refuses, opens no editor. Example: F2 then
  // falls back to the name column.
  if (row < 0 || row >= t.RowCount() || !LnbCellEditable(t.Row(row), column)) return false;
  QTableWidget* v = ViewOf(meter);
  editMeter_ = meter;
  editRow_ = row;
  editColumn_ = column;
  const QRect cell = v->visualRect(v->model()->index(row, column));
  const QString columnTitle = v->horizontalHeaderItem(column) ? v->horizontalHeaderItem(column)->text() : QString();
  if (LnbColumnIsChoice(column)) {
    // visualRect is in viewport coordinates, so the editor is parented to the viewport to sit over
    // the cell.
    choiceEditor_->setParent(v->viewport());
    choiceEditor_->clear();
    for (const auto& item : LnbChoiceItems(column, Variant())) choiceEditor_->addItem(Q(item));
    const LnbProfile& p = t.Row(row);
    // Columns from kLnbColLower2 on belong to the second converter, and the columns before it
    // belong to the first.
    const LnbConverter& c = p.converters[column >= kLnbColLower2 ? 1 : 0];
    int current = 0;
    switch (column) {
      case kLnbColConverters: current = p.converterCount; break;
      case kLnbColOscillator1: case kLnbColOscillator2: current = c.oscillatorSelect; break;
      case kLnbColPolarisation1: case kLnbColPolarisation2: current = c.polarisationSelect; break;
      default: current = c.input; break;
    }
    // A stored value beyond the item list shows no item (index -1) rather than a wrong one.
    choiceEditor_->setCurrentIndex(current < choiceEditor_->count() ? current : -1);
    choiceEditor_->setAccessibleName(columnTitle);
    choiceEditor_->setGeometry(cell);
    choiceEditor_->show();
    choiceEditor_->setFocus();
    // The popup opens only while the dialog is visible.
    if (isVisible()) choiceEditor_->showPopup();
  } else {
    textEditor_->setParent(v->viewport());
    // A name takes up to 16 characters. Other cells take 5, enough for 65535.
    textEditor_->setMaxLength(column == kLnbColName ? 16 : 5);
    textEditor_->setText(column == kLnbColName ? Q(t.Row(row).Name()) : Q(t.CellText(row, column)));
    textEditor_->setAccessibleName(columnTitle);
    textEditor_->setGeometry(cell);
    textEditor_->show();
    textEditor_->setFocus();
    textEditor_->selectAll();
  }
  return true;
}

// Works on a copy of the row, so nothing changes until StoreEditedRow. On a refusal the editor
// stays open: the name is reset to the old one, and a bad number is left as typed.
bool TLNBDictForm::CommitText(const QString& text) {
  if (editRow_ < 0 || LnbColumnIsChoice(editColumn_)) return false;
  LnbTable& t = TableOf(editMeter_);
  if (editRow_ >= t.RowCount()) return false;
  LnbProfile edited = t.Row(editRow_);
  if (!ApplyLnbCellText(edited, editColumn_, text.trimmed().toStdString())) {
    if (editColumn_ == kLnbColName) {
      // An empty name is refused: the editor shows the old name again.
      status_->showMessage(Tr(520));
      textEditor_->setText(Q(t.Row(editRow_).Name()));
      textEditor_->selectAll();
      return false;
    }
    // A frequency that is no number between 0 and 65535 is refused, never stored as 0.
    status_->showMessage(QStringLiteral("%1 \"%2\"").arg(Tr(480), text));
    return false;
  }
  // Row and list are kept before EndEditor clears editRow_ and editMeter_.
  const bool meter = editMeter_;
  const int row = editRow_;
  EndEditor();
  StoreEditedRow(meter, row, edited);
  return true;
}

// An unchanged row is neither written nor marked. A meter row that the meter did not take gets its
// old values back.
void TLNBDictForm::StoreEditedRow(bool meter, int row, const LnbProfile& edited) {
  LnbTable& t = TableOf(meter);
  const LnbProfile before = t.Row(row);
  if (edited == before) return;
  t.Row(row) = edited;
  QString notWritten;
  if (meter) {
    // A meter row shows what the meter holds: an edit that did not reach it goes back,
    // and the window says why.
    bool busy = false;
    const LnbWriteResult result = WriteRow(row, &busy, false);
    if (result != LnbWriteResult::kWritten) {
      t.Row(row) = before;
      if (busy) notWritten = Tr(521);  // the busy warning itself comes from the link
      else if (result == LnbWriteResult::kFailed)
        notWritten = Tr(24) + "\r\n" + LinkReason(kMsgWriteDirectoryFailed) + "\r\n" + Tr(521);
      else
        notWritten = Tr(503) + "\r\n" + Tr(521);  // not connected: nothing was sent
    }
  } else {
    t.NoteEdited();
  }
  FillRow(meter, row);
  if (meter) MarkActiveRow();
  ShowStatus();
  // The status line shows Tr(521) alone. A box follows only when the reason is more than that,
  // which is never the case for a busy link.
  if (!notWritten.isEmpty()) {
    status_->showMessage(Tr(521));
    if (notWritten != Tr(521)) Message(2, Tr(25), notWritten);
  }
}

bool TLNBDictForm::CommitChoice(int index) {
  if (editRow_ < 0 || !LnbColumnIsChoice(editColumn_)) return false;
  LnbTable& t = TableOf(editMeter_);
  if (editRow_ >= t.RowCount()) return false;
  LnbProfile edited = t.Row(editRow_);
  const bool meter = editMeter_;
  const int row = editRow_;
  // A negative (unknown) variant is passed as 3.
  const bool ok = ApplyLnbCellChoice(edited, editColumn_, index, Variant() < 0 ? 3 : Variant());
  // The editor closes whether or not the choice was accepted.
  EndEditor();
  if (!ok) return false;
  StoreEditedRow(meter, row, edited);
  return true;
}

void TLNBDictForm::CancelEdit() { EndEditor(); }

void TLNBDictForm::EndEditor() {
  // The cell is cleared before the editors hide. Hiding moves the focus, and an editingFinished
  // that fires then finds editRow_ at -1, so nothing is stored.
  editRow_ = -1;
  editColumn_ = -1;
  if (textEditor_->isVisible()) {
    textEditor_->hide();
    ViewOf(editMeter_)->setFocus();
  }
  if (choiceEditor_->isVisible()) {
    choiceEditor_->hidePopup();
    choiceEditor_->hide();
  }
}

bool TLNBDictForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == textEditor_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Escape) {
      CancelEdit();
      return true;
    }
  }
  // Opening the popup takes the focus from the box. Only a focus loss without the popup shown
  // cancels the edit.
  if (watched == choiceEditor_ && event->type() == QEvent::FocusOut && !choiceEditor_->view()->isVisible()) {
    CancelEdit();
  }
  for (bool meter : {true, false}) {
    QTableWidget* v = ViewOf(meter);
    if (watched != v && watched != v->viewport()) continue;
    if (event->type() == QEvent::FocusIn) FocusList(meter);
    // Focus on the viewport or the view selects the list. Delete and F2 are handled only for key
    // presses on the view itself.
    if (watched != v || event->type() != QEvent::KeyPress) continue;
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Delete) {
      FocusList(meter);
      DeleteSelected();
      return true;
    }
    if (key == Qt::Key_F2) {
      // F2 edits the current cell, or the name when that cell takes no edit.
      FocusList(meter);
      const int row = v->currentRow();
      const int column = v->currentColumn();
      if (row >= 0 && !BeginEdit(meter, row, column)) BeginEdit(meter, row, kLnbColName);
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// ---- local file ----------------------------------------------------------------------------

void TLNBDictForm::Message(int kind, const QString& caption, const QString& text) {
  if (MessageBoxHook()) {
    MessageBoxHook()(this, kind, caption, text);
    return;
  }
  // A kind of 2 is critical and 1 is a warning; any other value is information. The hook, when
  // set, gets the same kind.
  if (kind == 2) QMessageBox::critical(this, caption, text);
  else if (kind == 1) QMessageBox::warning(this, caption, text);
  else QMessageBox::information(this, caption, text);
}

int TLNBDictForm::Ask(const QString& caption, const QString& text) {
  // The hook must return QMessageBox button values, because SaveIfModified compares against Cancel
  // and No.
  if (QuestionBox()) return QuestionBox()(this, caption, text);
  return QMessageBox::question(this, caption, text, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
}

QString TLNBDictForm::DialogFolder() const {
  // The dictionary's own folder while it is there and an ordinary folder; else the folder
  // every file dialog starts in (never one of a virtual file system).
  const QString dict = Q(settings_.ReadSettingString("LNBDict"));
  if (!dict.isEmpty()) {
    const QString folder = QFileInfo(dict).absolutePath();
    if (QDir(folder).exists() && !IsVirtualFileSystemPath(folder)) return folder;
  }
  return ReadLastDir(&settings_);
}

// A true result means the caller may go on. Cancel, or a save that was cancelled or failed,
// returns false.
bool TLNBDictForm::SaveIfModified() {
  if (!local_.Modified()) return true;
  const int answer = Ask(Tr(22), Tr(20) + "\r\n" + Tr(21));
  if (answer == QMessageBox::Cancel) return false;
  if (answer == QMessageBox::No) return true;
  // Yes: saved through the dialog when no file is known; a cancelled or failed save keeps
  // the table (and the window) as it is.
  return localPath_.isEmpty() ? SaveWithDialog() : SaveLocal(localPath_);
}

bool TLNBDictForm::LoadWithDialog() {
  if (!SaveIfModified()) return false;
  const QString filter = Tr(12);
  QString path;
  if (OpenFileChooser()) {
    path = OpenFileChooser()(this, DialogFolder(), filter, QString());
  } else {
    path = QFileDialog::getOpenFileName(this, QString(), DialogFolder(), FileFilter(filter).join(";;"));
  }
  // A cancelled dialog gives an empty path, and nothing is loaded.
  if (path.isEmpty()) return false;
  return LoadLocal(path);
}

// A failed load leaves the local table and path as they were. A good load is remembered in
// "LnbDict" for the next show.
bool TLNBDictForm::LoadLocal(const QString& path) {
  EndEditor();
  LnbDictionaryFile file = LoadLnbDictionary(path.toStdString());
  if (!file.ok) {
    Message(2, Tr(kMsgErrorCaption), QString("%1\r\n%2").arg(path, QString::fromLocal8Bit(file.error.c_str())));
    return false;
  }
  local_.Assign(file.profiles);
  localPath_ = path;
  settings_.WriteSettingString("LNBDict", path.toStdString());
  FillList(false);
  FocusList(false);
  return true;
}

bool TLNBDictForm::SaveWithDialog() {
  // An empty local table is never saved.
  if (local_.RowCount() == 0) return false;
  const QString filter = Tr(12);
  QString path;
  if (SaveFileChooser()) {
    path = SaveFileChooser()(this, DialogFolder(), filter, localPath_);
  } else {
    QFileDialog dialog(this);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix("txt");
    dialog.setNameFilters(FileFilter(filter));
    if (!DialogFolder().isEmpty()) dialog.setDirectory(DialogFolder());
    if (!localPath_.isEmpty()) dialog.selectFile(localPath_);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) path = dialog.selectedFiles().first();
  }
  if (path.isEmpty()) return false;
  // The suffix is added here as well because the hooked chooser has no default suffix. For
  // example, "lnb" becomes "lnb.txt", while "a.dat" stays as it is.
  if (QFileInfo(path).suffix().isEmpty()) path += ".txt";
  return SaveLocal(path);
}

bool TLNBDictForm::SaveLocal(const QString& path) {
  if (!SaveLnbDictionary(path.toStdString(), local_.Rows())) {
    // errno is read at once, before building the message can change it.
    const int error = errno;
    Message(2, Tr(kMsgErrorCaption),
            QString("%1\r\n%2\r\n%3").arg(path, Tr(kMsgCannotSaveFile), QString::fromLocal8Bit(std::strerror(error))));
    return false;
  }
  localPath_ = path;
  local_.SetModified(false);
  settings_.WriteSettingString("LNBDict", path.toStdString());
  ShowStatus();
  return true;
}

void TLNBDictForm::reject() {
  EndEditor();
  // Cancel in the save question keeps the dialog open.
  if (!SaveIfModified()) return;
  if (job_) {
    // Closing while the meter is read ends the read.
    if (dispatcher_) dispatcher_->Cancel();
    job_.reset();
    // The read is cancelled here, so the flag and the progress bar are reset here the same way
    // onEnd resets them.
    reading_ = false;
    if (progress_) {
      progress_->setValue(progress_->minimum());
      progress_->hide();
    }
  }
  QDialog::reject();
}

// ---- the frame's command -------------------------------------------------------------------

void RunLnbSettings(TMainWindow& frame, SettingsStore& settings) {
  // Returns without opening the form while the link is busy with another operation.
  TCommVX40& link = CommVX40();
  if (!link.CheckOperationIdle()) return;
  QProgressBar* progress = frame.Panels().StatusBar() ? frame.Panels().StatusBar()->Progress() : nullptr;
  bool changed = false;
  {
    // The form lives only inside this block, so its worker has ended before the meter is
    // identified again.
    TLNBDictForm form(link, settings, &frame);
    form.Attach(&frame.Panels().State(), progress);
    form.exec();
    changed = form.Changed();
  }
  // Open windows are refreshed only when something changed and the meter was identified again.
  // Measurement windows reload their LNB data, and live spectrum windows take the new profile.
  if (!changed || !frame.IdentifyMeter()) return;
  frame.Panels().RefreshLnbAndAttenuatorLists();
  for (QWidget* w : frame.Documents()) {
    const WindowKind kind = TMainWindow::KindOf(w);
    if (kind == WindowKind::kMeasurement) {
      if (auto* m = dynamic_cast<IMeasurementWindow*>(w)) m->ReloadLnbData();
    } else if (kind == WindowKind::kSpectrum) {
      if (auto* s = dynamic_cast<ISpectrumWindow*>(w); s && s->IsLiveWindow()) s->TakeLnbProfile();
    }
  }
  frame.UpdateFramePanels();
}

}  // namespace dravion
