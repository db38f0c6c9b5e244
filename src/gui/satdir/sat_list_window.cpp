/*
 * Edits a directory of satellites and their transponders, shown as a tree on the left, with a
 * satellite panel and either a transponder list or a transponder edit panel on the right. The
 * records live in dir_, and the vectors names_, modified_ and lnbMarks_ hold one entry per
 * satellite, kept index-aligned with dir_ by every add and remove. In device mode, entered by
 * StartDirectoryRead, each change is noted in handler_ and written at once by RunStore, which runs
 * a TStoreSatList job on a snapshot while serving events. Otherwise a change only sets modified_
 * until SaveIndices writes list files. A meter read runs as a TReadSatList job whose progress goes
 * to handler_, while AddSatellite, AddTransponder and ReadOver build the tree; drag and drop
 * copies satellites between windows or reads dropped files.
 */
#include "satdir/sat_list_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDrag>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTimer>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>
#include <cerrno>
#include <cstring>

#include "app/erase_question.h"
#include "app/file_filter.h"
#include "app/frame_panels.h"
#include "app/last_dir.h"
#include "app/localize_qt.h"
#include "app/main_window.h"
#include "app/status_panel.h"
#include "common/tables.h"
#include "link/link_batch.h"
#include "localize/catalogue.h"
#include "measure/meas_block.h"
#include "measure/meas_commands.h"
#include "satdir/sat_list_file.h"
#include "satdir/satellites_xml.h"
#include "spectrum/panel_logic.h"

namespace dravion {

namespace {

// Data roles on tree items; the ItemKind stored under kKindRole is what every handler uses to tell
// root, satellite and transponder items apart.
enum ItemRole { kKindRole = Qt::UserRole, kSatRole, kOrdinalRole };
enum ItemKind { kRootItem = 0, kSatItem = 1, kTransponderItem = 2 };

// Process-wide hooks shared by all TSatList windows; while a hook is empty the real dialog or
// message box is used, and SetDialogHooks or SetFolderDialogHook fill them.
TSatList::SaveDialog& SaveHook() {
  static TSatList::SaveDialog hook;
  return hook;
}
TSatList::Question& QuestionHook() {
  static TSatList::Question hook;
  return hook;
}
TSatList::Notice& NoticeHook() {
  static TSatList::Notice hook;
  return hook;
}
TSatList::FolderDialog& FolderHook() {
  static TSatList::FolderDialog hook;
  return hook;
}

// How an erased item is named in the question and in refusals.
QString SatItemName(const SatRecord& sat) { return Tr(507) + " " + Q(SatCaption(sat)); }
// The transponder caption is trimmed and followed by its satellite's caption in brackets, so the
// erase question tells apart transponders of different satellites.
QString TransponderItemName(const SatRecord& sat, const TransponderRecord& tp) {
  return Tr(508) + " " + Q(TransponderCaption(tp)).trimmed() + " (" + Q(SatCaption(sat)) + ")";
}

// The entry icons: root, satellite, satellite on LNB1 / LNB2, DVB-S and DVB-S2 transponder.
QIcon MakeIcon(const QColor& fill, const QString& text) {
  // A 16x16 transparent pixmap with a filled circle, its outline a darker shade of the fill, and
  // an optional bold white letter centred on it.
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(fill);
  p.setPen(fill.darker(150));
  p.drawEllipse(1, 1, 14, 14);
  if (!text.isEmpty()) {
    QFont f = p.font();
    f.setPixelSize(10);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, text);
  }
  return QIcon(pm);
}
const QIcon& Icon(int which) {
  // Built once on first use; the index order is root, satellite, satellite on LNB1, on LNB2, DVB-S
  // and DVB-S2 transponder. SetSatIcon passes 1 + LnbMark, so mark 0, 1 and 2 give icons 1, 2 and
  // 3.
  static const QIcon icons[] = {MakeIcon(QColor(90, 120, 160), ""),  MakeIcon(QColor(70, 140, 70), ""),
                                MakeIcon(QColor(200, 80, 40), "1"),  MakeIcon(QColor(40, 80, 200), "2"),
                                MakeIcon(QColor(150, 150, 150), "S"), MakeIcon(QColor(120, 60, 160), "2")};
  return icons[which];
}

}  // namespace

// ---- TSatTree -----------------------------------------------------------------------------

TSatTree::TSatTree(TSatList& owner) : QTreeWidget(&owner), owner_(owner) {
  setObjectName("TreeView1");
  setHeaderHidden(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Entries are never edited in place: names and values change only through the panels on the
  // right.
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setDragEnabled(true);
  setAcceptDrops(true);
  setDropIndicatorShown(false);
  setDragDropMode(QAbstractItemView::DragDrop);
}

// The drag carries the owner's own mime data instead of the tree's default item data; with nothing
// draggable selected DragMime returns null and no drag starts.
void TSatTree::startDrag(Qt::DropActions) {
  QMimeData* mime = owner_.DragMime();
  if (!mime) return;
  auto* drag = new QDrag(this);
  drag->setMimeData(mime);
  drag->exec(Qt::CopyAction);
}

void TSatTree::dragEnterEvent(QDragEnterEvent* event) {
  // The owner decides whether a drop is possible, so the tree and the window body accept the same
  // drags.
  if (owner_.AcceptsDrop(event->mimeData())) event->acceptProposedAction();
  else event->ignore();
}

void TSatTree::dragMoveEvent(QDragMoveEvent* event) {
  if (owner_.AcceptsDrop(event->mimeData())) event->acceptProposedAction();
  else event->ignore();
}

void TSatTree::dropEvent(QDropEvent* event) {
  if (!owner_.AcceptsDrop(event->mimeData())) {
    event->ignore();
    return;
  }
  owner_.DropMime(event->mimeData());
  event->acceptProposedAction();
}

void TSatTree::keyPressEvent(QKeyEvent* event) {
  // Delete is handed to the owner and not passed on to the tree's default key handling.
  if (event->key() == Qt::Key_Delete) {
    owner_.DeleteFromTree();
    return;
  }
  QTreeWidget::keyPressEvent(event);
}

// ---- TSatList -----------------------------------------------------------------------------

void TSatList::SetDialogHooks(SaveDialog save, Question question, Notice notice) {
  SaveHook() = std::move(save);
  QuestionHook() = std::move(question);
  NoticeHook() = std::move(notice);
}

void TSatList::SetFolderDialogHook(FolderDialog folder) { FolderHook() = std::move(folder); }

// The window starts with an empty directory and no progress owner other than the given bar; the
// initial OnSelectionChanged puts the panels into their nothing-selected state.
TSatList::TSatList(TCommVX40& link, SettingsStore* settings, TMainWindow* frame, FrameState* state,
                   QProgressBar* progress, QWidget* parent)
    : QWidget(parent),
      link_(link),
      settings_(settings),
      frame_(frame),
      state_(state),
      progress_(progress),
      dispatcher_(this),
      handler_(dir_, *this, nullptr) {
  setObjectName("TSatList");
  setWindowTitle("SatList");
  setAcceptDrops(true);
  BuildControls();
  RebuildTree();
  OnSelectionChanged();
}

TSatList::~TSatList() {
  // Stop the read before the table it fills goes away.
  dispatcher_.Cancel();
  read_.reset();
}

void TSatList::BuildControls() {
  // Left side: the tree above the Add and Delete buttons. Right side: the satellite group, then
  // the transponder list and the transponder group, of which only one is visible at a time (the
  // group starts hidden).
  auto* split = new QSplitter(Qt::Horizontal, this);
  split->setHandleWidth(3);
  auto* left = new QWidget(split);
  auto* leftLayout = new QVBoxLayout(left);
  leftLayout->setContentsMargins(0, 0, 0, 0);
  tree_ = new TSatTree(*this);
  tree_->setAccessibleName(Tr(54));
  tree_->setContextMenuPolicy(Qt::CustomContextMenu);
  leftLayout->addWidget(tree_);
  auto* buttons = new QHBoxLayout;
  addButton_ = new QPushButton(QString::fromUtf8("Добавить"), left);
  addButton_->setObjectName("AddButton");
  addButton_->setAccessibleName(QString::fromUtf8("Добавить"));
  deleteButton_ = new QPushButton(QString::fromUtf8("Удалить"), left);
  deleteButton_->setObjectName("DeleteButton");
  deleteButton_->setAccessibleName(QString::fromUtf8("Удалить"));
  buttons->addWidget(addButton_);
  buttons->addWidget(deleteButton_);
  leftLayout->addLayout(buttons);

  auto* right = new QWidget(split);
  auto* rightLayout = new QVBoxLayout(right);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  satGroup_ = new QGroupBox(QString::fromUtf8("Параметры спутника"), right);
  satGroup_->setObjectName("SatGroup");
  auto* sg = new QGridLayout(satGroup_);
  auto* nameLabel = new QLabel(QString::fromUtf8("Имя спутника:"), satGroup_);
  nameLabel->setObjectName("NameLabel");
  nameEdit_ = new QLineEdit(satGroup_);
  nameEdit_->setObjectName("NameEdit");
  nameEdit_->setAccessibleName(nameLabel->text());
  nameLabel->setBuddy(nameEdit_);
  auto* posLabel = new QLabel(QString::fromUtf8("Орбитальная позиция:"), satGroup_);
  posLabel->setObjectName("PositionLabel");
  posEdit_ = new QLineEdit(satGroup_);
  posEdit_->setObjectName("PositionEdit");
  posEdit_->setAccessibleName(posLabel->text());
  posLabel->setBuddy(posEdit_);
  auto* bandLabel = new QLabel(QString::fromUtf8("Диапазон вещания:"), satGroup_);
  bandLabel->setObjectName("BandLabel");
  bandBox_ = new QComboBox(satGroup_);
  bandBox_->setObjectName("BandBox");
  // The band box index equals the record's band value, which ShowSatPanel relies on for bands
  // 0..2.
  for (const char* b : kBandNames) bandBox_->addItem(b);
  bandBox_->setAccessibleName(bandLabel->text());
  bandLabel->setBuddy(bandBox_);
  countLabel_ = new QLabel(satGroup_);
  countLabel_->setObjectName("CountLabel");
  dateLabel_ = new QLabel(satGroup_);
  dateLabel_->setObjectName("DateLabel");
  sg->addWidget(nameLabel, 0, 0);
  sg->addWidget(nameEdit_, 0, 1);
  sg->addWidget(posLabel, 1, 0);
  sg->addWidget(posEdit_, 1, 1);
  sg->addWidget(bandLabel, 2, 0);
  sg->addWidget(bandBox_, 2, 1);
  sg->addWidget(countLabel_, 3, 0, 1, 2);
  sg->addWidget(dateLabel_, 4, 0, 1, 2);
  rightLayout->addWidget(satGroup_);

  list_ = new QTreeWidget(right);
  list_->setObjectName("ListView1");
  list_->setRootIsDecorated(false);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setAccessibleName(Tr(479));  // "Транспондеры"
  list_->setColumnCount(5);
  rightLayout->addWidget(list_, 1);

  tpGroup_ = new QGroupBox(Tr(49), right);
  tpGroup_->setObjectName("TransponderGroup");
  auto* tg = new QGridLayout(tpGroup_);
  const char* labels[] = {"Частота, МГц", "Поляризация", "Модуляция:", "Симв. ск.,  Мсимв./с:", "Отн. кодовая скорость:"};
  const char* names[] = {"FreqLabel", "PolLabel", "ModLabel", "RateLabel", "FecLabel"};
  freqEdit_ = new QLineEdit(tpGroup_);
  freqEdit_->setObjectName("FreqEdit");
  polBox_ = new QComboBox(tpGroup_);
  polBox_->setObjectName("PolBox");
  modBox_ = new QComboBox(tpGroup_);
  modBox_->setObjectName("ModBox");
  rateEdit_ = new QLineEdit(tpGroup_);
  rateEdit_->setObjectName("RateEdit");
  fecBox_ = new QComboBox(tpGroup_);
  fecBox_->setObjectName("FecBox");
  QWidget* fields[] = {freqEdit_, polBox_, modBox_, rateEdit_, fecBox_};
  // Each label is the buddy of its field and lends its text as the field's accessible name.
  for (int i = 0; i < 5; ++i) {
    auto* l = new QLabel(QString::fromUtf8(labels[i]), tpGroup_);
    l->setObjectName(names[i]);
    l->setBuddy(fields[i]);
    fields[i]->setAccessibleName(l->text());
    tg->addWidget(l, i, 0);
    tg->addWidget(fields[i], i, 1);
  }
  // The polarisation names of the chosen language ("POLValues" has the frame's fifth entry).
  QStringList polNames;
  for (const char* p : kPolarisationNames) polNames << QString::fromUtf8(p);
  // At most the first four names are taken, matching polarisation values 0..3 that
  // ShowTransponderPanel selects.
  polBox_->addItems(ArrayOr("POLValues", polNames).mid(0, 4));
  for (const char* m : kStandardModulationNames) modBox_->addItem(m);
  rightLayout->addWidget(tpGroup_);
  tpGroup_->hide();
  split->setStretchFactor(0, 1);
  split->setStretchFactor(1, 2);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(3, 3, 3, 3);
  layout->addWidget(split);

  bindMenu_ = new QMenu(this);
  bindMenu_->setObjectName("BindMenu");
  bindLnb1_ = bindMenu_->addAction(QString::fromUtf8("Привязать к LNB1"));
  bindLnb1_->setObjectName("BindLnb1");
  bindLnb2_ = bindMenu_->addAction(QString::fromUtf8("Привязать к LNB2"));
  bindLnb2_->setObjectName("BindLnb2");

  connect(tree_, &QTreeWidget::itemSelectionChanged, this, &TSatList::OnSelectionChanged);
  // Delete acts where the user picked last: a click on the button moves the focus away
  // from both, so the focus cannot tell.
  connect(tree_, &QTreeWidget::itemPressed, this, [this] { lastPick_ = Pick::kTree; });
  connect(list_, &QTreeWidget::itemPressed, this, [this] { lastPick_ = Pick::kList; });
  // A selection that reaches the list without a press (e.g. by keyboard) also makes the list the
  // target of Delete.
  connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] {
    if (!list_->selectedItems().isEmpty()) lastPick_ = Pick::kList;
  });
  connect(tree_, &QWidget::customContextMenuRequested, this, &TSatList::ContextMenu);
  connect(addButton_, &QPushButton::clicked, this, &TSatList::AddEntry);
  connect(deleteButton_, &QPushButton::clicked, this, &TSatList::DeleteEntry);
  connect(bindLnb1_, &QAction::triggered, this, [this] { BindToLnb(0); });
  connect(bindLnb2_, &QAction::triggered, this, [this] { BindToLnb(1); });
  connect(nameEdit_, &QLineEdit::returnPressed, this, &TSatList::CommitSatPanel);
  connect(posEdit_, &QLineEdit::returnPressed, this, &TSatList::CommitSatPanel);
  // activated is emitted only for a user's choice, so the setCurrentIndex calls made while filling
  // the panels do not commit anything.
  connect(bandBox_, &QComboBox::activated, this, &TSatList::CommitSatPanel);
  connect(freqEdit_, &QLineEdit::returnPressed, this, &TSatList::CommitTransponderPanel);
  connect(rateEdit_, &QLineEdit::returnPressed, this, &TSatList::CommitTransponderPanel);
  connect(polBox_, &QComboBox::activated, this, &TSatList::CommitTransponderPanel);
  connect(fecBox_, &QComboBox::activated, this, &TSatList::CommitTransponderPanel);
  connect(modBox_, &QComboBox::activated, this, &TSatList::CommitTransponderPanel);
  // While the name is typed the tree caption follows it.
  connect(nameEdit_, &QLineEdit::textEdited, this, [this](const QString& text) {
    // The edited name goes into a copy of the record; dir_ changes only when the panel is
    // committed.
    if (QTreeWidgetItem* item = SatItem(curSat_)) {
      SatRecord shown = dir_.Sat(curSat_);
      shown.SetName(TypedSatName(text.toStdString()));
      item->setText(0, Q(SatCaption(shown)));
    }
  });
  // Reset to false by each ShowTransponderPanel, so it records a frequency typed since the panel
  // was last filled.
  connect(freqEdit_, &QLineEdit::textEdited, this, [this] { freqTyped_ = true; });
  // These editors commit on losing the focus through eventFilter; the combo boxes other than the
  // band box commit only through activated.
  for (QWidget* w : std::initializer_list<QWidget*>{nameEdit_, posEdit_, bandBox_, freqEdit_, rateEdit_})
    w->installEventFilter(this);
  // The columns follow the list's own width: the layout sizes the list after the window.
  list_->installEventFilter(this);
}

bool TSatList::eventFilter(QObject* watched, QEvent* event) {
  // Each resize of the list lays its columns out again for the new width.
  if (watched == list_ && event->type() == QEvent::Resize) LayOutTransponderColumns();
  // Delete inside the list is consumed here and aimed at the list rows, whatever lastPick_ held
  // before.
  if (watched == list_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
    lastPick_ = Pick::kList;
    DeleteEntry();
    return true;
  }
  // A focus change during programmatic filling commits nothing, so a panel being filled cannot
  // write back half-updated values.
  if (event->type() == QEvent::FocusOut && !filling_) {
    if (watched == nameEdit_ || watched == posEdit_ || watched == bandBox_) CommitSatPanel();
    else if (watched == freqEdit_ || watched == rateEdit_) CommitTransponderPanel();
  }
  return QWidget::eventFilter(watched, event);
}

QString TSatList::FilePath() const {
  // The file name kept for the current satellite; empty with no satellite selected or an index
  // outside names_.
  if (curSat_ >= 0 && curSat_ < static_cast<int>(names_.size())) return Q(names_[static_cast<size_t>(curSat_)]);
  return {};
}

// True only while a read job exists and has not finished.
bool TSatList::Reading() const { return read_ && !read_->Finished(); }

bool TSatList::TakeNotifyPending() {
  // Reads and clears the flag DirectoryChanged sets, so each change is reported to one taker once.
  const bool pending = notifyPending_;
  notifyPending_ = false;
  return pending;
}

int TSatList::LnbMark(int index) const {
  // An index outside the marks counts as unbound (0).
  return index >= 0 && index < static_cast<int>(lnbMarks_.size()) ? lnbMarks_[static_cast<size_t>(index)] : 0;
}

QTreeWidgetItem* TSatList::RootItem() const { return tree_->topLevelItem(0); }

QTreeWidgetItem* TSatList::SatItem(int index) const {
  QTreeWidgetItem* root = RootItem();
  // Null for a negative index or one beyond the root's children, so callers can test the result.
  return root && index >= 0 && index < root->childCount() ? root->child(index) : nullptr;
}

void TSatList::SetDeviceStatus(int state) {
  // Without a frame state the status is dropped.
  if (state_) state_->deviceStatus.store(state);
}

void TSatList::ShowNotice(const QString& caption, const QString& text, bool error) {
  // A set notice hook receives warnings and errors alike; otherwise `error` chooses a critical box
  // over a warning.
  if (NoticeHook()) {
    NoticeHook()(caption, text);
    return;
  }
  if (error) QMessageBox::critical(this, caption, text);
  else QMessageBox::warning(this, caption, text);
}

bool TSatList::RefuseWhileBusy() {
  // True, after telling the user, while a read runs or a store is in progress; every editing
  // command returns at once on true.
  if (!Reading() && !storing_) return false;
  ShowNotice(Tr(44), Tr(363), false);
  return true;
}

// ---- Tree ---------------------------------------------------------------------------------

QTreeWidgetItem* TSatList::MakeTransponderItem(int trIndex) {
  const TransponderRecord& tp = dir_.Transponder(trIndex);
  auto* item = new QTreeWidgetItem;
  item->setText(0, Q(TransponderCaption(tp)));
  // Modulation 0 gets the DVB-S icon, any other value the DVB-S2 one.
  item->setIcon(0, Icon(tp.Modulation() == 0 ? 4 : 5));
  item->setData(0, kKindRole, kTransponderItem);
  return item;
}

QTreeWidgetItem* TSatList::MakeSatItem(int index) {
  auto* item = new QTreeWidgetItem;
  item->setText(0, Q(SatCaption(dir_.Sat(index))));
  item->setData(0, kKindRole, kSatItem);
  // Children follow the order of TransponderIndicesOf, so a child's position is the ordinal that
  // maps back to a table index everywhere else.
  for (int tr : dir_.TransponderIndicesOf(index)) item->addChild(MakeTransponderItem(tr));
  return item;
}

void TSatList::SetSatIcon(int index) {
  if (QTreeWidgetItem* item = SatItem(index)) item->setIcon(0, Icon(1 + LnbMark(index)));
}

void TSatList::RebuildTree() {
  // Signals are blocked so clearing the tree does not run OnSelectionChanged on items that are
  // about to disappear.
  const QSignalBlocker block(tree_);
  tree_->clear();
  auto* root = new QTreeWidgetItem(tree_);
  root->setText(0, Tr(54));
  root->setIcon(0, Icon(0));
  root->setData(0, kKindRole, kRootItem);
  // Existing marks are kept and new satellites start unbound.
  lnbMarks_.resize(static_cast<size_t>(dir_.SatCount()), 0);
  for (int i = 0; i < dir_.SatCount(); ++i) {
    root->addChild(MakeSatItem(i));
    SetSatIcon(i);
  }
  root->setExpanded(true);
}

void TSatList::Select(int sat, int ordinal) {
  // A negative satellite selects the root; a non-negative ordinal selects that transponder child;
  // an index out of range leaves the selection untouched.
  QTreeWidgetItem* item = sat < 0 ? RootItem() : SatItem(sat);
  if (item && ordinal >= 0) item = ordinal < item->childCount() ? item->child(ordinal) : nullptr;
  if (!item) return;
  {
    const QSignalBlocker block(tree_);
    // Clearing happens with signals blocked, so OnSelectionChanged runs for the new selection and
    // not for an empty one first.
    tree_->clearSelection();
  }
  tree_->setCurrentItem(item);
  item->setSelected(true);
  tree_->scrollToItem(item);
}

// ---- Selection and panels -----------------------------------------------------------------

void TSatList::OnSelectionChanged() {
  lastPick_ = Pick::kTree;
  // Typed changes are applied to the entry that was shown before the new one replaces it; curSat_
  // and curTr_ still name that entry here.
  if (curSat_ >= 0 && !Reading()) ApplyIfChanged(curTr_ >= 0);
  const int oldSat = curSat_;
  curSat_ = -1;
  curTr_ = -1;
  QTreeWidgetItem* item = tree_->currentItem();
  // A current item that is not selected counts as no selection.
  if (item && !item->isSelected()) item = nullptr;
  if (!item) {
    ShowSatPanel();
    ShowTransponderPanel();
    satGroup_->setEnabled(false);
    tpGroup_->hide();
    list_->show();
    FillTransponderList();
    return;
  }
  const int kind = item->data(0, kKindRole).toInt();
  if (kind == kRootItem || kind == kSatItem) {
    // The root keeps the previous satellite in the panel while that index still exists; e.g.
    // oldSat 3 with 5 satellites stays 3, while oldSat 5 after the count dropped to 5 becomes -1.
    curSat_ = kind == kRootItem ? (oldSat < dir_.SatCount() ? oldSat : -1) : RootItem()->indexOfChild(item);
    tpGroup_->hide();
    list_->show();
  } else {
    QTreeWidgetItem* satItem = item->parent();
    curSat_ = RootItem()->indexOfChild(satItem);
    curTrOrdinal_ = satItem->indexOfChild(item);
    const std::vector<int> trs = dir_.TransponderIndicesOf(curSat_);
    // The ordinal maps to a table index through TransponderIndicesOf; e.g. ordinal 2 of a
    // satellite with indices {4, 7, 9} gives curTr_ 9, and an ordinal beyond them gives -1.
    curTr_ = curTrOrdinal_ < static_cast<int>(trs.size()) ? trs[static_cast<size_t>(curTrOrdinal_)] : -1;
    list_->hide();
    tpGroup_->show();
    ShowTransponderPanel();
  }
  satGroup_->setEnabled(curSat_ >= 0);
  ShowSatPanel();
  FillTransponderList();
}

void TSatList::UpdateCaption() {
  if (curSat_ < 0 || curSat_ >= dir_.SatCount()) return;
  const SatRecord& sat = dir_.Sat(curSat_);
  QString caption;
  // A satellite held in a meter slot is titled by that slot's page file name, a file satellite by
  // its file path.
  if (sat.slot != kNoSatSlot) {
    caption = Q(SatPageFileName(sat.slot));
  } else {
    caption = Q(names_[static_cast<size_t>(curSat_)]);
  }
  QString tail;
  if (Modified(curSat_)) tail += " *";
  // A window that was the meter's and is no longer says so.
  if (fromMeter_ && !deviceMode_) tail += " " + Tr(504);
  SetUniqueTitle(caption, tail);
}

void TSatList::SetUniqueTitle(const QString& title, const QString& tail) {
  QStringList others;
  if (frame_)
    for (QWidget* w : frame_->Documents())
      if (w != this) others << w->windowTitle();
  QString unique = title + tail;
  // Numbers are tried from 2 until no other document has the title; e.g. with "X" and "X (2)"
  // taken the title becomes "X (3)", with the tail after the number.
  for (int n = 2; others.contains(unique); ++n) unique = QStringLiteral("%1 (%2)%3").arg(title).arg(n).arg(tail);
  setWindowTitle(unique);
}

void TSatList::ShowSatPanel() {
  // filling_ stays true until the panel is filled, and both exits reset it, so the focus-out and
  // commit handlers ignore these programmatic changes.
  filling_ = true;
  if (curSat_ < 0 || curSat_ >= dir_.SatCount()) {
    nameEdit_->clear();
    posEdit_->clear();
    bandBox_->setCurrentIndex(-1);
    countLabel_->clear();
    dateLabel_->clear();
    filling_ = false;
    return;
  }
  const SatRecord& sat = dir_.Sat(curSat_);
  nameEdit_->setText(Q(sat.Name()));
  posEdit_->setText(Q(PositionText(sat)));
  // A band above 2 selects nothing in the box.
  bandBox_->setCurrentIndex(sat.band <= 2 ? sat.band : -1);
  countLabel_->setText(Q(Text(51) + " " + std::to_string(dir_.TransponderCountOf(curSat_))));
  if (DatePresent(sat.updateDate)) {
    char buf[128];
    // The update date is shown as DD-MM-YYYY after its caption text.
    std::snprintf(buf, sizeof buf, "%s %02i-%02i-%04i", Text(52).c_str(), DateDay(sat.updateDate),
                  DateMonth(sat.updateDate), DateYear(sat.updateDate));
    dateLabel_->setText(Q(buf));
  } else {
    dateLabel_->clear();
  }
  UpdateCaption();
  filling_ = false;
}

void TSatList::FillCodeRateList(int modulation, int code) {
  // The rate list depends on the modulation, so it is rebuilt for every transponder shown.
  fecBox_->clear();
  for (const std::string& r : CodeRateChoices(modulation)) fecBox_->addItem(Q(r));
  // A code with no rate behind it (31, or any modulation 5..7) selects nothing.
  fecBox_->setCurrentIndex(code < fecBox_->count() ? code : -1);
}

void TSatList::ShowTransponderPanel() {
  filling_ = true;
  freqTyped_ = false;
  if (curTr_ < 0) {
    freqEdit_->clear();
    rateEdit_->clear();
    polBox_->setCurrentIndex(-1);
    modBox_->setCurrentIndex(-1);
    fecBox_->clear();
    filling_ = false;
    return;
  }
  const TransponderRecord& tp = dir_.Transponder(curTr_);
  // The title carries the ordinal counted from 1.
  tpGroup_->setTitle(Q(Text(49) + " " + Text(50) + std::to_string(curTrOrdinal_ + 1)));
  freqEdit_->setText(QString::number(tp.freqMHz));
  polBox_->setCurrentIndex(tp.polarisation <= 3 ? tp.polarisation : -1);
  char buf[32];
  // The symbol rate is shown scaled by 0.001 with three decimals; e.g. 27500 becomes "27.500".
  std::snprintf(buf, sizeof buf, "%2.3f", tp.symbolRate * 0.001);
  rateEdit_->setText(buf);
  modBox_->setCurrentIndex(tp.Modulation() <= 4 ? tp.Modulation() : -1);
  FillCodeRateList(tp.Modulation(), tp.CodeRateCode());
  // The tree entry follows the record at once, so a changed frequency or modulation shows there
  // with its icon.
  if (QTreeWidgetItem* sat = SatItem(curSat_))
    if (QTreeWidgetItem* item = sat->child(curTrOrdinal_)) {
      item->setText(0, Q(TransponderCaption(tp)));
      item->setIcon(0, Icon(tp.Modulation() == 0 ? 4 : 5));
    }
  UpdateCaption();
  filling_ = false;
}

void TSatList::FillTransponderList() {
  list_->clear();
  // Headers come from the catalogue's "SATParams" array, with the built-in captions as the
  // fallback.
  list_->setHeaderLabels(ArrayOr("SATParams", {Q(Text(50)), QString::fromUtf8("Частота, МГц"), QString::fromUtf8("Поляризация"),
                                               QString::fromUtf8("Симв. ск.,  Мсимв./с"),
                                               QString::fromUtf8("Отн. код. ск., модуляция")}));
  if (curSat_ < 0) return;
  // Rows are numbered from 1 in the satellite's transponder order, matching the tree's ordinals.
  int ordinal = 1;
  for (const TransponderRecord& tp : dir_.TranspondersOf(curSat_)) {
    QStringList cells;
    for (const std::string& c : TransponderRow(ordinal++, tp)) cells << Q(c);
    new QTreeWidgetItem(list_, cells);
  }
}

void TSatList::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayOutTransponderColumns();
}

void TSatList::LayOutTransponderColumns() {
  // Widths are computed from the list width less room for a scroll bar, and no column is narrower
  // than 20 px.
  const int arrow = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  const std::vector<int> widths = TransponderColumnWidths(list_->width(), arrow);
  for (int i = 0; i < 5; ++i) list_->setColumnWidth(i, std::max(widths[static_cast<size_t>(i)], 20));
}

SatPanelText TSatList::SatPanel() const {
  // The panels' raw text; a combo box with nothing chosen gives index -1.
  return {nameEdit_->text().toStdString(), posEdit_->text().toStdString(), bandBox_->currentIndex()};
}

TransponderPanelText TSatList::TransponderPanel() const {
  return {freqEdit_->text().toStdString(), rateEdit_->text().toStdString(), polBox_->currentIndex(),
          modBox_->currentIndex(), fecBox_->currentIndex()};
}

// ---- Editing ------------------------------------------------------------------------------

bool TSatList::ApplyIfChanged(bool transponder) {
  // Returns false only when a value was refused; with no satellite or while filling there is
  // nothing to apply.
  if (curSat_ < 0 || curSat_ >= dir_.SatCount() || filling_) return true;
  SatRecord& sat = dir_.Sat(curSat_);
  const PanelCompare satCmp = CompareSatPanel(sat, SatPanel());
  PanelCompare tpCmp;
  const bool withTp = transponder && curTr_ >= 0 && curTr_ < dir_.TransponderCount();
  if (withTp) tpCmp = CompareTransponderPanel(dir_.Transponder(curTr_), TransponderPanel());
  // Both panels are compared before anything is written, so a refused transponder value also keeps
  // a valid satellite change out.
  if (satCmp.refusal || tpCmp.refusal) {
    // A refused value is never wrapped into the record: the panels show the record again.
    ShowNotice(Tr(44), Q((satCmp.refusal ? satCmp.refusal : tpCmp.refusal)->text), false);
    ShowSatPanel();
    if (withTp) ShowTransponderPanel();
    return false;
  }
  if (!satCmp.changed && !tpCmp.changed) return true;
  // Changes typed while a read runs are dropped without complaint, since the read is refilling the
  // directory.
  if (Reading()) return true;
  ApplySatPanel(sat, SatPanel());
  if (withTp) ApplyTransponderPanel(dir_.Transponder(curTr_), TransponderPanel());
  // The satellite's date is stamped whenever it or one of its transponders changes.
  StampToday(sat);
  if (QTreeWidgetItem* item = SatItem(curSat_)) item->setText(0, Q(SatCaption(sat)));
  MarkChanged(curSat_);
  return true;
}

void TSatList::MarkChanged(int index) {
  if (index < 0 || index >= dir_.SatCount()) return;
  // In device mode the satellite goes to the meter right away; the store runs before this returns.
  if (deviceMode_) {
    handler_.NoteChanged(index);
    RunStore();
  } else {
    // Once device mode has ended a change lives only here until it is saved.
    modified_[static_cast<size_t>(index)] = true;
  }
  if (index == curSat_) UpdateCaption();
}

void TSatList::CommitSatPanel() {
  if (filling_ || curSat_ < 0) return;
  // On success the panel is filled again from the record, showing the values as stored; after a
  // refusal ApplyIfChanged has already refilled it.
  if (ApplyIfChanged(false)) ShowSatPanel();
}

void TSatList::CommitTransponderPanel() {
  if (filling_ || curSat_ < 0) return;
  if (ApplyIfChanged(true)) {
    // The satellite panel is refilled too, since a transponder change stamps the satellite's date
    // and may change its caption.
    ShowTransponderPanel();
    ShowSatPanel();
  }
}

void TSatList::AddEntry() {
  // The root item adds a satellite; a satellite or transponder item adds an empty transponder to
  // the current satellite.
  if (RefuseWhileBusy()) return;
  QTreeWidgetItem* item = tree_->currentItem();
  if (!item) return;
  const int kind = item->data(0, kKindRole).toInt();
  if (kind == kRootItem) {
    if (dir_.SatellitesFull()) return;
    SatRecord sat;
    // newCount_ advances with each satellite created, so each new one gets its own name.
    sat.SetName(NewSatelliteName(newCount_));
    ++newCount_;
    sat.band = 2;
    sat.posCode = 0;
    StampToday(sat);
    // In device mode the satellite takes the lowest free meter slot; a file list uses no slot.
    sat.slot = deviceMode_ ? LowestFreeSlot(dir_) : kNoSatSlot;
    const int index = dir_.AddSatellite(sat);
    names_.push_back(sat.Name());
    // A new satellite of a file list is unsaved at once; in device mode it is stored below
    // instead.
    modified_.push_back(!deviceMode_);
    lnbMarks_.push_back(0);
    RootItem()->addChild(MakeSatItem(index));
    SetSatIcon(index);
    Select(index);
  } else {
    if (curSat_ < 0 || dir_.TranspondersFull()) return;
    const int sat = curSat_;
    // The meter holds so many per satellite, and a list file is cut there when read.
    if (dir_.TransponderCountOf(sat) >= MaxTranspondersPerSatellite(link_.DeviceVariant())) {
      ShowNotice(Tr(44), Q(TransponderLimitText(link_.DeviceVariant())), false);
      return;
    }
    if (!dir_.AddTransponder(sat, TransponderRecord{})) return;
    if (!deviceMode_) modified_[static_cast<size_t>(sat)] = true;
    // The tree item is built from the table's last record, the one AddTransponder has just added.
    SatItem(sat)->addChild(MakeTransponderItem(dir_.TransponderCount() - 1));
    Select(sat, dir_.TransponderCountOf(sat) - 1);
  }
  // In device mode a satellite with a slot is noted and stored whole after either kind of
  // addition; with no free slot it stays only in the window.
  if (curSat_ >= 0 && deviceMode_ && dir_.Sat(curSat_).slot != kNoSatSlot) {
    handler_.NoteChanged(curSat_);
    RunStore();
  }
  ShowSatPanel();
}

// Collects what goes, asks once when meter records are involved, then removes satellites and
// transponders while keeping the tree, the selection and the parallel vectors in step with dir_.
// Satellites go before transponders, each group from the highest index down.
void TSatList::DeleteEntry() {
  if (RefuseWhileBusy()) return;
  // What goes: the rows of the transponder list when the user picked there last, else the
  // selected tree entries (a transponder under a selected satellite goes with it).
  std::vector<int> sats;
  std::vector<std::pair<int, int>> tps;  // satellite, ordinal
  // The list counts only while it is visible, the user picked there last and a valid satellite is
  // shown.
  if (lastPick_ == Pick::kList && !list_->isHidden() && curSat_ >= 0 && curSat_ < dir_.SatCount()) {
    for (QTreeWidgetItem* row : list_->selectedItems()) tps.emplace_back(curSat_, list_->indexOfTopLevelItem(row));
  }
  const bool fromList = !tps.empty();
  if (!fromList) {
    QTreeWidgetItem* root = RootItem();
    for (QTreeWidgetItem* item : tree_->selectedItems()) {
      const int kind = item->data(0, kKindRole).toInt();
      if (kind == kSatItem) sats.push_back(root->indexOfChild(item));
      else if (kind == kTransponderItem)
        tps.emplace_back(root->indexOfChild(item->parent()), item->parent()->indexOfChild(item));
    }
    // The satellite list is sorted and free of duplicates so binary_search can drop the
    // transponders of satellites that go anyway.
    std::sort(sats.begin(), sats.end());
    sats.erase(std::unique(sats.begin(), sats.end()), sats.end());
    std::erase_if(sats, [this](int s) { return s < 0 || s >= dir_.SatCount(); });
    std::erase_if(tps, [&](const std::pair<int, int>& t) {
      return t.first < 0 || t.first >= dir_.SatCount() || std::binary_search(sats.begin(), sats.end(), t.first);
    });
  }
  // Ordinals no longer inside their satellite's transponders are dropped.
  std::erase_if(tps, [this](const std::pair<int, int>& t) {
    return t.second < 0 || t.second >= dir_.TransponderCountOf(t.first);
  });
  // Sorted and deduplicated, so the same transponder selected twice is named and removed once.
  std::sort(tps.begin(), tps.end());
  tps.erase(std::unique(tps.begin(), tps.end()), tps.end());
  if (sats.empty() && tps.empty()) return;

  // Erasing from the meter is asked once, naming everything that goes; "No" is the default.
  // A file list changes nothing on disk until it is saved, so it is not asked.
  bool onMeter = false;
  QStringList items;
  for (int s : sats) {
    items << SatItemName(dir_.Sat(s));
    onMeter = onMeter || dir_.Sat(s).slot != kNoSatSlot;
  }
  for (const auto& [s, ordinal] : tps) {
    const int tr = dir_.TransponderIndicesOf(s)[static_cast<size_t>(ordinal)];
    items << TransponderItemName(dir_.Sat(s), dir_.Transponder(tr));
    onMeter = onMeter || dir_.Sat(s).slot != kNoSatSlot;
  }
  // Only a meter window asks, and only when something named has a slot; the answer "No" ends the
  // command with nothing removed.
  if (deviceMode_ && onMeter && !AskToErase(this, EraseTarget::kMeter, items)) return;

  // The panels still show what may go: they must not be applied to another entry.
  const int shownSat = curSat_;
  // With no current entry, the selection changes caused by the removal cannot apply the panels to
  // whatever entry ends up shown.
  curSat_ = -1;
  curTr_ = -1;

  // Satellites first, from the last: each leaves the meter before it leaves the window.
  std::vector<int> removed;
  QStringList refused;
  bool busy = false;
  // Going from the highest index keeps the lower indices still to be removed valid.
  for (auto it = sats.rbegin(); it != sats.rend(); ++it) {
    const int index = *it;
    const SatRecord sat = dir_.Sat(index);
    if (deviceMode_ && sat.slot != kNoSatSlot) {
      bool meterRefused = false;
      const LinkTry r = RunLinkOperationOrRefuse(
          link_, [&] { return DeleteSatRecord(link_, static_cast<int>(sat.slot), &meterRefused); });
      // A busy link stops the satellite loop and, below, cancels all transponder removals, leaving
      // those entries in place.
      if (r == LinkTry::kBusy) {
        // Another operation holds the link (the user was told): the rest stays.
        busy = true;
        break;
      }
      // A satellite the meter refused to delete stays in the window and is named in the notice at
      // the end.
      if (r == LinkTry::kFailed && meterRefused) {
        // The meter still holds it: so does the window.
        refused << Q(SatCaption(sat));
        continue;
      }
      // On any other failure the error is shown and device mode ends, and the satellite is still
      // removed from the window.
      if (r == LinkTry::kFailed) {
        ShowNotice(Tr(25), Tr(24), true);
        LeaveDeviceMode();
      }
    }
    dir_.RemoveSatellite(index);
    names_.erase(names_.begin() + index);
    modified_.erase(modified_.begin() + index);
    lnbMarks_.erase(lnbMarks_.begin() + index);
    removed.push_back(index);
  }
  if (busy) tps.clear();
  // When nothing was removed the satellite shown before comes back and the refusals are reported.
  if (removed.empty() && tps.empty() && shownSat >= 0 && shownSat < dir_.SatCount()) {
    curSat_ = shownSat;
    curTr_ = -1;
    OnSelectionChanged();
    if (!refused.isEmpty()) ShowNotice(Tr(44), Tr(502) + "\n" + refused.join('\n'), false);
    return;
  }
  // Maps an index from before the removals to after them; e.g. with {1, 3} removed, satellite 4
  // becomes 2.
  const auto shifted = [&removed](int s) {
    return s - static_cast<int>(std::count_if(removed.begin(), removed.end(), [s](int r) { return r < s; }));
  };

  // Then the transponders, from the last in the table; each satellite that lost one is
  // written (or marked modified) once.
  std::vector<int> trIndices;
  std::vector<int> changedSats;
  std::vector<std::pair<int, int>> treeEntries;  // satellite (shifted), ordinal
  for (const auto& [s, ordinal] : tps) {
    const int now = shifted(s);
    // Ordinals are turned into table indices on the shifted satellite before any transponder is
    // removed.
    trIndices.push_back(dir_.TransponderIndicesOf(now)[static_cast<size_t>(ordinal)]);
    treeEntries.emplace_back(now, ordinal);
    if (std::find(changedSats.begin(), changedSats.end(), now) == changedSats.end()) changedSats.push_back(now);
  }
  // Removing from the highest table index keeps every index still queued valid.
  std::sort(trIndices.rbegin(), trIndices.rend());
  for (int tr : trIndices) dir_.RemoveTransponder(tr);

  // Removed satellites shift every index after them, so the tree is rebuilt; otherwise only the
  // removed children are taken out.
  if (!removed.empty()) {
    RebuildTree();
  } else {
    // Children go from the highest (satellite, ordinal) down, so each remaining ordinal still
    // points at its item.
    std::sort(treeEntries.rbegin(), treeEntries.rend());
    for (const auto& [s, ordinal] : treeEntries)
      if (QTreeWidgetItem* item = SatItem(s)) delete item->takeChild(ordinal);
  }

  // The selection afterwards: the next satellite after a removed one, else the satellite
  // that lost transponders (with the list row on the same number, or the last row).
  if (!removed.empty() && changedSats.empty()) {
    // The entry now at the lowest removed index gets the selection, or the last satellite, or the
    // root when none remains; e.g. removing satellite 2 of 5 selects the new satellite 2.
    const int first = *std::min_element(removed.begin(), removed.end());
    Select(dir_.SatCount() == 0 ? -1 : std::min(first, dir_.SatCount() - 1));
  } else if (!changedSats.empty()) {
    // Rows removed from the list keep the satellite that was shown; tree deletions select the
    // first satellite that lost a transponder.
    const int sat = fromList ? shifted(shownSat) : changedSats.front();
    Select(sat);
    if (fromList) {
      FillTransponderList();
      const int rows = list_->topLevelItemCount();
      if (rows > 0) {
        // The row with the first removed ordinal is selected, or the last row when the list got
        // shorter.
        QTreeWidgetItem* row = list_->topLevelItem(std::min(tps.front().second, rows - 1));
        list_->setCurrentItem(row);
        row->setSelected(true);
      }
    }
  }
  // Each satellite that lost transponders is noted for the meter or marked unsaved once.
  for (int s : changedSats) {
    if (deviceMode_) handler_.NoteChanged(s);
    else modified_[static_cast<size_t>(s)] = true;
  }
  // A single store writes every noted satellite.
  if (deviceMode_) RunStore();
  if (!refused.isEmpty()) ShowNotice(Tr(44), Tr(502) + "\n" + refused.join('\n'), false);
  UpdateCaption();
  ShowSatPanel();
  DirectoryChanged();
}

void TSatList::DirectoryChanged() {
  // The flag waits for TakeNotifyPending; the frame's panels are refreshed now.
  notifyPending_ = true;
  if (frame_) frame_->UpdateFramePanels();
}

// ---- Meter transfer ------------------------------------------------------------------------

bool TSatList::StartDirectoryRead() {
  // A read waits for this thread at every satellite: it may start only when nothing else
  // holds the link for a batch.
  if (!link_.OperationIdle()) {
    // Nothing is cleared when the link is busy, so the window keeps its contents.
    RefuseBusyOperation(link_);
    return false;
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The window's contents and the parallel vectors are emptied together before the read refills
  // them.
  dir_.Clear();
  names_.clear();
  modified_.clear();
  lnbMarks_.clear();
  curSat_ = curTr_ = -1;
  RebuildTree();
  SetDeviceStatus(3);
  handler_.BeginRead();
  if (progress_) handler_.SetProgressRange(progress_->minimum(), progress_->maximum());
  dispatcher_.Reset();
  // Each progress report of the job goes to handler_.
  read_ = std::make_unique<TReadSatList>(link_, dispatcher_, [this](TReadSatList& job) { handler_.OnReadProgress(job); });
  read_->Start();
  ResetProgress();
  ShowSatPanel();
  SetDeviceStatus(5);
  // The window counts as the meter's from here on, even once device mode ends later.
  deviceMode_ = true;
  fromMeter_ = true;
  QApplication::restoreOverrideCursor();
  return true;
}

void TSatList::SetHint(const std::string& text) { setToolTip(Q(text)); }

void TSatList::SetProgress(int position) {
  if (!progress_) return;
  // The bar is made visible at the first progress step.
  progress_->setVisible(true);
  progress_->setValue(position);
}

void TSatList::ResetProgress() {
  if (progress_) progress_->setValue(progress_->minimum());
}

void TSatList::AddSatellite(int index, const std::string& caption, const std::string& fileName) {
  // The parallel vectors grow to the reported index; a satellite from the meter starts saved and
  // unbound.
  names_.resize(static_cast<size_t>(index) + 1);
  names_[static_cast<size_t>(index)] = fileName;
  modified_.resize(static_cast<size_t>(index) + 1, false);
  lnbMarks_.resize(static_cast<size_t>(index) + 1, 0);
  auto* item = new QTreeWidgetItem;
  item->setText(0, Q(caption));
  item->setData(0, kKindRole, kSatItem);
  item->setIcon(0, Icon(1));
  RootItem()->addChild(item);
  // The root is expanded as soon as its first satellite arrives.
  if (index == 0) RootItem()->setExpanded(true);
}

void TSatList::AddTransponder(int satIndex, int transponderIndex, const std::string&) {
  if (QTreeWidgetItem* sat = SatItem(satIndex)) sat->addChild(MakeTransponderItem(transponderIndex));
}

void TSatList::ReadOver(bool succeeded, const std::optional<Presets>&) {
  if (!succeeded) {
    // The window never saw the slots after the failure: it must not allocate any.
    LeaveDeviceMode();
    // Device mode is left before the status changes.
    SetDeviceStatus(4);
    return;
  }
  // The job has let the link go before this last call; other workers may still hold it
  // for a moment, never this thread for long.
  std::optional<Presets> presets;
  MeasParams params;
  bool paramsRead = false;
  // Presets and decoder parameters are read in one link operation with a bounded wait; if either
  // read fails, presets stay empty or paramsRead stays false, and the window goes on without them.
  TryLinkOperation(link_, [&] {
    Presets p;
    if (ReadPresets(link_, p)) presets = p;
    paramsRead = ReadDecoderParams(link_, params);
    return true;
  }, kInterfaceLinkWait);
  // The frame state gets its copy of the presets only when both exist.
  if (presets && state_) std::copy(presets->bytes.begin(), presets->bytes.end(), state_->presets.begin());
  lnbMarks_ = LnbMarksAfterRead(dir_, presets);
  for (int i = 0; i < dir_.SatCount(); ++i) SetSatIcon(i);
  std::vector<uint8_t> raw;
  if (paramsRead) {
    const auto bytes = params.ToBytes();
    raw.assign(bytes.begin(), bytes.end());
  }
  RootItem()->setExpanded(true);
  // Which satellite to select after a read depends on the presets and the active LNB from the
  // decoder parameters (given no bytes when they were not read); a negative pick leaves the
  // selection alone.
  const int pick = SatelliteToSelectAfterRead(dir_, presets, ActiveLnbFromDecoderParams(raw));
  if (pick >= 0) Select(pick);
}

void TSatList::RunStore() {
  // Nothing noted, or a store already running, returns at once; this check keeps a commit made
  // while events are served from starting a second store.
  if (handler_.StoreList().empty() || storing_) return;
  handler_.BeginStore();
  storing_ = true;
  if (progress_) {
    handler_.SetProgressRange(progress_->minimum(), progress_->maximum());
    progress_->setVisible(true);
  }
  // The store writes a snapshot, so nothing the interface thread serves meanwhile can
  // change the records under it.
  const SatDirectory snapshot = dir_;
  // The job gets the list of satellites noted by handler_ and the snapshot taken above.
  TStoreSatList job(link_, snapshot, handler_.StoreList());
  job.Start();
  // The editing command returns once the store is over. Meanwhile this thread keeps
  // serving the calls other workers wait for (a sweep holding the link), but no input.
  while (!job.Finished()) QApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents, 5);
  job.WaitFor();
  // storing_ is cleared before the completion is handled, so the callbacks it triggers see no
  // store running.
  storing_ = false;
  handler_.OnStoreComplete(job);
}

void TSatList::StoreFailed(const std::string& caption, const std::string& text) {
  ShowNotice(Q(caption), Q(text), true);
  // A failed store ends device mode: the window keeps its satellites as an unsaved list.
  LeaveDeviceMode();
  SetDeviceStatus(4);
}

void TSatList::StoreSucceeded() { DirectoryChanged(); }

void TSatList::StoreRefused(const std::vector<int>& indices) {
  QStringList names;
  // Slots are kept instead of indices, since the re-read runs later and the indices may have
  // shifted by then.
  std::vector<uint32_t> meterSlots;
  for (int i : indices) {
    if (i < 0 || i >= dir_.SatCount()) continue;
    names << Q(SatCaption(dir_.Sat(i)));
    meterSlots.push_back(dir_.Sat(i).slot);
  }
  ShowNotice(Tr(44), Tr(501) + "\n" + names.join('\n'), false);
  // The meter kept what it had: so does its window, once the command that stored has
  // returned (it may run inside a selection change of the tree).
  QTimer::singleShot(0, this, [this, meterSlots] { RereadSatellites(meterSlots); });
  // The other satellites of the store did reach the meter.
  DirectoryChanged();
}

void TSatList::RereadSatellites(const std::vector<uint32_t>& meterSlots) {
  // Nothing is re-read outside device mode or while a read or store runs.
  if (!deviceMode_ || Reading() || storing_) return;
  bool changed = false;
  for (uint32_t slot : meterSlots) {
    int index = -1;
    // The satellite is found by its slot.
    for (int i = 0; i < dir_.SatCount(); ++i)
      if (dir_.Sat(i).slot == slot) index = i;
    if (index < 0) continue;
    SatRecord stored;
    std::vector<TransponderRecord> transponders;
    bool read = false;
    TryLinkOperation(link_, [&] { return read = ReadSatRecord(link_, static_cast<int>(slot), stored, transponders); },
                     kInterfaceLinkWait);
    // A satellite that could not be read, or whose slot turned out empty, keeps the window's copy.
    if (!read || stored.slot == kNoSatSlot) continue;
    // The slot is set again on the record read back.
    stored.slot = slot;
    dir_.Sat(index) = stored;
    const std::vector<int> old = dir_.TransponderIndicesOf(index);
    // The old transponders go from the highest index down before the meter's are added in order.
    for (auto it = old.rbegin(); it != old.rend(); ++it) dir_.RemoveTransponder(*it);
    for (const TransponderRecord& tp : transponders) dir_.AddTransponder(index, tp);
    changed = true;
  }
  if (!changed) return;
  const int shown = curSat_;
  // The rebuild runs with no current entry so the panels are not applied to it; Select then shows
  // the same satellite again, and with none shown OnSelectionChanged resets the panels itself.
  curSat_ = -1;
  curTr_ = -1;
  RebuildTree();
  Select(shown);
  if (shown < 0) OnSelectionChanged();
}

void TSatList::LeaveDeviceMode() {
  if (!deviceMode_) return;
  deviceMode_ = false;
  // The window keeps its satellites as an unsaved list; the meter's LNB bindings are no
  // longer its business.
  for (size_t i = 0; i < modified_.size(); ++i) modified_[i] = true;
  std::fill(lnbMarks_.begin(), lnbMarks_.end(), 0);
  for (int i = 0; i < dir_.SatCount(); ++i) SetSatIcon(i);
  link_.Observer()->StatusText(Text(503));
  UpdateCaption();
}

// ---- LNB binding ----------------------------------------------------------------------------

void TSatList::ContextMenu(const QPoint& at) {
  QTreeWidgetItem* item = tree_->itemAt(at);
  // The binding menu opens only in device mode and only on a satellite item; that item becomes
  // current first.
  if (!deviceMode_ || !item || item->data(0, kKindRole).toInt() != kSatItem) return;
  tree_->setCurrentItem(item);
  // LNB2 can be chosen only when the frame's LNB profile has two converters.
  bindLnb2_->setEnabled(state_ && state_->lnbProfile.TwoConverters());
  bindMenu_->popup(tree_->viewport()->mapToGlobal(at));
}

void TSatList::BindToLnb(int lnb) {
  if (!deviceMode_ || curSat_ < 0 || RefuseWhileBusy()) return;
  const SatRecord sat = dir_.Sat(curSat_);
  if (!CanBindToLnb(sat)) {
    ShowNotice(Tr(44), Tr(364), false);
    return;
  }
  Presets written;
  bool ok = false;
  // Read, bind and write run inside one link operation, so the presets written start from the
  // meter's current ones.
  const LinkTry r = RunLinkOperationOrRefuse(link_, [&] {
    Presets p;
    if (!ReadPresets(link_, p)) return false;
    written = BindPresets(p, lnb, sat.slot);
    ok = WritePresets(link_, written);
    return ok;
  });
  // Icons and the frame's copies follow only what the meter took.
  if (r != LinkTry::kDone || !ok) return;
  // Another satellite bound to this LNB loses its mark; LNB index 0 is mark 1 and index 1 is mark
  // 2.
  for (int i = 0; i < dir_.SatCount(); ++i)
    if (lnbMarks_[static_cast<size_t>(i)] == lnb + 1) {
      lnbMarks_[static_cast<size_t>(i)] = 0;
      SetSatIcon(i);
    }
  lnbMarks_[static_cast<size_t>(curSat_)] = lnb + 1;
  SetSatIcon(curSat_);
  if (state_) {
    std::copy(written.bytes.begin(), written.bytes.end(), state_->presets.begin());
    state_->lnbSat[static_cast<size_t>(lnb)] = sat;
  }
  DirectoryChanged();
}

// ---- Files --------------------------------------------------------------------------------

bool TSatList::ReadSatListFiles(const QStringList& paths) {
  // satellites.xml lists go through their own reader; the rest are profile files.
  std::vector<std::string> list;
  // Files ending in ".xml" go to the satellites.xml reader; every other path becomes absolute and
  // is cut to 299 characters.
  QStringList xmlPaths;
  for (const QString& p : paths) {
    if (p.endsWith(".xml", Qt::CaseInsensitive)) xmlPaths << p;
    // The window keeps absolute paths: only those name a file that Save writes unasked.
    else list.push_back(QFileInfo(p).absoluteFilePath().left(299).toStdString());
  }
  const int first = dir_.SatCount();
  bool ok = true;
  std::vector<std::string> names;  // the file name of each satellite added, in order
  std::vector<bool> unsaved;       // added from a list it cannot be saved back into
  // The profile reader also runs when no path is given at all, so an empty list still reports its
  // result.
  if (!list.empty() || xmlPaths.isEmpty()) {
    const SatListReadResult r = dravion::ReadSatListFiles(dir_, list, MaxTranspondersPerSatellite(link_.DeviceVariant()));
    for (const UserNotice& n : r.notices) ShowNotice(Q(n.caption), Q(n.text), false);
    if (r.tooManyFiles) ShowNotice(Q(r.tooManyFilesNotice.caption), Q(r.tooManyFilesNotice.text), false);
    names = r.paths;
    unsaved.assign(r.paths.size(), false);
    ok = r.ok;
  }
  // Every .xml file is read even after an earlier failure; ok stays false once any read fails.
  for (const QString& p : xmlPaths) ok = ReadSatellitesXmlList(p, names, unsaved) && ok;
  std::vector<int> added;
  for (int i = first; i < dir_.SatCount(); ++i) {
    // names holds one entry per satellite added, in order, so entry i - first belongs to satellite
    // i.
    names_.push_back(names[static_cast<size_t>(i - first)]);
    // In device mode the satellite goes into the meter below; in a file list a satellite
    // out of satellites.xml exists in no list file yet, so closing asks to save it.
    modified_.push_back(!deviceMode_ && unsaved[static_cast<size_t>(i - first)]);
    lnbMarks_.push_back(0);
    if (deviceMode_) {
      // Each new satellite of a meter window takes a slot; those left without one stay out of the
      // store.
      dir_.Sat(i).slot = LowestFreeSlot(dir_);
      if (dir_.Sat(i).slot != kNoSatSlot) added.push_back(i);
    }
  }
  RebuildTree();
  // The first satellite added gets the selection.
  if (dir_.SatCount() > first) Select(first);
  for (int i : added) handler_.NoteChanged(i);
  if (!added.empty()) RunStore();
  return ok;
}

bool TSatList::ReadSatellitesXmlList(const QString& path, std::vector<std::string>& names,
                                     std::vector<bool>& unsaved) {
  // A file that cannot be read is reported with its path and the reader's error, and adds nothing.
  const SatXmlReadResult r = ReadSatellitesXmlFile(path.toStdString());
  if (!r.ok) {
    ShowNotice(Tr(kMsgErrorCaption), Tr(366) + "\n" + path + "\n" + Q(r.error), true);
    return false;
  }
  QStringList lines;
  for (const SatXmlProblem& p : r.skipped) lines << Q(SatXmlProblemText(p));
  // The same limits as a profile file: the transponders a satellite of this meter holds,
  // the window's 99 satellites and the table's transponders.
  const int maxPerSatellite = MaxTranspondersPerSatellite(link_.DeviceVariant());
  const QDir folder = QFileInfo(path).absoluteDir();
  for (int k = 0; k < r.directory.SatCount(); ++k) {
    const SatRecord& sat = r.directory.Sat(k);
    const int index = dir_.AddSatellite(sat);
    // A negative index means the window's satellites are full; the satellite is skipped and
    // listed.
    if (index < 0) {
      lines << Q(SatXmlProblemText({SatXmlProblemKind::kTooManySatellites, sat.Name(), 0, 0, std::string()}));
      continue;
    }
    // No extension: saving asks for the file, proposing "NNNE.slf" in the list's folder.
    char base[16];
    // The file name is built from the orbital position, e.g. 13 degrees east gives "013E" in the
    // list's folder.
    std::snprintf(base, sizeof base, "%03i%c", sat.posDegrees, sat.posWest ? 'W' : 'E');
    names.push_back(folder.filePath(QString::fromLatin1(base)).toStdString());
    unsaved.push_back(true);
    const std::vector<TransponderRecord> tps = r.directory.TranspondersOf(k);
    if (static_cast<int>(tps.size()) > maxPerSatellite)
      lines << Q(SatCaption(sat)) + ": " + Tr(135) + QString(" (%1 > %2)").arg(tps.size()).arg(maxPerSatellite);
    // Transponders beyond the per-satellite limit are left out; a full table ends the satellite's
    // additions.
    for (size_t t = 0; t < tps.size() && static_cast<int>(t) < maxPerSatellite; ++t) {
      if (!dir_.AddTransponder(index, tps[t])) {
        lines << Q(SatXmlProblemText({SatXmlProblemKind::kTooManyTransponders, sat.Name(), 0, 0, std::string()}));
        break;
      }
    }
  }
  // Skipped entries are reported together in one notice naming the file; the read still counts as
  // done.
  if (!lines.isEmpty()) ShowNotice(Tr(44), Tr(365) + "\n" + path + "\n\n" + lines.join('\n'), false);
  return true;
}

void TSatList::SaveDocumentAs() {
  // saveAs_ is set only for the one save, so the dialogs propose new names.
  saveAs_ = true;
  SaveSatLists();
  saveAs_ = false;
}

bool TSatList::SaveSatLists() {
  if (RefuseWhileBusy()) return false;
  // Typed changes are applied first, so the save writes what the panels show.
  if (curSat_ >= 0) ApplyIfChanged(curTr_ >= 0);
  SaveChoice choice;
  choice.deviceMode = deviceMode_;
  choice.saveAs = saveAs_;
  for (QTreeWidgetItem* item : tree_->selectedItems()) {
    const int kind = item->data(0, kKindRole).toInt();
    if (kind == kRootItem) choice.rootSelected = true;
    else if (kind == kSatItem) choice.selectedSats.push_back(RootItem()->indexOfChild(item));
    else choice.selectedSats.push_back(RootItem()->indexOfChild(item->parent()));
  }
  // With nothing selected the choice is as if the root were selected.
  if (!choice.rootSelected && choice.selectedSats.empty()) choice.rootSelected = true;
  return SaveIndices(SatellitesToSave(dir_, modified_, choice));
}

bool TSatList::ChooseSavePaths(const std::vector<int>& indices, std::vector<QString>& paths) {
  // An empty path means the satellite is written to the file it already names.
  paths.assign(indices.size(), QString());
  std::vector<size_t> asked;  // positions in `indices` whose satellite needs a file name
  for (size_t k = 0; k < indices.size(); ++k)
    if (NeedsSaveDialog(dir_.Sat(indices[k]), names_[static_cast<size_t>(indices[k])], saveAs_)) asked.push_back(k);
  if (asked.empty()) return true;
  const QString start = ReadLastDir(settings_);
  // A single satellite gets the save dialog with its proposed name; a cancel or empty choice
  // cancels the whole save.
  if (asked.size() == 1) {
    const int i = indices[asked.front()];
    QString proposed = Q(ProposedSaveName(dir_.Sat(i), names_[static_cast<size_t>(i)], deviceMode_, saveAs_));
    // A proposed name without a folder is placed in the folder last used.
    if (QFileInfo(proposed).isRelative() && !start.isEmpty()) proposed = QDir(start).filePath(proposed);
    QString chosen;
    if (SaveHook()) {
      chosen = SaveHook()(proposed);
    } else {
      QFileDialog dialog(this, Tr(22), proposed);
      dialog.setAcceptMode(QFileDialog::AcceptSave);
      dialog.setNameFilters(FileFilter(Tr(55)));
      dialog.setDefaultSuffix("slf");
      // The dialog asks before overwriting a file.
      dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
      if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) chosen = dialog.selectedFiles().first();
    }
    if (chosen.isEmpty()) return false;
    paths[asked.front()] = chosen;
    return true;
  }
  // Several satellites: one folder for all, each file named as the save dialog would
  // propose it (013E.slf), and one question before any file there is replaced.
  QString folder;
  if (FolderHook()) {
    folder = FolderHook()(start);
  } else {
    folder = QFileDialog::getExistingDirectory(this, Tr(505), start);
  }
  if (folder.isEmpty()) return false;
  std::vector<std::string> proposed;
  for (size_t k : asked) {
    const int i = indices[k];
    proposed.push_back(ProposedSaveName(dir_.Sat(i), names_[static_cast<size_t>(i)], deviceMode_, saveAs_));
  }
  // FolderSaveNames turns the proposed names into the file names used in the folder.
  const std::vector<std::string> files = FolderSaveNames(proposed);
  QStringList existing;
  for (size_t n = 0; n < asked.size(); ++n) {
    paths[asked[n]] = QDir(folder).filePath(Q(files[n]));
    if (QFileInfo::exists(paths[asked[n]])) existing << paths[asked[n]];
  }
  if (!existing.isEmpty()) {
    const QString text = Tr(506) + "\n\n" + existing.join('\n');
    int answer;
    if (QuestionHook()) {
      answer = QuestionHook()(Tr(22), text);
    } else {
      answer = QMessageBox::question(this, Tr(22), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    }
    // Any answer but Yes cancels the whole save before a file is written.
    if (answer != QMessageBox::Yes) return false;
  }
  return true;
}

bool TSatList::SaveIndices(const std::vector<int>& indices) {
  // Every name is chosen before anything is written: a cancel leaves the window as it was.
  std::vector<QString> paths;
  // Paths are chosen first, so a cancel writes nothing.
  if (!ChooseSavePaths(indices, paths)) return false;
  // A meter window saves copies: it stays the meter's window, its satellites keep their
  // slots and every later edit still goes to the meter.
  const bool copies = deviceMode_;
  bool failed = false;
  QString lastWritten;
  for (size_t k = 0; k < indices.size(); ++k) {
    const int i = indices[k];
    // A satellite with no chosen path is written to its current file name.
    const std::string path = paths[k].isEmpty() ? names_[static_cast<size_t>(i)] : paths[k].toStdString();
    if (!WriteSatListFile(dir_, i, path)) {
      // errno is taken right after the failed write, before other calls can change it.
      const int err = errno;
      ShowNotice(Tr(kMsgErrorCaption), Tr(210) + "\n" + Q(path) + "\n" + QString::fromLocal8Bit(std::strerror(err)), true);
      failed = true;
      break;
    }
    lastWritten = Q(path);
    if (copies) continue;
    // A file list's satellite now belongs to that file: its name follows the path, it loses any
    // slot and counts as saved.
    names_[static_cast<size_t>(i)] = path;
    dir_.Sat(i).slot = kNoSatSlot;
    modified_[static_cast<size_t>(i)] = false;
  }
  // The folder of the last file written is remembered even when a later write failed.
  if (!lastWritten.isEmpty()) StoreLastDir(settings_, lastWritten);
  if (!failed) {
    if (copies) {
      link_.Observer()->StatusText(Text(509));
    } else {
      SetDeviceStatus(0);
    }
    saveAs_ = false;
  }
  ShowSatPanel();
  return !failed;
}

// ---- Closing --------------------------------------------------------------------------------

bool TSatList::QueryClose() {
  // While the meter's directory is read the panels follow the read; there is nothing typed
  // to apply.
  if (curSat_ >= 0 && !Reading()) ApplyIfChanged(curTr_ >= 0);
  // Every modified satellite is collected with its file name for the question.
  std::vector<std::string> changed;
  std::vector<int> indices;
  for (int i = 0; i < dir_.SatCount(); ++i)
    if (Modified(i)) {
      changed.push_back(names_[static_cast<size_t>(i)]);
      indices.push_back(i);
    }
  if (changed.empty()) return true;
  const QString text = Q(ClosingQuestionText(changed));
  int answer;
  if (QuestionHook()) {
    answer = QuestionHook()(Tr(22), text);
  } else {
    answer = QMessageBox::information(this, Tr(22), text, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  }
  // Cancel keeps the window open; No closes it without saving.
  if (answer == QMessageBox::Cancel) return false;
  // "Yes" saves every modified satellite, whatever the tree has selected; a save that did
  // not happen keeps the window open.
  return answer != QMessageBox::Yes || SaveIndices(indices);
}

// closing_ makes a second close, e.g. from the sub-window, pass without asking again.
void TSatList::closeEvent(QCloseEvent* event) {
  if (closing_) {
    event->accept();
    return;
  }
  // The frame's close has asked already; a close of this window alone asks now.
  if (!CloseAgreed() && !QueryClose()) {
    event->ignore();
    return;
  }
  // Only now is a running read stopped: it waits for this thread at every satellite, and
  // a close that was refused keeps it going.
  if (Reading()) {
    // The read is cancelled and released only once the close is agreed.
    dispatcher_.Cancel();
    read_.reset();
    ResetProgress();
  }
  closing_ = true;
  event->accept();
}

void TSatList::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Activation changes refresh the frame's panels for the window now in front.
  if (event->type() == QEvent::ActivationChange && frame_) frame_->UpdateFramePanels();
}

void TSatList::RefreshLanguage() {
  // Root caption, list name, polarisation names and the list headers follow the language; the
  // polarisation choice keeps its index.
  if (QTreeWidgetItem* root = RootItem()) root->setText(0, Tr(54));
  list_->setAccessibleName(Tr(479));
  const std::vector<std::string> pol = Catalogue().ArrayByName("POLValues");
  // The polarisation box is refilled only when the catalogue has at least four names.
  if (pol.size() >= 4) {
    const int keep = polBox_->currentIndex();
    polBox_->clear();
    for (int i = 0; i < 4; ++i) polBox_->addItem(Q(pol[static_cast<size_t>(i)]));
    polBox_->setCurrentIndex(keep);
  }
  FillTransponderList();
  ShowSatPanel();
}

// ---- Drag and drop --------------------------------------------------------------------------

QMimeData* TSatList::DragMime() const {
  // The mime data keeps a pointer to this window, so the drop can read the source's records and
  // refuse a drop onto its own window.
  auto* mime = new SatListMime;
  mime->source = const_cast<TSatList*>(this);
  QByteArray records;
  bool any = false;
  QTreeWidgetItem* root = RootItem();
  for (QTreeWidgetItem* item : tree_->selectedItems()) {
    const int kind = item->data(0, kKindRole).toInt();
    if (kind == kSatItem) {
      const int s = root->indexOfChild(item);
      mime->satellites.push_back(s);
      for (const TransponderRecord& tp : dir_.TranspondersOf(s)) {
        // Encoded transponder records are appended one after another: all of a selected
        // satellite's, then each selected transponder's.
        const Bytes b = tp.Encode();
        records.append(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
      }
      any = true;
    } else if (kind == kTransponderItem) {
      const int s = root->indexOfChild(item->parent());
      const std::vector<int> trs = dir_.TransponderIndicesOf(s);
      const int ord = item->parent()->indexOfChild(item);
      if (ord < static_cast<int>(trs.size())) {
        const Bytes b = dir_.Transponder(trs[static_cast<size_t>(ord)]).Encode();
        records.append(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
        any = true;
      }
    }
  }
  // With nothing draggable the mime data is freed and null returned, so startDrag starts no drag.
  if (!any) {
    delete mime;
    return nullptr;
  }
  // The satellite count is stored as text; the satellites themselves travel as indices in the
  // object.
  mime->setData(kSatellitesMimeType, QByteArray::number(mime->satellites.size()));
  mime->setData(kTransponderRecordsMimeType, records);
  return mime;
}

bool TSatList::AcceptsDrop(const QMimeData* mime) const {
  // The window's state decides first; satellites must come from another window, anything else must
  // carry URLs.
  if (!mime || !AcceptsSatelliteDrop({fromMeter_, deviceMode_, Reading() || storing_})) return false;
  if (const auto* sats = qobject_cast<const SatListMime*>(mime)) return sats->source && sats->source != this;
  return mime->hasUrls();
}

void TSatList::DropMime(const QMimeData* mime) {
  if (!AcceptsDrop(mime)) return;
  if (const auto* sats = qobject_cast<const SatListMime*>(mime)) {
    // The source window is read directly through the pointer the drag stored.
    const TSatList& from = *sats->source;
    const int first = dir_.SatCount();
    // A satellite out of a meter window has no file yet.
    const CopiedSatellites c =
        CopySatellites(from.dir_, sats->satellites, from.names_, from.modified_, dir_, names_, modified_, deviceMode_,
                       from.fromMeter_ && !deviceMode_, MaxTranspondersPerSatellite(link_.DeviceVariant()));
    if (!c.tooLong.empty()) {
      QStringList lines;
      for (int k : c.tooLong) lines << Q(SatCaption(from.dir_.Sat(k)));
      ShowNotice(Tr(44), Q(TransponderLimitText(link_.DeviceVariant())) + "\n" + lines.join('\n'), false);
    }
    // Copied satellites start unbound.
    lnbMarks_.resize(static_cast<size_t>(dir_.SatCount()), 0);
    if (deviceMode_)
      for (int i = first; i < dir_.SatCount(); ++i) modified_[static_cast<size_t>(i)] = false;
    RebuildTree();
    list_->clear();
    for (int i : c.storeList) handler_.NoteChanged(i);
    if (!c.storeList.empty()) RunStore();
    DirectoryChanged();
    return;
  }
  QStringList paths;
  for (const QUrl& url : mime->urls())
    if (url.isLocalFile()) paths << url.toLocalFile();
  if (!paths.isEmpty()) ReadSatListFiles(paths);
}

void TSatList::dragEnterEvent(QDragEnterEvent* event) {
  if (AcceptsDrop(event->mimeData())) event->acceptProposedAction();
  else event->ignore();
}

void TSatList::dropEvent(QDropEvent* event) {
  if (!AcceptsDrop(event->mimeData())) {
    event->ignore();
    return;
  }
  DropMime(event->mimeData());
  event->acceptProposedAction();
}

// ---- Opening ----------------------------------------------------------------------------------

namespace {

TSatList* MakeWindow(TMainWindow& frame, SettingsStore& settings, bool device) {
  TFramePanels& panels = frame.Panels();
  // Only a meter window gets the status bar's progress bar.
  QProgressBar* bar = device && panels.StatusBar() ? panels.StatusBar()->Progress() : nullptr;
  return new TSatList(CommVX40(), &settings, &frame, &panels.State(), bar);
}

void ShowWindow(TMainWindow& frame, TSatList* w) {
  QMdiSubWindow* sub = frame.AddDocument(w);
  // The sub-window is deleted when it closes, taking the list with it.
  sub->setAttribute(Qt::WA_DeleteOnClose);
  // The title is made unique only once the window is among the frame's documents.
  w->SetUniqueTitle(w->windowTitle());
  sub->resize(760, 480);
  sub->show();
  frame.MdiArea()->setActiveSubWindow(sub);
}

bool DeviceListOpen(TMainWindow& frame) {
  for (QWidget* w : frame.Documents())
    if (auto* list = dynamic_cast<TSatList*>(w); list && list->DeviceMode() && !list->IsClosing()) return true;
  return false;
}

}  // namespace

TSatList* OpenSatListFiles(TMainWindow& frame, const QStringList& paths, SettingsStore& settings) {
  TSatList* w = MakeWindow(frame, settings, false);
  if (!w->ReadSatListFiles(paths)) {
    // A satellites.xml list that could not be read has said why already.
    bool onlyXml = true;
    // Only paths that are not all .xml files get the frame's error box.
    for (const QString& p : paths) onlyXml = onlyXml && p.endsWith(".xml", Qt::CaseInsensitive);
    if (!onlyXml) QMessageBox::critical(&frame, Tr(27), QString());
    // A list that failed to read is deleted without ever being shown.
    delete w;
    return nullptr;
  }
  ShowWindow(frame, w);
  return w;
}

TSatList* NewSatList(TMainWindow& frame, SettingsStore& settings) {
  TSatList* w = MakeWindow(frame, settings, false);
  ShowWindow(frame, w);
  return w;
}

TSatList* OpenSatDirectory(TMainWindow& frame, SettingsStore& settings, bool fromButton) {
  TCommVX40& link = CommVX40();
  // A button press skips the idle check; other callers return when the link is busy.
  if (!fromButton && !link.CheckOperationIdle()) return nullptr;
  // Only one meter window may be open at a time.
  if (DeviceListOpen(frame)) return nullptr;
  if (!frame.IdentifyMeter()) {
    frame.SetDeviceStatus(4);
    return nullptr;
  }
  frame.Panels().State().deviceStatus.store(1);
  TSatList* w = MakeWindow(frame, settings, true);
  ShowWindow(frame, w);
  if (!w->StartDirectoryRead()) {
    // A list that could not start reading is no view of the meter: close it.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget())) sub->close();
    else delete w;
    return nullptr;
  }
  // After the read has started, the frame refreshes its LNB and attenuator lists.
  frame.Panels().RefreshLnbAndAttenuatorLists();
  return w;
}

}  // namespace dravion
