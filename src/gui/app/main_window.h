// TMainWindow: the frame of the multiple-document interface.
#pragma once
#include <QMainWindow>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <functional>
#include <memory>

#include "app/shell_link.h"
#include "common/window_kind.h"

class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QToolBar;
class QMimeData;

namespace dravion {

class SettingsStore;
class TConfigForm;
class TDocumentWindow;
class DeviceEventSource;
class DeviceChangeWatcher;
class TFramePanels;
class TDocumentPlacer;

class TMainWindow : public QMainWindow {
  Q_OBJECT
 public:
  // Opens a list of paths of one document type (the type of the first path decides).
  using DocumentOpener = std::function<void(TMainWindow& frame, const QStringList& paths)>;

  explicit TMainWindow(SettingsStore& settings, QWidget* parent = nullptr);
  ~TMainWindow() override;

  // --- Documents -----------------------------------------------------------------
  // Registers the opener of a document type by extension (without dot, any case).
  void RegisterDocumentType(const QStringList& extensions, DocumentOpener opener);
  // Opens documents by type; paths of an unregistered type open nothing.
  void OpenDocuments(const QStringList& paths);
  // Adds a document window to the frame. The window has set its object name to the name
  // the language files know it by (its class name when it has set none); later instances
  // get "_1", "_2", ... appended. Returns its sub-window, which opens (at its first show)
  // inside the visible work area, raised and active.
  QMdiSubWindow* AddDocument(QWidget* document);
  // Children in stacking order, the active one first.
  QList<QWidget*> Documents() const;
  // The first child of one of these kinds, skipping closing windows when asked.
  QWidget* FirstDocument(const QList<WindowKind>& kinds, bool skipClosing = false) const;
  // TopDocument: the first TTRMeas, TSatList, TPMForm or TTRReviewForm.
  QWidget* TopDocument() const;
  // TopFileDocument: the first TSatList, TPMForm, TTRReviewForm or TDVBInfo.
  QWidget* TopFileDocument() const;
  // The window of that kind holding the file (compared without regard to case).
  QWidget* FindDocumentByPath(WindowKind kind, const QString& path) const;
  // The kind of a document window (kOther for a widget that is none).
  static WindowKind KindOf(const QWidget* document);
  void FocusDocument(QWidget* document);
  QMdiArea* MdiArea() const { return mdi_; }
  // "Каскадом": the windows one below the other, each keeping its size (cut to the area).
  void CascadeDocuments();

  // --- Commands -------------------------------------------------------------------
  // The frame's menu and tool-bar actions by objectName ("mnuOpen", "tbSave", ...).
  QAction* Action(const QString& name) const;
  QMenu* Menu(const QString& name) const;
  // Connects a command that another part of the program provides (the modes, the
  // meter's directories, the LNB dictionary, ...) and enables its item. Items without
  // a command stay disabled.
  void SetCommand(const QString& actionName, std::function<void()> command);
  // Whether a command was connected to that item.
  bool HasCommand(const QString& actionName) const { return commanded_.contains(actionName); }

  // --- Control panels, status bar, "Спектры и транспондеры" --------------------------
  TFramePanels& Panels() const { return *panels_; }
  // UpdateFramePanels: visibility and enabled states (on every activation change).
  void UpdateFramePanels();
  // SetDeviceStatus: the status picture switches to that state at once.
  void SetDeviceStatus(int state);
  // The control bar's right-click menu ("Спектры и транспондеры").
  QMenu* createPopupMenu() override;

  // --- Start-up --------------------------------------------------------------------
  void SetLink(const ShellLink& link) { link_ = link; }
  const ShellLink& Link() const { return link_; }
  // The program's settings (the document windows' "LastDir" and their own values).
  SettingsStore& Settings() const { return settings_; }
  // The settings dialog; its device-list refresh holds the running mode (HoldMode).
  void SetConfigForm(TConfigForm* form);
  TConfigForm* ConfigForm() const { return configForm_; }
  void SetCommandLineFiles(const QStringList& files) { commandLineFiles_ = files; }
  // Where the frame learns of terminals and USB devices coming and going (the program's
  // udev monitor; a test's own source). The frame owns it and starts it at its first show
  // (at once when that is past). Without one the frame does not follow device changes.
  void SetDeviceEventSource(std::unique_ptr<DeviceEventSource> source);
  DeviceEventSource* DeviceEvents() const { return deviceEvents_; }
  DeviceChangeWatcher* DeviceWatcher() const { return deviceWatcher_; }
  void SetDebugSwitch(bool on) { debug_ = on; }
  bool DebugSwitch() const { return debug_; }
  // The first show waits until the splash has finished.
  void SetSplashFinished(bool finished);
  bool FirstShowDone() const { return firstShowDone_; }

  // Language refresh of the frame: translate it and rebuild the texts it makes itself.
  // Panels added to the frame hook their own refresh here.
  void LanguageRefresh();
  void AddLanguageRefresh(std::function<void()> refresh) { languageRefresh_.push_back(std::move(refresh)); }

  // IdentifyMeter: probes the meter through the link and sets the caption. While another
  // operation holds the link the probe is refused with the busy warning: false, and the
  // caption stays as it is.
  bool IdentifyMeter();
  // "Настройки": the settings dialog and, after OK, the language switch.
  void RunSettings();
  // Hooks around a change of the link ("Настройки", the device-list refresh) for a running
  // mode: stop it (returns whether one was running) and start it again. By default the
  // first live window is stopped when the stop button is enabled (StopMode), and that
  // same window is started again afterwards (StartMode(false)).
  void SetModeStopStart(std::function<bool()> stop, std::function<void()> start) {
    stopMode_ = std::move(stop);
    startMode_ = std::move(start);
  }
  // Holds the running mode stopped while the link changes: the outermost hold stops it,
  // the matching release starts again what that hold stopped; nested holds do nothing.
  void HoldMode();
  void ReleaseMode();

  static QString BaseCaption();  // "Dravion v" and the program version

  // The frame's place on the screen, its docked panels and tool bar are kept in the
  // settings ("FrameGeometry", "FrameState") when it closes and put back when it is built.
  // Without stored values, or with values that do not restore, the frame takes
  // DefaultFrameRect of its screen's available area.
  static QRect DefaultFrameRect(const QRect& available);
  void SaveFrameLayout();

  // The dropped-files receiver: every local path of the drop (at most 1023 characters;
  // longer ones are refused, not cut), in the order given, as one list.
  void OpenDroppedFiles(const QMimeData& data);

 signals:
  void FirstShown();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void BuildMenus();
  QAction* AddAction(QMenu* menu, const char* name, const char* caption, const char* hint = nullptr);
  void FirstShow();
  void RestoreFrameLayout();
  void OnOpen();
  // "Сохранить", from the menu and from the tool bar alike.
  void OnSave();
  void OnSaveAs();
  void OnExport();
  void OnPrint();
  void OnPrintSetup();
  void OnHelp();
  void OnAbout();
  void RebuildWindowMenu();
  // The default mode hooks around a link change.
  bool StopRunningMode();
  void RestartStoppedMode();
  // The device-change reactions: the configured meter unplugged, plugged in again, and
  // the device list changed.
  void OnMeterUnplugged();
  void OnMeterPluggedIn();
  void OnDevicesChanged();

  SettingsStore& settings_;
  ShellLink link_;
  QMdiArea* mdi_ = nullptr;
  TDocumentPlacer* placer_ = nullptr;  // a child of the frame
  QMap<QString, QAction*> actions_;
  QMap<QString, QMenu*> menus_;
  QList<QAction*> windowListActions_;
  QMap<QString, DocumentOpener> openers_;
  TConfigForm* configForm_ = nullptr;
  QStringList commandLineFiles_;
  bool debug_ = false;
  bool splashFinished_ = true;
  bool shown_ = false;
  bool firstShowDone_ = false;
  std::vector<std::function<void()>> languageRefresh_;
  QSet<QString> commanded_;
  TFramePanels* panels_ = nullptr;
  std::function<bool()> stopMode_;
  std::function<void()> startMode_;
  int modeHolds_ = 0;
  bool heldModeRan_ = false;
  QPointer<QWidget> stoppedMode_;  // the window the default stop hook stopped
  std::shared_ptr<LinkObserver> observer_;  // what the link reports to (set at the first show)
  DeviceEventSource* deviceEvents_ = nullptr;    // a child of the frame
  DeviceChangeWatcher* deviceWatcher_ = nullptr;  // a child of the frame
};

}  // namespace dravion
