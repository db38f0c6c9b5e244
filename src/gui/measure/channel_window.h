// TDVBInfo: the DVB channel table window ("Таблица каналов"). It shows the service list
// of the tuned transponder, read live from the meter by a ChannelTablePoller, or the table
// stored in a .chl file, and saves the table to such a file.
//
// Threads: the poller reads the meter on its own thread; every poll result reaches the
// window on the interface thread through the window's dispatcher, and only there are the
// widgets written. Closing the window stops and joins the poller (cancelling a result
// still queued), sets the link's OperationIdle and frees the window.
#pragma once
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "app/document.h"
#include "measure/channel_table.h"

class QTableWidget;

namespace dravion {

class TMainWindow;
class QtDispatcher;
class ChannelTablePoller;

class TDVBInfo : public QWidget, public TDocumentWindow {
  Q_OBJECT
 public:
  // Reads the meter's table with the link's ReadChannelTable(part).
  using ReadTableHook =
      std::function<bool(int part, int& status, int& count, std::vector<ChannelEntry>& entries)>;

  // `paused` answers whether the measurement window is paused; it is asked on the poller's
  // thread, so it must be safe to call there (read an atomic). Empty for a window opened
  // from a file, whose poller stays idle. The meter is reached through the program's link.
  TDVBInfo(TMainWindow& frame, std::function<bool()> paused, QWidget* parent = nullptr);
  // The same with another way to the meter (tests, other links); `operationIdle` sets the
  // link's OperationIdle when the reading ends and when the window closes.
  TDVBInfo(TMainWindow& frame, std::function<bool()> paused, ReadTableHook read,
           std::function<void()> operationIdle, QWidget* parent = nullptr);
  ~TDVBInfo() override;

  // Asks the meter for the table anew: clears the list and the count and restarts the
  // poll (the measurement window's "DVB Info" and every change of the tuning). A request
  // made while the poller sleeps around its start command is kept and runs next.
  void ReadTable();
  // Opens a .chl document. On failure the title holds the reason ("Неверная длина
  // файла!", "Неизвестный тип файла!", ...) and false is returned.
  bool OpenFile(const QString& path);
  // Writes the table to `path` (the window takes the path as its document). A failed
  // write leaves the old file as it was and returns false with `error` naming the reason.
  bool SaveTo(const QString& path, QString* error = nullptr);

  const std::vector<ChannelEntry>& Entries() const { return view_.entries; }
  // The document's path, or the reason the last open failed; empty for a live table.
  QString Title() const;
  // The window caption: "Чтение списка каналов ..." while reading, then the list's
  // caption ("Список каналов. Всего - 3 записей.", "Список каналов пуст.").
  QString Caption() const { return windowTitle(); }
  // The progress dots shown while the meter reads the table.
  QString Dots() const;
  QTableWidget* Table() const { return table_; }
  ChannelTablePoller& Poller() const { return *poller_; }
  // Whether the window reads from the meter (false for a window opened from a file).
  bool Live() const { return static_cast<bool>(paused_); }

  // ---- TDocumentWindow ----
  WindowKind Kind() const override { return WindowKind::kChannelTable; }
  QString FilePath() const override { return fileOpen_ ? title_ : QString(); }
  bool IsClosing() const override { return closing_; }
  void SaveDocument() override;
  void SaveDocumentAs() override;
  // "Печать...": the table through the protocol print layout, in its modal preview;
  // "Параметры печати": that layout's printer.
  void PrintDocument() override;
  void PrintSetup() override;
  void RefreshLanguage() override;

  // The text of the last failed save's message (empty after a good one).
  QString LastSaveError() const { return lastSaveError_; }

  // Test hooks for the dialogs: the save-file chooser (returns "" for cancel) and the
  // message boxes (`critical` false: an information box). Empty: the real dialogs.
  using FileChooser = std::function<QString(QWidget* parent, const QString& directory, const QString& filter,
                                            const QString& proposed)>;
  static FileChooser& SaveFileChooser();
  using MessageBox = std::function<void(QWidget* parent, bool critical, const QString& caption, const QString& text)>;
  static MessageBox& MessageBoxHook();

 signals:
  // The window is closing: the owner drops its reference here (it may also hold a
  // QPointer). Emitted once, before the poller is stopped.
  void Closing();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void Build();
  void OnTable(int status, int count, const std::vector<ChannelEntry>& entries);
  void FillList();
  void LayOutColumns();
  void ApplyColumnCaptions();
  void ShowSaveFailure(const QString& path, const QString& reason);
  void Shutdown();

  TMainWindow& frame_;
  std::function<bool()> paused_;
  std::function<void()> operationIdle_;
  std::unique_ptr<QtDispatcher> dispatcher_;
  std::unique_ptr<ChannelTablePoller> poller_;
  ChannelTableView view_;
  QString title_;
  bool fileOpen_ = false;
  bool closing_ = false;
  bool shutDown_ = false;
  QString lastSaveError_;
  QTableWidget* table_ = nullptr;
};

// Opens each .chl file in a channel table window of its own (the frame's "CHL" opener);
// a file already open is brought to the front. A file that does not open is reported with
// the reason as the message and its path as the title.
void OpenChannelTableFiles(TMainWindow& frame, const QStringList& paths);

}  // namespace dravion
