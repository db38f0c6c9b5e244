/*
 * Builds the right-hand dock with two tree lists on tabs (spectra and transponder marks) and,
 * below them, a polarisation filter, a delete button and an export button, all placed by hand
 * whenever the private body widget is resized. User actions (clicking a check box, releasing Space
 * or Delete in a list, choosing a filter, pressing the delete button) become calls on the
 * ISpectrumWindow that the finder returns, and each ends with a Redraw. `filling_` is set while
 * the panel changes check states itself, so the `itemChanged` handlers do not run again for those
 * changes. The filter choice is kept per page and put back into the combo box when the tab
 * changes.
 */
#include "app/spectra_panel.h"

#include <QComboBox>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/localize_qt.h"
#include "app/mode_window.h"
#include "common/palette.h"
#include "spectrum/panel_logic.h"

namespace dravion {

namespace {

// These are the fallback captions; RefreshLanguage replaces them from "SPTR1" and "SPTR2". The
// blank first column holds the check box and, on the spectra page, the colour square.
const QStringList kSpectraColumns = {" ", "№", "Имя", "Центр. частота", "Гет", "Поляриз", "Полоса"};
const QStringList kTransponderColumns = {" ", "№", "Частота", "Поляриз", "Симв. ск. Мсимв/с:", "Отн. код. скор."};

// The colour square of spectrum `index`: filled in its colour with a frame of the same.
QIcon ColourSquare(int index) {
  const Rgb c = SpectrumColour(index);
  // 12×12 matches the icon size set on both lists.
  QPixmap pm(12, 12);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setPen(QColor(c.r, c.g, c.b));
  p.setBrush(QColor(c.r, c.g, c.b));
  // An 11×11 outline drawn with a one-pixel pen reaches pixel 11, so the filled square and its
  // frame cover the whole pixmap.
  p.drawRect(0, 0, 11, 11);
  return QIcon(pm);
}

// The page body (the panel's own client), laid out by the panel on every resize.
class PanelBody : public QWidget {
 public:
  // The body has no layout; its children are positioned by LayOutContents.
  PanelBody(TSpectraPanel* panel) : QWidget(panel), panel_(panel) { setObjectName("SpectraBody"); }

 protected:
  // Every change of the dock's size reaches the body, so the tabs and the button row are placed
  // again.
  void resizeEvent(QResizeEvent*) override { panel_->LayOutContents(); }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), QColor(236, 242, 249));
  }

 private:
  TSpectraPanel* panel_;
};

}  // namespace

TSpectraPanel::TSpectraPanel(QWidget* parent) : QDockWidget(parent) {
  setObjectName("SpectraPanel");
  setWindowTitle(QString::fromUtf8("Спектры и транспондеры"));
  setMinimumWidth(kMinimumWidth);
  setAllowedAreas(Qt::RightDockWidgetArea);
  setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);

  body_ = new PanelBody(this);
  pages_ = new QTabWidget(body_);
  pages_->setObjectName("SpectraPages");
  const std::array<const char*, 2> pageNames = {"SpectraPage", "TranspondersPage"};
  const std::array<const char*, 2> pageCaptions = {"Спектры", "Транспондеры"};
  const std::array<const char*, 2> listNames = {"SpectraList", "TransponderList"};
  // Index i is used as the tab index, the index into `lists_` and the page number, so kSpectraPage
  // (0) and kTransponderPage (1) must stay in this order.
  for (int i = 0; i < 2; ++i) {
    auto* page = new QWidget;
    page->setObjectName(pageNames[static_cast<size_t>(i)]);
    page->setWindowTitle(QString::fromUtf8(pageCaptions[static_cast<size_t>(i)]));
    auto* list = new QTreeWidget(page);
    // The list sits at 5, 5 in its page, 10 pixels narrower and 15 pixels lower.
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(5, 5, 5, 10);
    pageLayout->addWidget(list);
    list->setObjectName(listNames[static_cast<size_t>(i)]);
    // The lists are flat, so no branch indentation is reserved in front of the check box.
    list->setRootIsDecorated(false);
    // Multiple selection is what SelectedRows, Delete and Space act on.
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setAllColumnsShowFocus(true);
    list->setUniformRowHeights(true);
    list->setIconSize(QSize(12, 12));
    list->setStyleSheet("QTreeView::item { border-right: 1px solid #d0d0d0; border-bottom: 1px solid #d0d0d0; }");
    // Stretch is off because SetColumnWidths sets the width of every column, the last one
    // included.
    list->header()->setStretchLastSection(false);
    list->header()->setMinimumSectionSize(8);
    // The filter re-fits the columns on resize and handles Space and Delete (see eventFilter).
    list->installEventFilter(this);
    lists_[static_cast<size_t>(i)] = list;
    // The tab takes the page's window title; RefreshLanguage reads the same title again.
    pages_->addTab(page, page->windowTitle());
  }
  lists_[0]->setHeaderLabels(kSpectraColumns);
  lists_[1]->setHeaderLabels(kTransponderColumns);

  filterLabel_ = new QLabel(QString::fromUtf8("Поляриз:"), body_);
  filterLabel_->setObjectName("FilterLabel");
  filter_ = new QComboBox(body_);
  filter_->setObjectName("FilterBox");
  // Item 0 means all types and items 1 to 4 are the polarisations. RefreshLanguage rewrites the
  // items by these indices, and FilterChecks receives the index as it is.
  filter_->addItems({QString::fromUtf8("Все типы"), QString::fromUtf8("Вертикальная"),
                     QString::fromUtf8("Горизонтальная"), QString::fromUtf8("Левое вращение"),
                     QString::fromUtf8("Правое вращение")});
  filter_->setCurrentIndex(0);
  delete_ = new QPushButton(QString::fromUtf8("Удалить элемент"), body_);
  delete_->setObjectName("DeleteButton");
  exportButton_ = new QPushButton(QString::fromUtf8("Экспорт списка"), body_);
  exportButton_->setObjectName("ExportButton");
  setWidget(body_);

  connect(lists_[0], &QTreeWidget::itemClicked, this, [this] { SpectraClicked(); });
  connect(lists_[1], &QTreeWidget::itemClicked, this, [this] { TranspondersClicked(); });
  // `itemChanged` also fires for check states the panel sets itself, and those changes are made
  // with `filling_` set.
  connect(lists_[0], &QTreeWidget::itemChanged, this, [this] { if (!filling_) SpectraClicked(); });
  connect(lists_[1], &QTreeWidget::itemChanged, this, [this] { if (!filling_) TranspondersClicked(); });
  // `activated` comes only from the user, so the `setCurrentIndex` in PageChanged does not apply
  // the filter again.
  connect(filter_, &QComboBox::activated, this, &TSpectraPanel::FilterChosen);
  connect(pages_, &QTabWidget::currentChanged, this, &TSpectraPanel::PageChanged);
  connect(delete_, &QPushButton::clicked, this, &TSpectraPanel::DeleteSelected);
  // When no export command has been set, the button does nothing.
  connect(exportButton_, &QPushButton::clicked, this, [this] { if (export_) export_(); });
  // Wide enough for the row of buttons below the pages.
  const int buttonsWidth = 5 + filterLabel_->sizeHint().width() + 5 + filter_->sizeHint().width() + 5 +
                           delete_->sizeHint().width() + 5 + exportButton_->sizeHint().width() + 10;
  // buttonsWidth is the gaps plus each control's size hint, with a 10-pixel end margin; the dock
  // starts at no less than kMinimumWidth.
  resize(std::max(kMinimumWidth, buttonsWidth), 380);
}

// Every index other than the transponder page counts as the spectra page, including -1 when there
// are no tabs.
int TSpectraPanel::ActivePage() const { return pages_->currentIndex() == kTransponderPage ? 1 : 0; }
void TSpectraPanel::SetActivePage(int page) { pages_->setCurrentIndex(page); }

int TSpectraPanel::RowWidth() const {
  const int body = 5 + filterLabel_->sizeHint().width() + 5 + filter_->sizeHint().width() + 5 +
                   delete_->sizeHint().width() + 5 + exportButton_->sizeHint().width() + 5;
  // The dock's own frame around the body.
  return body + (width() - body_->width() > 0 ? width() - body_->width() : 0);
}

void TSpectraPanel::LayOutContents() {
  const int buttonH = delete_->sizeHint().height();
  const int w = body_->width();
  // The button row needs its own height and 5 pixels above and below. For a body 380 high with
  // 24-pixel buttons, the pages get 346 and the row starts at 351. The height is clamped at 0 when
  // the body is shorter.
  const int pagesH = std::max(0, body_->height() - buttonH - 10);
  pages_->setGeometry(0, 0, w, pagesH);
  const int y = pagesH + 5;
  const int x0 = 5;
  // The label is resized to its current text, so a language change moves the controls after it.
  filterLabel_->adjustSize();
  filterLabel_->move(x0, y + (buttonH - filterLabel_->height()) / 2);
  const int filterX = x0 + filterLabel_->width() + 5;
  // Each following x uses the width just set, so the controls line up with 5-pixel gaps.
  filter_->setGeometry(filterX, y, filter_->sizeHint().width(), buttonH);
  const int deleteX = filterX + filter_->width() + 5;
  delete_->setGeometry(deleteX, y, delete_->sizeHint().width(), buttonH);
  exportButton_->setGeometry(deleteX + delete_->width() + 5, y, exportButton_->sizeHint().width(), buttonH);
  SetColumnWidths();
}

void TSpectraPanel::SetColumnWidths() {
  // The weighted widths share the list's width, but the fixed first column and the
  // list's frame take more than their share: the shared width is narrowed by that
  // excess so that all columns fit without a horizontal scroll bar.
  auto fit = [](QTreeWidget* list, const auto& weights, int first) {
    const int room = list->width() - 2 * list->frameWidth();
    auto widths = ColumnWidths(weights, first, list->width());
    int total = 0;
    for (int w : widths) total += w;
    // Worked example: a list 300 wide with a 1-pixel frame has room 298. If the widths add up to
    // 310, they are computed again for 286, which is 298 minus the excess of 12. The check `room >
    // 0` skips lists that are not yet sized.
    if (total > room && room > 0) widths = ColumnWidths(weights, first, std::max(0, 2 * room - total));
    for (size_t c = 0; c < widths.size(); ++c) list->setColumnWidth(static_cast<int>(c), widths[c]);
  };
  fit(lists_[0], kSpectraColumnWeights, kSpectraFirstColumn);
  fit(lists_[1], kTransponderColumnWeights, kTransponderFirstColumn);
}

void TSpectraPanel::RefreshLanguage() {
  lists_[0]->setHeaderLabels(ArrayOr("SPTR1", kSpectraColumns));
  lists_[1]->setHeaderLabels(ArrayOr("SPTR2", kTransponderColumns));
  // Only the first four entries are read below, one for each of filter items 1 to 4.
  const QStringList pol = ArrayOr("POLValues", {QString::fromUtf8("Вертикальная"), QString::fromUtf8("Горизонтальная"),
                                                QString::fromUtf8("Левое вращение"),
                                                QString::fromUtf8("Правое вращение"),
                                                QString::fromUtf8("(недоступно)")});
  filter_->setItemText(0, Tr(112));
  for (int i = 1; i < 5; ++i) filter_->setItemText(i, pol[i - 1]);
  for (int i = 0; i < 2; ++i) {
    pages_->setTabText(i, pages_->widget(i)->windowTitle());
    // Each list reads as its page; the pages as the panel.
    lists_[static_cast<size_t>(i)]->setAccessibleName(pages_->widget(i)->windowTitle());
  }
  pages_->setAccessibleName(windowTitle());
  // "Поляриз:" gives the accessible name "Поляриз".
  filter_->setAccessibleName(filterLabel_->text().remove('&').remove(':').trimmed());
  // The new texts change the size hints, so the row is laid out again.
  LayOutContents();
}

void TSpectraPanel::ClearRows(int page) {
  // `clear()` emits signals; `filling_` keeps the handlers out while it runs.
  filling_ = true;
  List(page)->clear();
  filling_ = false;
}

QTreeWidgetItem* TSpectraPanel::AddSpectrumRow(bool shown, const QStringList& subItems) {
  // `setCheckState` on an item already in the list emits `itemChanged`, so `filling_` must be set
  // before it.
  filling_ = true;
  QTreeWidget* list = lists_[0];
  auto* item = new QTreeWidgetItem(list);
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  item->setCheckState(0, shown ? Qt::Checked : Qt::Unchecked);
  // The item is already appended, so count − 1 is its own row number and its colour.
  item->setIcon(0, ColourSquare(list->topLevelItemCount() - 1));
  for (int c = 0; c < subItems.size(); ++c) item->setText(c + 1, subItems[c]);
  filling_ = false;
  return item;
}

void TSpectraPanel::UpdateSpectrumRow(int row, bool shown, const QStringList& subItems) {
  QTreeWidgetItem* item = lists_[0]->topLevelItem(row);
  // A row outside the list is ignored. The colour square is left as it is.
  if (!item) return;
  filling_ = true;
  item->setCheckState(0, shown ? Qt::Checked : Qt::Unchecked);
  for (int c = 0; c < subItems.size(); ++c) item->setText(c + 1, subItems[c]);
  filling_ = false;
}

QTreeWidgetItem* TSpectraPanel::AddTransponderRow(bool shown, const QStringList& subItems) {
  filling_ = true;
  auto* item = new QTreeWidgetItem(lists_[1]);
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  item->setCheckState(0, shown ? Qt::Checked : Qt::Unchecked);
  for (int c = 0; c < subItems.size(); ++c) item->setText(c + 1, subItems[c]);
  filling_ = false;
  return item;
}

std::vector<int> TSpectraPanel::SelectedRows(int page) const {
  std::vector<int> rows;
  QTreeWidget* list = List(page);
  for (int i = 0; i < list->topLevelItemCount(); ++i)
    if (list->topLevelItem(i)->isSelected()) rows.push_back(i);
  return rows;
}

int TSpectraPanel::CurrentRow(int page) const {
  QTreeWidget* list = List(page);
  QTreeWidgetItem* item = list->currentItem();
  // Returns -1 when the list has no current item.
  return item ? list->indexOfTopLevelItem(item) : -1;
}

void TSpectraPanel::RememberSelection(ISpectrumWindow* w) const {
  w->RememberListSelection(CurrentRow(kSpectraPage), CurrentRow(kTransponderPage));
}

void TSpectraPanel::SpectraClicked() {
  ISpectrumWindow* w = Window();
  if (!w) return;
  QTreeWidget* list = lists_[0];
  // The whole list is copied to the window, not only the clicked row. Taking the minimum protects
  // against a list and a window that disagree in length.
  const int n = std::min(list->topLevelItemCount(), w->SpectrumCount());
  for (int i = 0; i < n; ++i) w->SetSpectrumShown(i, list->topLevelItem(i)->checkState(0) == Qt::Checked);
  RememberSelection(w);
  w->Redraw();
}

void TSpectraPanel::TranspondersClicked() {
  ISpectrumWindow* w = Window();
  if (!w) return;
  const int ns = std::min(lists_[0]->topLevelItemCount(), w->SpectrumCount());
  // The spectra check boxes are copied too, so both pages reach the window.
  for (int i = 0; i < ns; ++i) w->SetSpectrumShown(i, lists_[0]->topLevelItem(i)->checkState(0) == Qt::Checked);
  const int nt = std::min(lists_[1]->topLevelItemCount(), w->TransponderMarkCount());
  for (int i = 0; i < nt; ++i)
    w->SetTransponderMarkShown(i, lists_[1]->topLevelItem(i)->checkState(0) == Qt::Checked);
  RememberSelection(w);
  w->Redraw();
}

// The filter calls this for every key release that is not an auto-repeat, including arrow keys, so
// the current rows are remembered after keyboard navigation as well.
void TSpectraPanel::KeyReleased(int key) {
  ISpectrumWindow* w = Window();
  if (!w) return;
  RememberSelection(w);
  w->Redraw();
  if (key == Qt::Key_Delete) {
    DeleteSelected();
  } else if (key == Qt::Key_Space) {
    const int page = ActivePage();
    QTreeWidget* list = List(page);
    filling_ = true;
    for (int row : SelectedRows(page)) {
      QTreeWidgetItem* item = list->topLevelItem(row);
      // Each selected row flips its own state. Rows that are checked, unchecked become unchecked,
      // checked; they are not all set alike.
      const bool shown = item->checkState(0) != Qt::Checked;
      item->setCheckState(0, shown ? Qt::Checked : Qt::Unchecked);
      if (page == kSpectraPage && row < w->SpectrumCount()) w->SetSpectrumShown(row, shown);
      if (page == kTransponderPage && row < w->TransponderMarkCount()) w->SetTransponderMarkShown(row, shown);
    }
    filling_ = false;
    w->Redraw();
  }
}

void TSpectraPanel::DeleteSelected() {
  ISpectrumWindow* w = Window();
  if (!w) return;
  const int page = ActivePage();
  QTreeWidget* list = List(page);
  // Removing items and setting icons emits `itemChanged`.
  filling_ = true;
  if (page == kSpectraPage) {
    // The live spectrum (row 0 of a live analyser) is never removed.
    for (int row : DeletionOrder(SelectedRows(page), kMaxSpectraRows, w->IsLiveWindow())) {
      // Rows are removed one index at a time, so every index in DeletionOrder must still name the
      // intended row after the earlier removals. Rows the window does not have are skipped.
      if (row >= w->SpectrumCount()) continue;
      w->RemoveSpectrum(row);
      // The window's entry goes first, then the list item, so the two stay in step.
      delete list->takeTopLevelItem(row);
    }
    // The colour squares follow the spectrum numbers.
    for (int i = 0; i < list->topLevelItemCount(); ++i) list->topLevelItem(i)->setIcon(0, ColourSquare(i));
  } else {
    for (int row : DeletionOrder(SelectedRows(page), kMaxTransponderRows, false)) {
      if (row >= w->TransponderMarkCount()) continue;
      w->RemoveTransponderMark(row);
      delete list->takeTopLevelItem(row);
    }
  }
  filling_ = false;
  RememberSelection(w);
  w->Redraw();
}

void TSpectraPanel::FilterChosen(int choice) {
  const int page = ActivePage();
  // The choice is stored even without a window, so PageChanged can restore it later.
  filterChoice_[static_cast<size_t>(page)] = choice;
  ISpectrumWindow* w = Window();
  if (!w) return;
  QTreeWidget* list = List(page);
  filling_ = true;
  if (page == kSpectraPage) {
    const int n = std::min(list->topLevelItemCount(), w->SpectrumCount());
    for (int i = 0; i < n; ++i) {
      // The filter replaces each row's check state with the result of FilterChecks for the row's
      // polarisation, and does the same in the window.
      const bool shown = FilterChecks(choice, w->SpectrumPolarisation(i));
      list->topLevelItem(i)->setCheckState(0, shown ? Qt::Checked : Qt::Unchecked);
      w->SetSpectrumShown(i, shown);
    }
  } else {
    const int n = std::min(list->topLevelItemCount(), w->TransponderMarkCount());
    for (int i = 0; i < n; ++i) {
      const bool shown = FilterChecks(choice, w->TransponderMarkPolarisation(i));
      list->topLevelItem(i)->setCheckState(0, shown ? Qt::Checked : Qt::Unchecked);
      w->SetTransponderMarkShown(i, shown);
    }
  }
  filling_ = false;
  // The window is told the page's choice as well.
  w->SetFilterChoice(page, choice);
  w->Redraw();
}

void TSpectraPanel::PageChanged(int page) {
  // The index is -1 when the tabs are removed.
  if (page < 0 || page > 1) return;
  filter_->setCurrentIndex(filterChoice_[static_cast<size_t>(page)]);
}

bool TSpectraPanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lists_[0] || watched == lists_[1]) {
    if (event->type() == QEvent::Resize) {
      // A list that changes width re-fits its columns.
      SetColumnWidths();
    } else if (event->type() == QEvent::KeyPress) {
      // The space bar works on every selected row at its release, not on the current one.
      if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) return true;
    } else if (event->type() == QEvent::KeyRelease) {
      auto* key = static_cast<QKeyEvent*>(event);
      // Holding a key down acts once, at the real release.
      if (!key->isAutoRepeat()) KeyReleased(key->key());
      // Only Space is consumed. Other releases, Delete included, still reach the list.
      return key->key() == Qt::Key_Space;
    }
  }
  return QDockWidget::eventFilter(watched, event);
}

}  // namespace dravion
