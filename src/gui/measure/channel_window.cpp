#include "measure/channel_window.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QScrollBar>
#include <QStyle>
#include <QTableWidget>
#include <cerrno>

#include "app/file_filter.h"
#include "app/last_dir.h"
#include "app/localize_qt.h"
#include "app/main_window.h"
#include "common/files.h"
#include "link/comm_vx40.h"
#include "measure/channel_table_poller.h"
#include "measure/meas_commands.h"
#include "measure/protocol_print.h"
#include "spectrum/qt_dispatcher.h"

namespace dravion {

namespace {

constexpr int kColumns = 7;

}  // namespace

TDVBInfo::FileChooser& TDVBInfo::SaveFileChooser() {
  static FileChooser chooser;
  return chooser;
}

TDVBInfo::MessageBox& TDVBInfo::MessageBoxHook() {
  static MessageBox box;
  return box;
}

static void ShowBox(QWidget* parent, bool critical, const QString& caption, const QString& text) {
  if (TDVBInfo::MessageBoxHook()) {
    TDVBInfo::MessageBoxHook()(parent, critical, caption, text);
  } else if (critical) {
    QMessageBox::critical(parent, caption, text);
  } else {
    QMessageBox::information(parent, caption, text);
  }
}

TDVBInfo::TDVBInfo(TMainWindow& frame, std::function<bool()> paused, QWidget* parent)
    : TDVBInfo(frame, std::move(paused), MakeReadTableHook(CommVX40()),
               [] { CommVX40().SetOperationIdle(true); }, parent) {}

TDVBInfo::TDVBInfo(TMainWindow& frame, std::function<bool()> paused, ReadTableHook read,
                   std::function<void()> operationIdle, QWidget* parent)
    : QWidget(parent), frame_(frame), paused_(std::move(paused)), operationIdle_(std::move(operationIdle)) {
  setObjectName("TDVBInfo");
  // The frame's sub-window frees the window once it has closed.
  setAttribute(Qt::WA_DeleteOnClose, false);
  setMinimumSize(240, 120);
  Build();
  setWindowTitle(Tr(124));  // "Таблица каналов"
  dispatcher_ = std::make_unique<QtDispatcher>(this);
  // A window opened from a file never reads the meter: its poller has nothing to call and
  // stays idle.
  poller_ = std::make_unique<ChannelTablePoller>(*dispatcher_, Live() ? std::move(read) : ReadTableHook(),
                                                 paused_);
  poller_->OnTable = [this](int status, int count, const std::vector<ChannelEntry>& entries) {
    OnTable(status, count, entries);
  };
  poller_->OnGaveUp = [this] {
    setWindowTitle(Tr(430));
    if (operationIdle_) operationIdle_();
  };
  poller_->Start();
}

TDVBInfo::~TDVBInfo() { Shutdown(); }

void TDVBInfo::Build() {
  table_ = new QTableWidget(0, kColumns, this);
  table_->setObjectName("ChannelList");
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setShowGrid(true);
  table_->verticalHeader()->setVisible(false);
  table_->horizontalHeader()->setStretchLastSection(false);
  // The columns take the widths the window gives them, "№" its 25 pixels too.
  table_->horizontalHeader()->setMinimumSectionSize(10);
  table_->setAccessibleName(Tr(124));
  ApplyColumnCaptions();
}

void TDVBInfo::ApplyColumnCaptions() {
  const auto captions = ChannelColumnCaptions();
  QStringList labels;
  for (const std::string& c : captions) labels << Q(c);
  table_->setHorizontalHeaderLabels(labels);
}

QString TDVBInfo::Title() const { return title_; }

QString TDVBInfo::Dots() const { return Q(view_.dots); }

void TDVBInfo::ReadTable() {
  if (!Live() || closing_) return;
  view_.Clear();
  table_->clearContents();
  table_->setRowCount(0);
  setWindowTitle(Tr(124));
  poller_->StartReading();
}

void TDVBInfo::OnTable(int status, int count, const std::vector<ChannelEntry>& entries) {
  if (closing_) return;
  const bool complete = view_.OnTable(status, count, entries);
  if (status >= 0 && status <= 4) setWindowTitle(Q(view_.caption));
  if (!complete) return;
  // The poller has gone idle by itself; the reading is over for the link as well.
  if (operationIdle_) operationIdle_();
  FillList();
}

void TDVBInfo::FillList() {
  table_->clearContents();
  const int n = static_cast<int>(view_.entries.size());
  table_->setRowCount(n);
  for (int row = 0; row < n; ++row) {
    const auto texts = ChannelRowTexts(view_.entries[static_cast<size_t>(row)], row);
    for (int col = 0; col < kColumns; ++col) {
      auto* item = new QTableWidgetItem(Q(texts[static_cast<size_t>(col)]));
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
      table_->setItem(row, col, item);
    }
  }
  view_.fileOpen = fileOpen_;
  view_.title = title_.toStdString();
  setWindowTitle(Q(view_.ListCaption()));
  LayOutColumns();
}

void TDVBInfo::LayOutColumns() {
  // From the window's own width, which the list follows (5 pixels each side): a window
  // never shown (the command-line print) gets the widths a shown one of its size has.
  const int w = std::max(width() - 10, 0) - style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  const int widths[kColumns - 1] = {25, w * 20 / 75, w * 10 / 75, w * 10 / 75, w * 10 / 75, w * 10 / 75};
  int used = 0;
  for (int i = 0; i < kColumns - 1; ++i) {
    table_->setColumnWidth(i, widths[i]);
    used += widths[i] + 1;
  }
  table_->setColumnWidth(kColumns - 1, std::max(w - used - 1, 10));
}

void TDVBInfo::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  table_->setGeometry(5, 5, std::max(width() - 10, 0), std::max(height() - 10, 0));
  LayOutColumns();
}

void TDVBInfo::paintEvent(QPaintEvent*) {
  QPainter p(this);
  FillFormGradient(this, p, QColor(230, 238, 247), QColor(252, 253, 254));
}

bool TDVBInfo::OpenFile(const QString& path) {
  const std::string name = path.toStdString();
  errno = 0;
  const auto data = ReadWholeFile(name);
  if (!data) {
    // The file could not be read at all: the reason comes from the system.
    title_ = QString("%1: %2").arg(Tr(27), Q(SystemErrorText(errno)));
    fileOpen_ = false;
    return false;
  }
  title_ = path;
  const ChlLoadResult r = ParseChl(*data);
  if (!r.ok) {
    title_ = Q(r.message);
    fileOpen_ = false;
    return false;
  }
  fileOpen_ = true;
  view_.entries = r.entries;
  view_.count = static_cast<int>(r.entries.size());
  FillList();
  return true;
}

bool TDVBInfo::SaveTo(const QString& path, QString* error) {
  // The file gets the entries the list holds: while a reading is under way that is none,
  // never the meter's "no table yet" count.
  errno = 0;
  if (!SaveChl(path.toStdString(), view_.entries)) {
    const int reason = errno;
    const QString text = QString("%1 %2\r\n%3").arg(Tr(kMsgCannotSaveFile), path,
                                                    reason == 0 ? Tr(30) : Q(SystemErrorText(reason)));
    if (error) *error = text;
    return false;
  }
  title_ = path;
  fileOpen_ = true;
  FillList();
  return true;
}

void TDVBInfo::ShowSaveFailure(const QString&, const QString& text) {
  lastSaveError_ = text;
  ShowBox(this, true, Tr(kMsgErrorCaption), text);
}

void TDVBInfo::SaveDocument() {
  if (!fileOpen_) {
    SaveDocumentAs();
    return;
  }
  QString error;
  if (SaveTo(title_, &error)) {
    lastSaveError_.clear();
  } else {
    ShowSaveFailure(title_, error);
  }
}

void TDVBInfo::SaveDocumentAs() {
  SettingsStore& settings = frame_.Settings();
  const QString dir = ReadLastDir(&settings);
  QString proposed;
  if (fileOpen_) {
    proposed = title_;
  } else {
    proposed = dir.isEmpty() ? QString("DVB Channels.chl") : QDir(dir).filePath("DVB Channels.chl");
  }
  QString chosen;
  if (SaveFileChooser()) {
    chosen = SaveFileChooser()(this, dir, Tr(125), proposed);
  } else {
    QFileDialog dialog(this);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix("chl");
    dialog.setNameFilters(FileFilter(Tr(125)));
    if (!dir.isEmpty()) dialog.setDirectory(dir);
    dialog.selectFile(proposed);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) chosen = dialog.selectedFiles().first();
  }
  // Cancelled: the window keeps its title and file.
  if (chosen.isEmpty()) return;
  if (QFileInfo(chosen).suffix().isEmpty()) chosen += ".chl";
  QString error;
  if (SaveTo(chosen, &error)) {
    // Only a folder that took the file is remembered for the next dialog.
    StoreLastDir(&settings, chosen);
    lastSaveError_.clear();
  } else {
    ShowSaveFailure(chosen, error);
  }
}

void TDVBInfo::PrintDocument() {
  TPrintPMForm& layout = PrintPMForm();
  layout.FillChannelTable(*this, QDateTime::currentDateTime());
  layout.Preview(this, [this](const QString& target, int error) {
    ShowSaveFailure(target, error == 0 ? target : target + "\r\n" + QString::fromLocal8Bit(SystemErrorText(error).c_str()));
  });
}

void TDVBInfo::PrintSetup() {
  QPrintDialog dialog(&PrintPMForm().Printer(), this);
  dialog.exec();
}

void TDVBInfo::RefreshLanguage() {
  ApplyColumnCaptions();
  table_->setAccessibleName(Tr(124));
  if (!view_.entries.empty() || fileOpen_ || poller_->Idle()) {
    FillList();
  }
}

void TDVBInfo::closeEvent(QCloseEvent* event) {
  Shutdown();
  QWidget::closeEvent(event);
}

void TDVBInfo::Shutdown() {
  if (shutDown_) return;
  shutDown_ = true;
  closing_ = true;
  // The owner lets go of the window first, so nothing asks it to read while it closes.
  emit Closing();
  // Cancelling releases a poll result waiting on this thread; the queued call never runs.
  dispatcher_->Cancel();
  poller_->Stop();
  if (operationIdle_) operationIdle_();
}

void OpenChannelTableFiles(TMainWindow& frame, const QStringList& paths) {
  for (const QString& path : paths) {
    if (QWidget* open = frame.FindDocumentByPath(WindowKind::kChannelTable, path)) {
      frame.FocusDocument(open);
      continue;
    }
    auto* window = new TDVBInfo(frame, {});
    if (!window->OpenFile(path)) {
      const QString reason = window->Title();
      delete window;
      ShowBox(&frame, true, Tr(27), reason);  // "Ошибка открытия файла"
      continue;
    }
    QMdiSubWindow* sub = frame.AddDocument(window);
    sub->resize(640, 320);
    sub->show();
  }
}

}  // namespace dravion
