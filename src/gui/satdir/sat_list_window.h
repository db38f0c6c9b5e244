// TSatList: the satellite list window. File mode holds satellites of .slf/.ini files or
// made here; device mode shows the meter's directory (read by TReadSatList, each change
// written back at once by TStoreSatList) and binds satellites to LNB1/LNB2. Satellites
// move between windows, and in from the file manager, by drag and drop; satellites and
// transponders dragged onto an analyser window become its transponder marks.
#pragma once
#include <QMimeData>
#include <QPointer>
#include <QTreeWidget>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/document.h"
#include "app/mode_window.h"
#include "satdir/sat_directory.h"
#include "satdir/sat_editor.h"
#include "satdir/sat_transfer.h"
#include "spectrum/qt_dispatcher.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;

namespace dravion {

class SettingsStore;
class TMainWindow;
struct FrameState;
class TSatList;

// Satellites dragged out of a satellite list (in-process only).
inline constexpr const char* kSatellitesMimeType = "application/x-dravion-satellites";

class SatListMime : public QMimeData {
  Q_OBJECT
 public:
  QPointer<TSatList> source;
  std::vector<int> satellites;  // selected satellite entries, in tree order
};

// The window's tree: drag source and drop target; it hands drops to its window.
class TSatTree : public QTreeWidget {
  Q_OBJECT
 public:
  explicit TSatTree(TSatList& owner);

 protected:
  void startDrag(Qt::DropActions actions) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  TSatList& owner_;
};

class TSatList : public QWidget, public TDocumentWindow, public ISatListWindow, private SatTransferView {
  Q_OBJECT
 public:
  // Where the user picked last: the tree or the transponder list (Delete acts there).
  enum class Pick { kTree, kList };

  // `frame` and `state` may be null (a window on its own); `state` holds the frame's
  // presets, LNB profile, LNB satellites and device status.
  TSatList(TCommVX40& link, SettingsStore* settings, TMainWindow* frame, FrameState* state,
           QProgressBar* progress, QWidget* parent = nullptr);
  ~TSatList() override;

  // ---- TDocumentWindow / ISatListWindow ----
  WindowKind Kind() const override { return WindowKind::kSatelliteList; }
  QString FilePath() const override;
  bool IsClosing() const override { return closing_; }
  // Applies the panels and asks about the modified satellites (Yes saves them, No leaves
  // them, Cancel keeps the window open); a running read goes on until the window closes.
  bool QueryClose() override;
  void SaveDocument() override { SaveSatLists(); }
  void SaveDocumentAs() override;
  void RefreshLanguage() override;
  bool DeviceMode() const override { return deviceMode_; }
  bool TakeNotifyPending() override;

  // Reads the meter's directory into the window (device mode). False when the read cannot
  // start (another operation holds the link; the busy warning was shown).
  bool StartDirectoryRead();
  // Appends the satellites of list files (.slf/.ini profiles, and satellites.xml lists by
  // their ".xml" suffix); false when some path could not be read.
  bool ReadSatListFiles(const QStringList& paths);
  // Saves the satellites chosen (Save, Save As, the closing question); false when a dialog
  // was cancelled or a file could not be written.
  bool SaveSatLists();

  // ---- State, for the frame and tests ----
  const SatDirectory& Directory() const { return dir_; }
  const std::vector<std::string>& FileNames() const { return names_; }
  bool Modified(int index) const { return index >= 0 && index < int(modified_.size()) && modified_[size_t(index)]; }
  bool FromMeter() const { return fromMeter_; }
  bool Reading() const;
  bool Storing() const { return storing_; }
  int CurrentSat() const { return curSat_; }
  int CurrentTransponder() const { return curTr_; }
  // LNB mark of a satellite's tree entry: 0 none, 1 LNB1, 2 LNB2.
  int LnbMark(int index) const;
  TSatTree* Tree() const { return tree_; }
  QTreeWidget* TransponderList() const { return list_; }
  QTreeWidgetItem* RootItem() const;
  QTreeWidgetItem* SatItem(int index) const;

  // Sets the window title (`title` followed by `tail`, such as " *"), numbered before the
  // tail when another document window of the frame has the same one.
  void SetUniqueTitle(const QString& title, const QString& tail = QString());

  // Selects a tree entry (root: -1, -1; satellite: s, -1; transponder: s, ordinal).
  void Select(int sat, int ordinal = -1);
  // The buttons and menu commands.
  void AddEntry();
  // Deletes what the user picked last: the selected transponder-list rows, or the selected
  // tree entries. Erasing from the meter is asked first.
  void DeleteEntry();
  // The Delete key in the tree: deletes the selected tree entries.
  void DeleteFromTree() {
    lastPick_ = Pick::kTree;
    DeleteEntry();
  }
  void BindToLnb(int lnb);
  // Applies the panels when they differ from the records (the edit triggers).
  void CommitSatPanel();
  void CommitTransponderPanel();

  // Drops (the tree's handlers call these).
  bool AcceptsDrop(const QMimeData* mime) const;
  void DropMime(const QMimeData* mime);
  QMimeData* DragMime() const;

  // Dialog hooks (tests replace them): the save dialog returns the chosen path or "" when
  // cancelled; the question returns QMessageBox::Yes/No/Cancel.
  using SaveDialog = std::function<QString(const QString& proposedPath)>;
  using Question = std::function<int(const QString& caption, const QString& text)>;
  using Notice = std::function<void(const QString& caption, const QString& text)>;
  static void SetDialogHooks(SaveDialog save, Question question, Notice notice);
  // The folder dialog of a save that names several satellites: returns the chosen folder
  // or "" when cancelled.
  using FolderDialog = std::function<QString(const QString& startFolder)>;
  static void SetFolderDialogHook(FolderDialog folder);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Column widths of the transponder list from its width.
  void LayOutTransponderColumns();
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // ---- SatTransferView ----
  void SetHint(const std::string& text) override;
  void SetProgress(int position) override;
  void ResetProgress() override;
  void AddSatellite(int index, const std::string& caption, const std::string& fileName) override;
  void AddTransponder(int satIndex, int transponderIndex, const std::string& caption) override;
  void ReadOver(bool succeeded, const std::optional<Presets>& presets) override;
  void RefreshSatellitePanel() override { ShowSatPanel(); }
  void StoreFailed(const std::string& caption, const std::string& text) override;
  void StoreSucceeded() override;
  void StoreRefused(const std::vector<int>& indices) override;
  // Reads the satellites of these meter slots back into the window (after a refused write).
  void RereadSatellites(const std::vector<uint32_t>& meterSlots);

  void BuildControls();
  void RebuildTree();
  QTreeWidgetItem* MakeSatItem(int index);
  QTreeWidgetItem* MakeTransponderItem(int trIndex);
  void SetSatIcon(int index);
  void OnSelectionChanged();
  void ShowSatPanel();
  void ShowTransponderPanel();
  void FillTransponderList();
  void FillCodeRateList(int modulation, int code);
  void UpdateCaption();
  SatPanelText SatPanel() const;
  TransponderPanelText TransponderPanel() const;
  // Compares and, when they differ, applies; false when a typed value was refused.
  bool ApplyIfChanged(bool transponder);
  void MarkChanged(int index);
  void RunStore();
  bool SaveIndices(const std::vector<int>& indices);
  void LeaveDeviceMode();
  // Asks for the file of every satellite that needs one: one save dialog for a single
  // satellite, one folder for several (and one question before replacing files). Fills
  // `paths` (index for index with `indices`, "" where the name stands); false when the
  // user cancelled.
  bool ChooseSavePaths(const std::vector<int>& indices, std::vector<QString>& paths);

  void DirectoryChanged();
  bool RefuseWhileBusy();
  void ShowNotice(const QString& caption, const QString& text, bool error);
  // Appends the satellites of one satellites.xml list: each is a new, unsaved satellite whose
  // save proposes "NNNE.slf" beside the list. What the list holds that our records cannot
  // (and what the window has no room for) is named in one message. False when the file
  // could not be read or is no satellites.xml.
  bool ReadSatellitesXmlList(const QString& path, std::vector<std::string>& names, std::vector<bool>& unsaved);
  void SetDeviceStatus(int state);
  void ContextMenu(const QPoint& at);

  TCommVX40& link_;
  SettingsStore* settings_;
  QPointer<TMainWindow> frame_;
  FrameState* state_;
  QPointer<QProgressBar> progress_;

  SatDirectory dir_;
  std::vector<std::string> names_;
  std::vector<bool> modified_;
  std::vector<int> lnbMarks_;
  int curSat_ = -1;
  int curTr_ = -1;
  int curTrOrdinal_ = -1;
  int newCount_ = 0;
  bool deviceMode_ = false;
  bool fromMeter_ = false;
  bool saveAs_ = false;
  bool closing_ = false;
  bool notifyPending_ = false;
  bool freqTyped_ = false;
  bool storing_ = false;
  bool filling_ = false;  // the panels are being filled from the records
  Pick lastPick_ = Pick::kTree;

  QtDispatcher dispatcher_;
  SatTransferHandler handler_;
  std::unique_ptr<TReadSatList> read_;

  TSatTree* tree_ = nullptr;
  QPushButton* addButton_ = nullptr;
  QPushButton* deleteButton_ = nullptr;
  QGroupBox* satGroup_ = nullptr;
  QLineEdit* nameEdit_ = nullptr;
  QLineEdit* posEdit_ = nullptr;
  QComboBox* bandBox_ = nullptr;
  QLabel* countLabel_ = nullptr;
  QLabel* dateLabel_ = nullptr;
  QTreeWidget* list_ = nullptr;
  QGroupBox* tpGroup_ = nullptr;
  QLineEdit* freqEdit_ = nullptr;
  QLineEdit* rateEdit_ = nullptr;
  QComboBox* polBox_ = nullptr;
  QComboBox* modBox_ = nullptr;
  QComboBox* fecBox_ = nullptr;
  QMenu* bindMenu_ = nullptr;
  QAction* bindLnb1_ = nullptr;
  QAction* bindLnb2_ = nullptr;
};

// Opens .slf/.ini files in one new file-mode window (error box and no window when a path
// cannot be read).
TSatList* OpenSatListFiles(TMainWindow& frame, const QStringList& paths, SettingsStore& settings);
// "Новый... → ...справочник спутников": an empty file-mode window.
TSatList* NewSatList(TMainWindow& frame, SettingsStore& settings);
// "Справочник спутников" and the LNB panel's satellite button: a device-mode window
// reading the meter's directory; none when one is open, the meter is not found or the
// read cannot start. `probeOnly`: the satellite button's probe instead of identification.
TSatList* OpenSatDirectory(TMainWindow& frame, SettingsStore& settings, bool fromButton);

}  // namespace dravion
