#include "spectrum/analyser_window.h"

#include "app/last_dir.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QMimeData>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "app/frame_panels.h"
#include "app/localize_qt.h"
#include "app/main_window.h"
#include "app/spectra_panel.h"
#include "common/files.h"
#include "common/tables.h"
#include "link/comm_vx40.h"
#include "link/link_batch.h"
#include "satdir/sat_editor.h"
#include "satdir/sat_records.h"
#include "settings/settings.h"
#include "spectrum/csv_export.h"
#include "spectrum/spectrum_commands.h"
#include "spectrum/jpeg_export.h"
#include "spectrum/spectrum_print_layout.h"
#include "spectrum/qt_dispatcher.h"
#include "spectrum/spectrum_plot_widget.h"
#include "spectrum/widget_live_plot.h"

namespace dravion {

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }

QString CentreQText(const SpectrumRecord& r, bool rf) {
  const double f = rf ? RfFromIf(r, IfCentre(r)) : IfCentre(r);
  // Whole kHz, so that no rounding creeps into the text.
  const long long khz = static_cast<long long>(f * 1000.0 + (f >= 0 ? 0.5 : -0.5));
  return QString::asprintf("%lld.%03lld", khz / 1000, std::llabs(khz % 1000));
}
}  // namespace

TTRReviewForm::FileChooser& TTRReviewForm::SaveFileChooser() {
  static FileChooser chooser;
  return chooser;
}

TTRReviewForm::CloseQuestion& TTRReviewForm::CloseQuestionBox() {
  static CloseQuestion question;
  return question;
}

TTRReviewForm::ErrorMessage& TTRReviewForm::ErrorMessageBox() {
  static ErrorMessage message;
  return message;
}

void TTRReviewForm::ShowError(const QString& text) {
  if (ErrorMessageBox()) ErrorMessageBox()(this, Tr(kMsgErrorCaption), text);
  else QMessageBox::critical(this, Tr(kMsgErrorCaption), text);
}

void TTRReviewForm::ReportSaveFailure(const QString& path, int error) {
  // Without a reason from the system the message says so in its own words.
  if (error == 0) ShowError(QString("%1\r\n%2").arg(path, Tr(30)));
  else
    ShowError(QString("%1 %2\r\n%3").arg(Tr(kMsgCannotSaveFile), path,
                                         QString::fromLocal8Bit(SystemErrorText(error).c_str())));
}

TTRReviewForm::TTRReviewForm(TCommVX40& link, SettingsStore* settings, QWidget* parent)
    : QWidget(parent), link_(link), settings_(settings) {
  setObjectName("TTRReviewForm");
  setAttribute(Qt::WA_DeleteOnClose, false);
  setAcceptDrops(true);
  setMinimumSize(320, 200);
  view_ = new SpectrumPlotWidget(this);
  view_->setObjectName("TRRView");
  view_->setAccessibleName(Tr(69));  // "Спектр"
  view_->SetAutoLevel(true);
  view_->SetSpectrumSet(&set_);
  view_->SetSweepPosition(-1);
  plot_ = std::make_unique<WidgetLivePlot>(view_);
  dispatcher_ = std::make_unique<QtDispatcher>(this);
  {
    // The window's own meter commands run on the interface thread: they never wait on a
    // batch that holds the link (link/link_batch.h).
    auto meter = std::make_unique<LinkLiveMeter>(link_);
    meter->SetInterfaceThread(std::this_thread::get_id());
    meter_ = std::move(meter);
  }
  engine_ = std::make_unique<LiveEngine>(*meter_, *dispatcher_, set_, *plot_);
  // A meter lost during the sweep shows at once in the status bar; its return brings back
  // the sweep's animation.
  engine_->onMeterLostChanged = [this](bool lost) {
    if (lost) {
      link_.Observer()->StatusText(Text(24));
      if (state_) state_->deviceStatus = 4;
    } else if (running_ && state_) {
      state_->deviceStatus = 3;
    }
  };
  // A front-end change the link was too busy for, taken by the meter with a later cycle.
  engine_->onFrontEndApplied = [this] {
    FrontEndTaken(pendingPanelFrontEnd_);
    RefreshSelectors();
    if (rfFieldAwaitsLo_) {
      rfFieldAwaitsLo_ = false;
      RefreshPanel();
      ShowTypedCentre(0);
    }
  };
  // A window that is not live holds no live spectrum until it is made live.
  set_.spectra.clear();
  setWindowTitle(Tr(63));

  connect(view_, &SpectrumPlotWidget::modified, this, [this] { SetModified(true); });
  connect(view_, &SpectrumPlotWidget::readoutsChanged, this, [this](const QString& marker0, const QString& title) {
    readoutMarker_ = marker0.toStdString();
    readoutTitle_ = title.toStdString();
    if (active_) ShowInPanels(kPartReadouts);
  });
  connect(view_, &SpectrumPlotWidget::zoomModeChanged, this, [this](bool on) {
    zoomSelect_ = on;
    if (active_) ShowInPanels(kPartZoom);
  });
  connect(view_, &SpectrumPlotWidget::markersChanged, this, [this](int) {
    if (active_) ShowInPanels(kPartMarkers);
  });
}

TTRReviewForm::~TTRReviewForm() {
  StopThread();
  view_->SetSpectrumSet(nullptr);
}

void TTRReviewForm::ShowInPanels(unsigned parts) {
  if (host_) host_->WindowChanged(this, parts);
}

PanelValues TTRReviewForm::Values() const { return host_ ? host_->Values() : PanelValues{}; }

WindowPanelState TTRReviewForm::PanelState() const {
  WindowPanelState st;
  st.kind = WindowKind::kSpectrum;
  st.live = live_;
  st.fillsSpectrumPanel = active_ && state_ && !set_.spectra.empty();
  if (!set_.spectra.empty()) {
    const SpectrumRecord& r = set_.spectra[0].record;
    st.polarisation = r.Polarisation();
    st.storedAttenuator = r.Attenuator();
    st.rfCentre = CentreQText(r, true).toStdString();
    st.ifCentre = CentreQText(r, false).toStdString();
    st.spanMHz = r.spanMHz;
    st.maxResolutionChecked = live_ ? engine_->Params().fineMode == 1 || r.spanMHz == 100 || r.spanMHz == 200
                                    : r.pointCount > 0 && double(r.spanMHz) / r.pointCount < 1.0;
    if (!live_) {
      st.loEntries = {QString::asprintf("%i %s", int(r.loMHz), "").toStdString()};
      st.loSelection = 0;
    }
  }
  if (live_) {
    st.loEntries = loEntries_;
    st.loSelection = loSelection_;
    st.lnbSelection = lnbSelection_;
    st.polarisationSelectable = polarisationSelectable_;
  }
  st.lnbName = ProfileRecord()->Name();
  // The VX-30 has no attenuator choice; a live window shows the one it sweeps with.
  st.attenuator = Variant() == kVariantVX30 ? 1 : (live_ ? attenuatorChoice_ : -1);
  st.units = view_->LevelUnits();
  st.maxHold = view_->MaxHoldOn();
  for (size_t i = 0; i < set_.spectra.size(); ++i) {
    // The row number shown counts from 1; the helper takes the zero-based index.
    const auto texts = SpectraListRowTexts(set_.spectra[i].record, static_cast<int>(i));
    st.spectrumRows.push_back({set_.spectra[i].shown, {texts.begin(), texts.end()}});
  }
  for (size_t i = 0; i < set_.marks.size(); ++i) {
    const TrrTransponder& t = set_.marks[i].record;
    const int modulation = t.fecMod >> 5;
    QString rate = QString::fromStdString(CodeRateText(t.fecMod & 0x1F, modulation));
    if (modulation >= 0 && modulation <= 4) rate += QString("    (%1)").arg(U(kStandardModulationNames[modulation]));
    st.transponderRows.push_back(
        {set_.marks[i].shown,
         {QString::asprintf("%i", int(i) + 1).toStdString(), QString::asprintf("%i", int(t.freqMHz)).toStdString(),
          QString(QChar(kPolarisationLetters[t.polarisation & 3])).toStdString(),
          QString::asprintf("%2.3f", t.symbolRate * 0.001).toStdString(), rate.toStdString()}});
  }
  st.filterChoice = filterChoice_;
  st.markerText = readoutMarker_;
  st.titleText = readoutTitle_;
  st.zoomSelect = zoomSelect_;
  st.markerCount = view_->MarkerCount();
  st.autoLevel = view_->AutoLevel();
  st.running = running_;
  st.spanChoice = spanChoice_;
  st.steppedField = steppedField_;
  st.steppedCaret = steppedCaret_;
  return st;
}

void TTRReviewForm::SetModeMenuItems(QAction* analyser, QAction* measurement) {
  analyserItem_ = analyser;
  measurementItem_ = measurement;
}

void TTRReviewForm::SetModified(bool on) {
  modified_ = on;
  RefreshCaption();
}

int TTRReviewForm::Variant() const { return link_.DeviceVariant(); }

const LnbProfile* TTRReviewForm::ProfileRecord() const {
  if (state_) return &state_->lnbProfile;
  return &engine_->Profile();
}

// ---------------------------------------------------------------------------------------
// Documents

bool TTRReviewForm::LoadFile(const QString& path) {
  const TrrLoadResult r = LoadTrr(path.toStdString(), set_);
  if (!r.ok) {
    fileName_ = QString::fromStdString(r.message);
    return false;
  }
  fileName_ = path;
  view_->SetSweepPosition(-1);
  view_->ClearMaxHold();
  view_->ResetView();
  setWindowTitle(QString("%1 - %2").arg(fileName_, QString::fromStdString(set_.header.Title())));
  RefreshSelectors();
  RefreshLists();
  view_->Redraw();
  view_->UpdateReadouts();
  return true;
}

bool TTRReviewForm::LoadFromMeter(int slot) {
  if (static_cast<int>(set_.spectra.size()) >= kMaxSpectra) return false;
  SpectrumEntry entry;
  // A user's drop: refused with the busy warning while another operation holds the link.
  const LinkTry read = RunLinkOperationOrRefuse(link_, [&] {
    if (!ReadSpectrumHeader(link_, slot, entry.record)) return false;
    if (entry.record.slot == kSpectrumEmptySlot) return false;  // an empty slot holds nothing to show
    return ReadSpectrumRecord(link_, slot, entry.record, entry.samples);
  });
  const bool ok = read == LinkTry::kDone;
  if (ok) {
    entry.samples.resize(entry.record.pointCount, 0);
    entry.shown = true;
    set_.spectra.push_back(std::move(entry));
  }
  if (ok) {
    UpdateFrequencyRange(set_);
    view_->ResetView();
    setWindowTitle(Tr(109));
    RefreshSelectors();
    RefreshLists();
    view_->Redraw();
    view_->UpdateReadouts();
    RefreshPanel();
  }
  return ok;
}

QString TTRReviewForm::DefaultBaseName() const {
  const QString spectrum = Tr(69);
  return spectrumNumber_ > 0 ? QString("%1 #%2").arg(spectrum).arg(spectrumNumber_) : spectrum;
}

static QString ChooseFile(QWidget* parent, const QString& directory, const QString& filter, const QString& proposed,
                          const QString& suffix) {
  if (TTRReviewForm::SaveFileChooser()) return TTRReviewForm::SaveFileChooser()(parent, directory, filter, proposed);
  QFileDialog dialog(parent);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix(suffix);
  // The filters are written "text|pattern|text|pattern".
  const QStringList parts = filter.split('|');
  QStringList filters;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString pattern = parts[i + 1];
    filters << QString("%1 (%2)").arg(parts[i].section(" (", 0, 0), pattern.replace(';', ' '));
  }
  dialog.setNameFilters(filters);
  if (!directory.isEmpty()) dialog.setDirectory(directory);
  if (!proposed.isEmpty()) dialog.selectFile(proposed);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first();
}

bool TTRReviewForm::SaveTrrFile(const QString& path, bool adopt) {
  std::optional<int> attenuator;
  if (live_ && !set_.spectra.empty())
    attenuator = host_ ? std::max(Values().attenuator, 0) : set_.spectra[0].record.Attenuator();
  std::function<void(SpectrumSet&)> stamp;
  if (live_ && !set_.spectra.empty()) stamp = [](SpectrumSet& s) { StampTrrNow(s); };
  if (live_ && !set_.spectra.empty()) {
    // The live spectrum keeps room for any sweep; the file gets its points only (a .trr
    // header's point count describes the samples that follow it).
    SpectrumSet out;
    out.header = set_.header;
    out.marks = set_.marks;
    {
      std::lock_guard lock(view_->PlotLock());
      out.spectra = set_.spectra;
    }
    out.spectra[0].samples.resize(out.spectra[0].record.pointCount);
    if (!SaveTrr(path.toStdString(), out, attenuator, stamp)) {
      ReportSaveFailure(path, errno);
      return false;
    }
    set_.header = out.header;
    std::lock_guard lock(view_->PlotLock());
    const uint16_t points = set_.spectra[0].record.pointCount;
    set_.spectra[0].record = out.spectra[0].record;
    set_.spectra[0].record.pointCount = points;
  } else if (!SaveTrr(path.toStdString(), set_, attenuator, stamp)) {
    ReportSaveFailure(path, errno);
    return false;
  }
  if (adopt) fileName_ = path;
  modified_ = false;
  RefreshCaption();
  return true;
}

bool TTRReviewForm::Save() {
  if (fileName_.isEmpty() || !QFileInfo(fileName_).isFile()) return SaveAs();
  return SaveTrrFile(fileName_, true);
}

bool TTRReviewForm::SaveAs() {
  // The dialog starts in the last folder used, at first the documents folder; a new
  // spectrum is proposed there under its default name.
  const QString dir = ReadLastDir(settings_);
  const QString proposed = fileName_.isEmpty() ? QDir(dir).filePath(DefaultBaseName() + ".trr") : QString();
  const QString name = ChooseFile(this, dir, Tr(68), proposed, "trr");
  if (name.isEmpty()) return false;
  const QString ext = QFileInfo(name).suffix().toLower();
  bool ok = false;
  if (ext == "trr") {
    ok = SaveTrrFile(name, true);
    // Only a folder that took the file is remembered for the next dialog.
    if (ok) StoreLastDir(settings_, name);
  } else if (ext == "jpg") {
    ok = ExportTo(name);
  } else {
    // Any other name gets the set as .trr under that name; the window keeps its own.
    ok = SaveTrrFile(name, false);
  }
  RefreshCaption();
  return ok;
}

bool TTRReviewForm::Export() {
  const QString dir = ReadLastDir(settings_);
  QString proposed;
  if (!fileName_.isEmpty()) {
    const QFileInfo info(fileName_);
    proposed = QDir(info.absolutePath()).filePath(info.completeBaseName() + ".jpg");
  } else {
    proposed = QDir(dir).filePath(DefaultBaseName() + ".jpg");
  }
  const QString name = ChooseFile(this, dir, Tr(130), proposed, "jpg");
  if (name.isEmpty()) return false;
  return ExportTo(name);
}

bool TTRReviewForm::ExportTo(const QString& path) {
  const QString ext = QFileInfo(path).suffix().toLower();
  bool ok = false;
  if (ext == "jpg") {
    if (view_->Image().isNull()) view_->Redraw();
    ok = SaveJpeg(view_->Image(), path);
  } else if (ext == "csv") {
    ok = ExportSpectrumCsv(path.toStdString(), set_, view_->LevelUnits() == 1);
  } else {
    // Only a picture or a table can be exported: say so rather than write nothing.
    ShowError(QString("%1\r\n%2").arg(path, Tr(kMsgUnknownFileType)));
    return false;
  }
  if (!ok) ReportSaveFailure(path, errno);
  return ok;
}

static void FillPrintLayout(TTRReviewForm& w, SpectrumPlotWidget* view, SpectrumSet& set, bool live, const QString& fileName) {
  if (live && !set.spectra.empty()) StampTrrNow(set);
  QImage picture;
  view->RenderTo(picture, TPrintSPForm::kPictureWidth, TPrintSPForm::kPictureHeight);
  PrintSPForm().Fill(set, fileName, picture, QDateTime::currentDateTime(), view->MarkerReadouts());
  (void)w;
}

void TTRReviewForm::Print() {
  FillPrintLayout(*this, view_, set_, live_, fileName_);
  PrintSPForm().Preview(this, [this](const QString& target, int error) { ReportSaveFailure(target, error); });
}

bool TTRReviewForm::PrintToPdf(const QString& path) {
  FillPrintLayout(*this, view_, set_, live_, fileName_);
  if (PrintSPForm().PrintToPdf(path)) return true;
  ReportSaveFailure(path, errno);
  return false;
}

void TTRReviewForm::PrintSetup() {
  // The print layout keeps the printer, so what is chosen here holds for the next print.
  QPrintDialog dialog(&PrintSPForm().Printer(), this);
  dialog.exec();
}

// ---------------------------------------------------------------------------------------
// Live mode

void TTRReviewForm::PrepareLive() {
  PrepareLiveSpectrum(set_, link_.BandLow(), link_.BandHigh());
  set_.header.spectrumCount = 1;
  view_->ClearMaxHold();
  view_->SetSweepPosition(0);
  UpdateFrequencyRange(set_);
}

bool TTRReviewForm::StartLive() {
  if (set_.spectra.empty()) PrepareLive();
  live_ = true;
  threadStopped_ = false;
  LiveStartInput in;
  const PanelValues values = Values();
  const int spanCount = static_cast<int>(values.spanEntries.size());
  in.active = active_ || !host_;
  if (host_ && spanCount > 0) {
    in.span.text = values.spanText;
    in.span.position = std::max(values.spanPosition, 0);
    if (spanCount > kSpanEntry1200) in.spanEntry1200 = values.spanEntries[kSpanEntry1200];
  } else {
    in.span.text = std::to_string(set_.spectra[0].record.spanMHz);
    in.span.position = 3;
  }
  in.span.maxResolution = host_ && values.maxResolutionEnabled && values.maxResolutionChecked;
  const LiveStartResult r = engine_->StartLive(in);
  setWindowTitle(Tr(109));
  if (r.selectSpanEntry1200 && spanCount > kSpanEntry1200) {
    spanChoice_ = kSpanEntry1200;
    ShowInPanels(kPartSpanChoice);
  }
  if (state_) {
    engine_->MeterPresets().Encode(state_->presets.data());
    if (r.tuned) state_->lnbProfile = engine_->Profile();
  }
  if (r.started) {
    running_ = true;
    // A VX-30 of hardware revision 6 or later with the new firmware sweeps one point more
    // than it counts: the last point lies at the end of the span and is drawn too.
    view_->SetLiveExtraPoint(Variant() == kVariantVX30 && link_.HardwareRevision() > 5 && link_.NewFirmware());
    ShowInPanels(kPartRunning);
    if (state_) state_->deviceStatus = 3;
    RefreshSelectors();
    RefreshLists();
    lastFrontEnd_ = PanelFrontEnd();
    attenuatorChoice_ = Values().attenuator;
  }
  RefreshPanel();
  return r.started;
}

void TTRReviewForm::StopLive() {
  engine_->StopLive();
  running_ = false;
  ShowInPanels(kPartRunning);
  if (state_) state_->deviceStatus = 0;
}

void TTRReviewForm::StartMode(bool /*fromButton*/) {
  if (!live_) return;
  if (engine_->Paused()) StartLive();
}

void TTRReviewForm::StopThread() {
  if (threadStopped_) return;
  threadStopped_ = true;
  // Release a worker waiting for this thread before waiting for the worker.
  dispatcher_->Cancel();
  engine_->Terminate();
}

// ---------------------------------------------------------------------------------------
// Refreshes

void TTRReviewForm::RefreshCaption() {
  QString caption = fileName_.isEmpty() ? Tr(70) : fileName_;
  if (modified_) caption += " *";
  setWindowTitle(caption);
}

void TTRReviewForm::RefreshLists() { ShowInPanels(kPartLists); }

void TTRReviewForm::RefreshPanel() {
  if (!active_ || !state_ || set_.spectra.empty()) return;
  // The list's row of the spectrum shows its centre and span as they are now.
  ShowInPanels(kPartSpectrumFields | kPartLists);
}

void TTRReviewForm::RefreshSelectors() {
  unsigned parts = kPartSelectors;
  if (!set_.spectra.empty()) {
    SpectrumRecord& r = set_.spectra[0].record;
    if (!live_) {
      view_->Redraw();
    } else if (state_) {
      const LnbProfile& profile = state_->lnbProfile;
      engine_->SetProfile(profile);
      const PanelValues values = Values();
      // No LNB chosen yet: the first one.
      lnbSelection_ = values.lnb < 0 && values.lnbCount > 0 ? 0 : -1;
      const int lnb = lnbSelection_ == 0 ? 0 : std::max(values.lnb, 0);
      const LnbConverter& c = profile.converters[lnb == 1 && profile.TwoConverters() ? 1 : 0];
      if (host_) {
        const int previous = std::max(values.band, 0);
        loEntries_ = {QString::asprintf("%i %s", int(c.lowerMHz), "").toStdString()};
        loFrequencies_ = {int(c.lowerMHz)};
        if (c.oscillatorSelect != 0) {
          loEntries_.push_back(QString::asprintf("%i %s", int(c.upperMHz), "").toStdString());
          loFrequencies_.push_back(int(c.upperMHz));
        }
        const int count = static_cast<int>(loEntries_.size());
        int index = r.loMHz == c.lowerMHz ? 0 : (c.oscillatorSelect != 0 && r.loMHz == c.upperMHz ? 1 : previous);
        if (index >= count) index = count - 1;
        loSelection_ = index;
        r.loMHz = index == 0 ? c.lowerMHz : (index == 1 ? c.upperMHz : 0);
        r.SetPolarisation(std::clamp(values.polarisation, 0, 3));
        polarisationSelectable_ = c.polarisationSelect != 0;
      }
      UpdateFrequencyRange(set_);
      if (active_) parts |= kPartSpectrumFields;
    }
  }
  ShowInPanels(parts);
}

void TTRReviewForm::SetActive(bool active) {
  if (active) {
    if (analyserCell_) analyserCell_(this);
    active_ = true;
    // The bar and the lists show this window's spectrum from now on: its LO, polarisation
    // and attenuator, its centre and span, its rows (not what another window left there).
    unsigned parts = kPartLists;
    if (state_ && !set_.spectra.empty()) parts |= kPartSelectors | kPartSpectrumFields;
    ShowInPanels(parts);
    view_->setEnabled(true);
  } else {
    view_->setEnabled(false);
    active_ = false;
  }
}

void TTRReviewForm::RefreshLanguage() {
  view_->setAccessibleName(Tr(69));  // "Спектр"
  RefreshCaption();
  if (live_ && fileName_.isEmpty()) setWindowTitle(Tr(109));
  RefreshLists();
}

// ---------------------------------------------------------------------------------------
// The spectrum panel's changes

std::array<int, 3> TTRReviewForm::PanelFrontEnd() const {
  const PanelValues values = Values();
  return {values.polarisation, values.band, values.lnb};
}

void TTRReviewForm::ApplyFrontEndChange() {
  FrontEndSelection sel;
  const PanelValues values = Values();
  sel.polarisation = values.polarisation;
  sel.band = values.band;
  sel.lnb = values.lnb;
  sel.attenuator = values.attenuator;
  const int units = host_ ? std::max(values.units, 0) : view_->LevelUnits();
  const bool applied = !set_.spectra.empty() && engine_->ApplyFrontEndChange(sel, units);
  const std::array<int, 3> frontEnd = PanelFrontEnd();
  if (live_ && (applied || engine_->FrontEndPending())) attenuatorChoice_ = values.attenuator;
  if (applied)
    FrontEndTaken(frontEnd);
  else if (engine_->FrontEndPending())
    pendingPanelFrontEnd_ = frontEnd;  // sent with a later cycle of the sweep
  RefreshSelectors();
}

void TTRReviewForm::FrontEndTaken(const std::array<int, 3>& frontEnd) {
  // Another polarisation, band or LNB is another signal: the maximum held from the old
  // one would only mislead, so it starts afresh (a change of units or attenuator keeps it).
  if (!live_ || frontEnd == lastFrontEnd_) return;
  if (lastFrontEnd_[0] >= 0) {
    view_->ClearMaxHold();
    view_->Redraw();
  }
  lastFrontEnd_ = frontEnd;
  RefreshLists();
}

void TTRReviewForm::ApplyPanelChange() {
  if (!active_ || !view_->isEnabled() || !live_) return;
  SpanChoice span;
  const PanelValues values = Values();
  if (host_) {
    span.text = values.spanText;
    span.position = std::max(values.spanPosition, 0);
  } else {
    span.text = std::to_string(set_.spectra[0].record.spanMHz);
  }
  span.maxResolution = host_ && values.maxResolutionEnabled && values.maxResolutionChecked;
  const int units = host_ ? std::max(values.units, 0) : view_->LevelUnits();
  const bool hold = host_ ? values.maxHold : view_->MaxHoldOn();
  engine_->ApplyPanelChange(span, units, hold);
  RefreshPanel();
}

void TTRReviewForm::StepCentre(int direction, CentreEdit edit) {
  if (set_.spectra.empty()) return;
  const PanelValues values = Values();
  const bool rf = edit == CentreEdit::kRf;
  const std::string text = host_ ? (rf ? values.rfCentre : values.ifCentre)
                                 : CentreQText(set_.spectra[0].record, false).toStdString();
  const int caret = host_ ? (rf ? values.rfCaret : values.ifCaret) : 0;
  const bool focused = host_ && (rf ? values.rfFocused : values.ifFocused);
  const bool hold = host_ ? values.maxHold : view_->MaxHoldOn();
  engine_->StepCentre(direction, text, caret, focused, hold);
  steppedField_ = rf ? 0 : 1;
  steppedCaret_ = caret;
  ShowInPanels(kPartStepField);
  RefreshPanel();
}

void TTRReviewForm::SetIfCentre(int mhz, int khz) {
  if (set_.spectra.empty()) return;
  const bool hold = host_ ? Values().maxHold : view_->MaxHoldOn();
  engine_->SetIfCentre(mhz, khz, hold);
  RefreshPanel();
  // A centre moved into the band shows as moved.
  ShowTypedCentre(1);
}

void TTRReviewForm::SetRfCentre(const std::string& text) {
  if (set_.spectra.empty()) return;
  const int span = set_.spectra[0].record.spanMHz;
  const auto choice = CentreForRfText(text, loFrequencies_, loSelection_, meter_->IfLow(), meter_->IfHigh(), span);
  bool switched = false;
  if (choice && live_ && choice->band != loSelection_ && choice->band < static_cast<int>(loFrequencies_.size())) {
    switched = true;
    // The LNB's other oscillator brings the frequency into the band: the LO list shows it
    // and the meter is tuned to it before the centre moves.
    loSelection_ = choice->band;
    ShowInPanels(kPartSelectors);
    ApplyFrontEndChange();
  }
  // The IF through the LO in use: the chosen one once the meter took it, or while the
  // meter is to take it with the sweep's next cycle (the link was busy); the old one when
  // the meter refused it.
  const bool waiting = switched && engine_->FrontEndPending() &&
                       LoMHz() != loFrequencies_[static_cast<size_t>(choice->band)];
  const auto centre = !choice ? std::nullopt : waiting ? std::optional(choice->centre) : IfFromRfText(text, LoMHz());
  if (!centre) return;  // not a frequency: the field keeps the text until the next refresh
  SetIfCentre(centre->mhz, centre->khz);
  // The field shows what is swept (a centre moved into the band shows as moved); while the
  // meter has yet to take the LO, once it has.
  rfFieldAwaitsLo_ = waiting;
  if (!waiting) ShowTypedCentre(0);
}

void TTRReviewForm::ShowTypedCentre(int field) {
  if (!active_ || !state_ || set_.spectra.empty()) return;
  steppedField_ = field;
  const WindowPanelState st = PanelState();
  steppedCaret_ = static_cast<int>(QString::fromStdString(field == 0 ? st.rfCentre : st.ifCentre).size());
  ShowInPanels(kPartStepField);
}

int TTRReviewForm::LoMHz() const { return set_.spectra.empty() ? 0 : set_.spectra[0].record.loMHz; }

void TTRReviewForm::UnitChanged(int unit) {
  view_->SetLevelUnits(unit);
  view_->Redraw();
}

void TTRReviewForm::ToggleZoomSelect() { view_->ToggleZoomSelect(); }
void TTRReviewForm::ZoomBy(int step) {
  view_->ZoomBy(step);
  view_->Redraw();
}
bool TTRReviewForm::AutoLevel() const { return view_->AutoLevel(); }
void TTRReviewForm::SetAutoLevel(bool on) {
  view_->SetAutoLevel(on);
  view_->Redraw();
}
int TTRReviewForm::MarkerCount() const { return view_->MarkerCount(); }
void TTRReviewForm::AddMarker() { view_->AddMarker(); }
void TTRReviewForm::ClearMarkers() {
  view_->ClearMarkers();
  view_->Redraw();
}

void TTRReviewForm::CommitMarkerEdit(bool enter) {
  if (!host_) return;
  const QString text = QString::fromStdString(Values().markerText);
  // Passing through the field without typing leaves the markers as they are.
  if (!enter && text.trimmed() == view_->Marker0Text().trimmed()) return;
  view_->SetMarkerFromEdit(text, enter);
}
void TTRReviewForm::RevertMarkerEdit() {
  readoutMarker_ = view_->Marker0Text().toStdString();
  ShowInPanels(kPartMarkerEdit);
}
void TTRReviewForm::CommitTitleEdit() {
  if (!host_) return;
  set_.header.SetTitle(QString::fromStdString(Values().titleText).left(255).toStdString());
  SetModified(true);
}
void TTRReviewForm::RevertTitleEdit() {
  readoutTitle_ = set_.header.Title();
  ShowInPanels(kPartTitleEdit);
}

// ---------------------------------------------------------------------------------------
// "Спектры и транспондеры"

int TTRReviewForm::SpectrumPolarisation(int index) const {
  if (index < 0 || index >= SpectrumCount()) return 0;
  return set_.spectra[static_cast<size_t>(index)].record.Polarisation();
}

void TTRReviewForm::SetSpectrumShown(int index, bool shown) {
  if (index < 0 || index >= SpectrumCount()) return;
  set_.spectra[static_cast<size_t>(index)].shown = shown;
  view_->Redraw();
}

int TTRReviewForm::TransponderMarkPolarisation(int index) const {
  if (index < 0 || index >= TransponderMarkCount()) return 0;
  return set_.marks[static_cast<size_t>(index)].record.polarisation & 3;
}

void TTRReviewForm::SetTransponderMarkShown(int index, bool shown) {
  if (index < 0 || index >= TransponderMarkCount()) return;
  set_.marks[static_cast<size_t>(index)].shown = shown;
  view_->Redraw();
}

void TTRReviewForm::RemoveSpectrum(int index) {
  if (index < 0 || index >= SpectrumCount() || (live_ && index == 0)) return;
  {
    std::lock_guard lock(view_->PlotLock());
    set_.spectra.erase(set_.spectra.begin() + index);
    UpdateFrequencyRange(set_);
  }
  SetModified(true);
  RefreshLists();
  view_->Redraw();
}

void TTRReviewForm::RemoveTransponderMark(int index) {
  if (index < 0 || index >= TransponderMarkCount()) return;
  set_.marks.erase(set_.marks.begin() + index);
  SetModified(true);
  RefreshLists();
  view_->Redraw();
}

void TTRReviewForm::RememberListSelection(int spectrumRow, int transponderRow) {
  spectrumRow_ = std::min(spectrumRow, SpectrumCount() - 1);
  transponderRow_ = std::min(transponderRow, TransponderMarkCount() - 1);
  view_->SetSelectedSpectrum(spectrumRow_);
  view_->SetSelectedTransponder(transponderRow_);
}

void TTRReviewForm::SetFilterChoice(int page, int choice) {
  if (page == 0) {
    filterChoice_ = choice;
    for (auto& s : set_.spectra) s.shown = FilterChecks(choice, s.record.Polarisation());
  } else {
    for (auto& m : set_.marks) m.shown = FilterChecks(choice, m.record.polarisation & 3);
  }
  RefreshLists();
  view_->Redraw();
}

void TTRReviewForm::Redraw() { view_->Redraw(); }

int TTRReviewForm::AppendSpectraFrom(const SpectrumSet& other) {
  int added = 0;
  {
    std::lock_guard lock(view_->PlotLock());
    for (const SpectrumEntry& e : other.spectra) {
      if (static_cast<int>(set_.spectra.size()) >= kMaxSpectra) break;
      SpectrumEntry copy;
      copy.record = e.record;
      // Exactly the spectrum's own points: a live spectrum's buffer holds more (room for
      // any sweep, the VX-30's extra point), and a stored spectrum's sample count is its
      // point count in the file.
      copy.samples.assign(e.samples.begin(),
                          e.samples.begin() + std::min<size_t>(e.samples.size(), e.record.pointCount));
      copy.samples.resize(e.record.pointCount, 0);
      copy.shown = true;
      set_.spectra.push_back(std::move(copy));
      ++added;
    }
    UpdateFrequencyRange(set_);
  }
  return added;
}

// ---------------------------------------------------------------------------------------
// Window events

void TTRReviewForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  view_->setGeometry(3, 3, std::max(width() - 6, 1), std::max(height() - 6, 1));
  view_->Redraw();
}

void TTRReviewForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  ApplyToForm(this);
  RefreshCaption();
  if (live_ && fileName_.isEmpty()) setWindowTitle(Tr(109));
  if (!activationHooked_) {
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) {
      if (QMdiArea* area = sub->mdiArea()) {
        activationHooked_ = true;
        connect(area, &QMdiArea::subWindowActivated, this, [this, sub](QMdiSubWindow* w) {
          if (closing_) return;
          if (w == sub && !active_) SetActive(true);
          else if (w != sub && active_) SetActive(false);
        });
        if (area->activeSubWindow() == sub) SetActive(true);
      }
    }
  }
  view_->Redraw();
  view_->setFocus();
}

bool TTRReviewForm::QueryClose() {
  if (!modified_) return true;
  const QString text = ChangedFileQuestion(fileName_);
  int answer;
  if (CloseQuestionBox()) {
    answer = CloseQuestionBox()(this, Tr(22), text);
  } else {
    answer = QMessageBox::information(this, Tr(22), text, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  }
  if (answer == QMessageBox::Cancel) return false;
  // Close only when the spectra were written: a failed save, a cancelled dialog or a
  // picture exported under a ".jpg" name leaves them unsaved (still modified).
  if (answer == QMessageBox::Yes && (!Save() || modified_)) return false;
  return true;
}

void TTRReviewForm::closeEvent(QCloseEvent* event) {
  if (!CloseAgreed() && !QueryClose()) {
    event->ignore();
    return;
  }
  closing_ = true;
  StopThread();
  OnClosing();
  event->accept();
  emit closed(this);
}

void TTRReviewForm::OnClosing() {
  active_ = false;
  unsigned parts = kPartClosed;
  if (live_) {
    if (state_) state_->deviceStatus = 0;
    if (analyserItem_) analyserItem_->setChecked(false);
    if (measurementItem_) measurementItem_->setEnabled(true);
    running_ = false;
    parts |= kPartRunning;
    // Never waits on a batch that holds the link: that batch closes the link itself.
    TryLinkOperation(link_, [this] {
      link_.LinkClose();
      return true;
    }, kInterfaceLinkWait);
  }
  ShowInPanels(parts);
}

void TTRReviewForm::TakeLnbProfile() {
  // The live sweep tunes with the frame's profile from now on (its LO list and frequencies).
  if (live_ && state_) engine_->SetProfile(state_->lnbProfile);
  RefreshSelectors();
  if (live_) ApplyFrontEndChange();
  Redraw();
}

void TTRReviewForm::dragEnterEvent(QDragEnterEvent* event) {
  const QMimeData* mime = event->mimeData();
  SpectrumPlotWidget* source = SpectrumPlotWidget::FromMimeData(mime);
  if ((source && source != view_) || mime->hasFormat(kStoredSpectrumMimeType) ||
      mime->hasFormat(kTransponderRecordsMimeType))
    event->acceptProposedAction();
  else event->ignore();
}

void TTRReviewForm::dragMoveEvent(QDragMoveEvent* event) { event->acceptProposedAction(); }

void TTRReviewForm::dropEvent(QDropEvent* event) {
  const QMimeData* mime = event->mimeData();
  bool changed = false;
  if (SpectrumPlotWidget* source = SpectrumPlotWidget::FromMimeData(mime)) {
    if (source != view_ && source->Set()) {
      // Copy under the source's lock: its live samples may be merging.
      SpectrumSet copy;
      {
        std::lock_guard lock(source->PlotLock());
        copy.spectra = source->Set()->spectra;
      }
      changed = AppendSpectraFrom(copy) > 0;
      view_->ResetView();
    }
  } else if (mime->hasFormat(kTransponderRecordsMimeType)) {
    // Satellites and transponders of a satellite list: their records become marks, while
    // the set holds fewer than its limit.
    const QByteArray records = mime->data(kTransponderRecordsMimeType);
    const auto* p = reinterpret_cast<const uint8_t*>(records.constData());
    for (qsizetype at = 0; at + qsizetype(TransponderRecord::kSize) <= records.size(); at += TransponderRecord::kSize) {
      if (static_cast<int>(set_.marks.size()) >= kMaxTrrTransponders) break;
      set_.marks.push_back(TrrMark{TransponderRecord::Decode(p + at), true});
      changed = true;
    }
  } else if (mime->hasFormat(kStoredSpectrumMimeType)) {
    bool ok = false;
    const int slot = QString::fromLatin1(mime->data(kStoredSpectrumMimeType)).toInt(&ok);
    if (ok) changed = LoadFromMeter(slot);
  }
  if (changed) SetModified(true);
  view_->Redraw();
  RefreshLists();
  event->acceptProposedAction();
}

// ---------------------------------------------------------------------------------------

void OpenSpectrumFiles(TMainWindow& frame, const QStringList& paths, SettingsStore& settings) {
  for (const QString& path : paths) {
    if (QWidget* open = frame.FindDocumentByPath(WindowKind::kSpectrum, path)) {
      frame.FocusDocument(open);
      continue;
    }
    auto* w = new TTRReviewForm(CommVX40(), &settings);
    w->SetPanelHost(&frame.Panels());
    w->SetFrameState(&frame.Panels().State());
    w->SetAnalyserCellSetter([&frame](QWidget* cell) { frame.Panels().SetAnalyserCell(cell); });
    if (!w->LoadFile(path)) {
      QMessageBox::critical(&frame, Tr(27), w->FileName());
      delete w;
      continue;
    }
    QMdiSubWindow* sub = frame.AddDocument(w);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->resize(800, 500);
    sub->show();
  }
}

}  // namespace dravion
