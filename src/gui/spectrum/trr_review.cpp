/*
 * A document window for a set of spectra. The set comes from a .trr file, a meter memory slot,
 * another window by drag and drop, or live sweeps through LiveEngine. The constructor wires a
 * TTRRView drawing set_ to a ViewLivePlot, a QtDispatcher and a LinkLiveMeter, and LiveEngine
 * works on that same set_. This is why copies and removals of its spectra take the view's
 * PlotLock. The frame's panel controls (controls_) and frame state (state_) may be absent. The
 * Refresh methods push the first spectrum's values into those controls with their signals blocked,
 * while the Apply and Step methods read the controls and hand the choice to the engine.
 */
#include "spectrum/trr_review.h"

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

#include "app/frame_panels.h"
#include "app/localize_qt.h"
#include "app/main_window.h"
#include "app/spectra_panel.h"
#include "common/tables.h"
#include "link/comm_vx40.h"
#include "satdir/sat_records.h"
#include "settings/settings.h"
#include "spectrum/csv_export.h"
#include "spectrum/jpeg_export.h"
#include "spectrum/print_sp.h"
#include "spectrum/qt_dispatcher.h"
#include "spectrum/trr_view.h"
#include "spectrum/view_live_plot.h"

namespace dravion {

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }

// The value is rounded half away from zero to whole kHz, then printed as whole MHz and three kHz
// digits. For example, f = 1234.5678 gives khz = 1234568, which prints as "1234.568".
QString CentreQText(const SpectrumRecord& r, bool rf) {
  const double f = rf ? RfFromIf(r, IfCentre(r)) : IfCentre(r);
  // Whole kHz, so that no rounding creeps into the text.
  const long long khz = static_cast<long long>(f * 1000.0 + (f >= 0 ? 0.5 : -0.5));
  return QString::asprintf("%lld.%03lld", khz / 1000, std::llabs(khz % 1000));
}
}  // namespace

// This is a replaceable static hook. When it is set, ChooseFile calls it instead of showing a file
// dialog. CloseQuestionBox plays the same role for closeEvent's question.
TTRReviewForm::FileChooser& TTRReviewForm::SaveFileChooser() {
  static FileChooser chooser;
  return chooser;
}

TTRReviewForm::CloseQuestion& TTRReviewForm::CloseQuestionBox() {
  static CloseQuestion question;
  return question;
}

// The view exists before the plot wrapping it, and the engine is built last from the meter,
// dispatcher, set_ and plot. The form itself is not deleted on close; OpenSpectrumFiles sets that
// attribute on the MDI sub-window instead.
TTRReviewForm::TTRReviewForm(TCommVX40& link, SettingsStore* settings, QWidget* parent)
    : QWidget(parent), link_(link), settings_(settings) {
  setObjectName("TTRReviewForm");
  setAttribute(Qt::WA_DeleteOnClose, false);
  setAcceptDrops(true);
  setMinimumSize(320, 200);
  view_ = new TTRRView(this);
  view_->setObjectName("TRRView");
  view_->SetAutoLevel(true);
  view_->SetSpectrumSet(&set_);
  view_->SetSweepPosition(-1);
  plot_ = std::make_unique<ViewLivePlot>(view_);
  dispatcher_ = std::make_unique<QtDispatcher>(this);
  meter_ = std::make_unique<LinkLiveMeter>(link_);
  engine_ = std::make_unique<LiveEngine>(*meter_, *dispatcher_, set_, *plot_);
  // A window that is not live holds no live spectrum until it is made live.
  set_.spectra.clear();
  setWindowTitle(Tr(63, "Идет открытие..."));

  connect(view_, &TTRRView::modified, this, [this] { SetModified(true); });
  // The panel controls are handed to each window, so a window writes to them only while active_. A
  // field that has the focus is skipped so the user's typing is not overwritten.
  connect(view_, &TTRRView::readoutsChanged, this, [this](const QString& marker0, const QString& title) {
    if (!active_) return;
    if (controls_.markerEdit && !controls_.markerEdit->hasFocus()) controls_.markerEdit->setText(marker0);
    if (controls_.titleEdit && !controls_.titleEdit->hasFocus()) controls_.titleEdit->setText(title);
  });
  connect(view_, &TTRRView::zoomModeChanged, this, [this](bool on) {
    if (active_ && controls_.zoomSelect) controls_.zoomSelect->setChecked(on);
  });
  connect(view_, &TTRRView::markersChanged, this, [this](int count) {
    // Adding markers stays possible while fewer than 10 exist.
    if (active_ && controls_.addMarker) controls_.addMarker->setEnabled(count < 10);
  });
}

// The engine is stopped first so it no longer writes to set_. The view is then detached from set_
// before the members are destroyed.
TTRReviewForm::~TTRReviewForm() {
  StopThread();
  view_->SetSpectrumSet(nullptr);
}

void TTRReviewForm::SetPanelControls(const FramePanelControls& controls) { controls_ = controls; }

void TTRReviewForm::SetModeMenuItems(QAction* analyser, QAction* measurement) {
  analyserItem_ = analyser;
  measurementItem_ = measurement;
}

void TTRReviewForm::SetModified(bool on) {
  modified_ = on;
  RefreshCaption();
}

int TTRReviewForm::Variant() const { return link_.DeviceVariant(); }

// The profile kept in the frame state takes precedence. The engine's own profile is used only when
// no frame state is attached.
const LnbProfile* TTRReviewForm::ProfileRecord() const {
  if (state_) return &state_->lnbProfile;
  return &engine_->Profile();
}

// ---------------------------------------------------------------------------------------
// Documents

bool TTRReviewForm::LoadFile(const QString& path) {
  const TrrLoadResult r = LoadTrr(path.toStdString(), set_);
  // On failure fileName_ holds the loader's message, not a path. OpenSpectrumFiles shows it
  // through FileName().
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
  // Nothing is read once kMaxSpectra spectra are held. The header is read first, and the full
  // record only when the slot is not the empty marker.
  if (static_cast<int>(set_.spectra.size()) >= kMaxSpectra) return false;
  SpectrumEntry entry;
  bool ok = link_.ReadSpectrumHeader(slot, entry.record);
  if (ok && entry.record.slot != kSpectrumEmptySlot) {
    ok = link_.ReadSpectrumRecord(slot, entry.record, entry.samples);
    if (ok) {
      // The samples are resized to exactly pointCount, padding with zeros or trimming.
      entry.samples.resize(entry.record.pointCount, 0);
      entry.shown = true;
      set_.spectra.push_back(std::move(entry));
    }
  } else {
    ok = false;  // an empty slot holds nothing to show
  }
  if (ok) {
    UpdateFrequencyRange(set_);
    view_->ResetView();
    setWindowTitle(Tr(109, "Анализатор спектра"));
    // modified_ is set without RefreshCaption because the window title is already set to the
    // analyser caption.
    modified_ = true;
    RefreshSelectors();
    RefreshLists();
    view_->Redraw();
    view_->UpdateReadouts();
    RefreshPanel();
  }
  return ok;
}

QString TTRReviewForm::DefaultBaseName() const {
  const QString spectrum = Tr(69, "Спектр");
  // With spectrumNumber_ = 3 this gives "Спектр #3". With 0 or less it gives the bare word.
  return spectrumNumber_ > 0 ? QString("%1 #%2").arg(spectrum).arg(spectrumNumber_) : spectrum;
}

// Returns an empty string when the dialog is cancelled or nothing is selected, and callers treat
// that as "do nothing".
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
  // The filter string is read in pairs; an odd trailing part is dropped. For "A (*.a;*.b)|*.a;*.b"
  // the text keeps "A", and the pattern becomes "*.a *.b", giving "A (*.a *.b)".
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
  // The attenuator and the time stamp are passed only for a live window. The attenuator comes from
  // the panel combo (a negative index becomes 0) or, without that combo, from the record.
  if (live_ && !set_.spectra.empty())
    attenuator = controls_.attenuator ? std::max(controls_.attenuator->currentIndex(), 0)
                                      : set_.spectra[0].record.Attenuator();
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
    // The second lock is taken only after the file is written, so the live sweep is not held up by
    // disk I/O.
    if (!SaveTrr(path.toStdString(), out, attenuator, stamp)) return false;
    // The header and record take back what SaveTrr left in out. The point count is the exception:
    // it keeps the value set_ holds under this lock.
    set_.header = out.header;
    std::lock_guard lock(view_->PlotLock());
    const uint16_t points = set_.spectra[0].record.pointCount;
    set_.spectra[0].record = out.spectra[0].record;
    set_.spectra[0].record.pointCount = points;
  } else if (!SaveTrr(path.toStdString(), set_, attenuator, stamp)) {
    return false;
  }
  // Only an adopted path becomes the window's document name. The modified flag is cleared either
  // way.
  if (adopt) fileName_ = path;
  modified_ = false;
  RefreshCaption();
  return true;
}

bool TTRReviewForm::Save() {
  // A window without a name, or whose file no longer exists as a regular file, goes through Save
  // As.
  if (fileName_.isEmpty() || !QFileInfo(fileName_).isFile()) return SaveAs();
  return SaveTrrFile(fileName_, true);
}

bool TTRReviewForm::SaveAs() {
  const QString dir = ReadLastDir(settings_);
  // Only an unnamed window gets a proposed name. For example, a last directory of "/data" and
  // spectrum 2 gives "/data/Спектр #2.trr".
  const QString proposed = fileName_.isEmpty()
                               ? (dir.isEmpty() ? QString() : dir + "/") + DefaultBaseName() + ".trr"
                               : QString();
  const QString name = ChooseFile(this, dir, Tr(68, "Файлы обзора транспондеров (*.trr)|*.trr|Все файлы (*.*)|*.*"),
                                  proposed, "trr");
  if (name.isEmpty()) return false;
  const QString ext = QFileInfo(name).suffix().toLower();
  bool ok = false;
  // The extension picks the action. .trr saves, adopts the name and remembers the directory. .jpg
  // exports the picture. Any other extension is handled in the else branch below.
  if (ext == "trr") {
    StoreLastDir(settings_, name);
    ok = SaveTrrFile(name, true);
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
    // A named document proposes a .jpg of the same base name beside its file.
    proposed = info.path() + "/" + info.completeBaseName() + ".jpg";
  } else {
    proposed = (dir.isEmpty() ? QString() : dir + "/") + DefaultBaseName() + ".jpg";
  }
  const QString name = ChooseFile(
      this, dir,
      Tr(130, "Изображения JPEG (*.jpg)|*.jpg|Текстовые таблицы Excel (*.csv)|*.csv|Все файлы (*.*)|*.*"), proposed,
      "jpg");
  if (name.isEmpty()) return false;
  return ExportTo(name);
}

bool TTRReviewForm::ExportTo(const QString& path) {
  const QString ext = QFileInfo(path).suffix().toLower();
  if (ext == "jpg") {
    // A null image means the view has not rendered yet, so it is drawn first.
    if (view_->Image().isNull()) view_->Redraw();
    return SaveJpeg(view_->Image(), path);
  }
  // The CSV export is told whether the view's level units are 1. Any extension other than jpg or
  // csv returns false.
  if (ext == "csv") return ExportSpectrumCsv(path.toStdString(), set_, view_->LevelUnits() == 1);
  return false;
}

static void FillPrintLayout(TTRReviewForm& w, TTRRView* view, SpectrumSet& set, bool live, const QString& fileName) {
  // A live set is stamped first, so the printed measurement date is the time of printing.
  if (live && !set.spectra.empty()) StampTrrNow(set);
  QImage picture;
  // The view renders at the layout's own 1041 by 489 pixel size. No marker list is passed, so the
  // printout has no marker block.
  view->RenderTo(picture, TPrintSPForm::kPictureWidth, TPrintSPForm::kPictureHeight);
  PrintSPForm().Fill(set, fileName, picture, QDateTime::currentDateTime());
  (void)w;
}

void TTRReviewForm::Print() {
  FillPrintLayout(*this, view_, set_, live_, fileName_);
  PrintSPForm().Preview(this);
}

bool TTRReviewForm::PrintToPdf(const QString& path) {
  FillPrintLayout(*this, view_, set_, live_, fileName_);
  return PrintSPForm().PrintToPdf(path);
}

void TTRReviewForm::PrintSetup() {
  QPrinter printer(QPrinter::HighResolution);
  TPrintSPForm::SetUpPrinter(printer);
  QPrintDialog dialog(&printer, this);
  dialog.exec();
}

// ---------------------------------------------------------------------------------------
// Live mode

void TTRReviewForm::PrepareLive() {
  // One live spectrum is built over the link's band. Sweep position 0 starts drawing the sweep,
  // where a file window uses -1.
  PrepareLiveSpectrum(set_, link_.BandLow(), link_.BandHigh());
  set_.header.spectrumCount = 1;
  view_->ClearMaxHold();
  view_->SetSweepPosition(0);
  UpdateFrequencyRange(set_);
}

bool TTRReviewForm::StartLive() {
  // A live window keeps its existing spectrum, and only an empty set is prepared. Clearing
  // threadStopped_ lets a later StopThread act again.
  if (set_.spectra.empty()) PrepareLive();
  live_ = true;
  threadStopped_ = false;
  LiveStartInput in;
  // A window without a span control counts as active, since no panel exists to tell otherwise.
  in.active = active_ || !controls_.span;
  if (controls_.span && controls_.span->count() > 0) {
    in.span.text = controls_.span->currentText().toStdString();
    in.span.position = std::max(controls_.span->currentIndex(), 0);
    if (controls_.span->count() > kSpanEntry1200) in.spanEntry1200 = controls_.span->itemText(kSpanEntry1200).toStdString();
  } else {
    in.span.text = std::to_string(set_.spectra[0].record.spanMHz);
    in.span.position = 3;
  }
  // Maximum resolution is requested only when the control exists, is enabled and is checked.
  in.span.maxResolution = controls_.maxResolution && controls_.maxResolution->isEnabled() &&
                          controls_.maxResolution->isChecked();
  const LiveStartResult r = engine_->StartLive(in);
  setWindowTitle(Tr(109, "Анализатор спектра"));
  if (r.selectSpanEntry1200 && controls_.span && controls_.span->count() > kSpanEntry1200) {
    // The span combo is changed silently so the choice does not come back as a panel change.
    const QSignalBlocker block(controls_.span);
    controls_.span->setCurrentIndex(kSpanEntry1200);
  }
  if (state_) {
    engine_->MeterPresets().Encode(state_->presets.data());
    if (r.tuned) state_->lnbProfile = engine_->Profile();
  }
  if (r.started) {
    if (controls_.start) controls_.start->setEnabled(false);
    if (controls_.stop) controls_.stop->setEnabled(true);
    if (state_) state_->deviceStatus = 3;
    RefreshSelectors();
    RefreshLists();
    // The front end at start is remembered, so that ApplyFrontEndChange can tell when
    // polarisation, band or LNB really changed.
    lastFrontEnd_ = PanelFrontEnd();
  }
  RefreshPanel();
  return r.started;
}

void TTRReviewForm::StopLive() {
  // This only stops the engine's sweeping; live_ stays true. StartMode can then resume while the
  // engine reports Paused.
  engine_->StopLive();
  if (controls_.start) controls_.start->setEnabled(true);
  if (controls_.stop) controls_.stop->setEnabled(false);
  if (state_) state_->deviceStatus = 0;
}

void TTRReviewForm::StartMode(bool /*fromButton*/) {
  if (!live_) return;
  if (engine_->Paused()) StartLive();
}

void TTRReviewForm::StopThread() {
  // The flag makes a second call a no-op, so the destructor's call after closeEvent does nothing
  // more.
  if (threadStopped_) return;
  threadStopped_ = true;
  // Release a worker waiting for this thread before waiting for the worker.
  dispatcher_->Cancel();
  engine_->Terminate();
}

// ---------------------------------------------------------------------------------------
// Refreshes

void TTRReviewForm::RefreshCaption() {
  // For example, "/x/a.trr" with unsaved changes shows as "/x/a.trr *", and an unnamed window uses
  // Tr(70) instead.
  QString caption = fileName_.isEmpty() ? Tr(70, "Новый спектр") : fileName_;
  if (modified_) caption += " *";
  setWindowTitle(caption);
}

void TTRReviewForm::RefreshLists() {
  TSpectraPanel* panel = controls_.spectraPanel;
  if (!panel) return;
  // Both pages are rebuilt from scratch from set_, so rows always match the current order after an
  // erase.
  panel->ClearRows(TSpectraPanel::kSpectraPage);
  for (size_t i = 0; i < set_.spectra.size(); ++i) {
    // The row number shown counts from 1; the helper takes the zero-based index.
    const auto texts = SpectraListRowTexts(set_.spectra[i].record, static_cast<int>(i));
    QStringList sub;
    for (const auto& t : texts) sub << QString::fromStdString(t);
    panel->AddSpectrumRow(set_.spectra[i].shown, sub);
  }
  panel->ClearRows(TSpectraPanel::kTransponderPage);
  for (size_t i = 0; i < set_.marks.size(); ++i) {
    const TrrTransponder& t = set_.marks[i].record;
    // The upper bits of fecMod select the modulation and the low five bits the code rate. For
    // example, 0x43 gives modulation 2 and rate code 3. A modulation name is appended only for 0
    // to 4.
    const int modulation = t.fecMod >> 5;
    QString rate = QString::fromStdString(CodeRateText(t.fecMod & 0x1F, modulation));
    if (modulation >= 0 && modulation <= 4) rate += QString("    (%1)").arg(U(kStandardModulationNames[modulation]));
    // The symbol rate is multiplied by 0.001, so 27500 prints as "27.500". The polarisation letter
    // is indexed by the code's low two bits.
    panel->AddTransponderRow(set_.marks[i].shown,
                             {QString::asprintf("%i", int(i) + 1), QString::asprintf("%i", int(t.freqMHz)),
                              QString(QChar(kPolarisationLetters[t.polarisation & 3])),
                              QString::asprintf("%2.3f", t.symbolRate * 0.001), rate});
  }
  if (controls_.filter) {
    const QSignalBlocker block(controls_.filter);
    // The remembered choice is clamped to the combo. Choice 5 with three entries selects 2, and an
    // empty combo gets 0.
    controls_.filter->setCurrentIndex(std::clamp(filterChoice_, 0, std::max(controls_.filter->count() - 1, 0)));
  }
}

void TTRReviewForm::RefreshPanel() {
  // The panel belongs to whichever window is active, so an inactive window, a window without frame
  // state or one without spectra leaves it alone.
  if (!active_ || !state_ || set_.spectra.empty()) return;
  const SpectrumRecord& r = set_.spectra[0].record;
  const int variant = Variant();
  const bool vx30 = variant == kVariantVX30;
  const int hw = link_.HardwareRevision();
  const bool newFw = link_.NewFirmware();
  if (controls_.polarisation) {
    const QSignalBlocker b(controls_.polarisation);
    if (controls_.polarisation->isEnabled()) controls_.polarisation->setCurrentIndex(r.Polarisation());
  }
  if (controls_.rfCentre && !controls_.rfCentre->hasFocus()) controls_.rfCentre->setText(CentreQText(r, true));
  if (controls_.ifCentre && !controls_.ifCentre->hasFocus()) controls_.ifCentre->setText(CentreQText(r, false));
  if (controls_.lnbName) controls_.lnbName->setText(QString::fromStdString(ProfileRecord()->Name()));
  if (controls_.attenuator) {
    const QSignalBlocker b(controls_.attenuator);
    controls_.attenuator->setEnabled(!vx30);
    if (vx30) controls_.attenuator->setCurrentIndex(1);
  }
  // The span can never be changed on VX20 or VX21. On VX30 it needs hardware revision 6 or newer
  // firmware. On other variants it can be changed only while live.
  bool spanEnabled = false;
  if (variant == kVariantVX20 || variant == kVariantVX21) spanEnabled = false;
  else if (vx30) spanEnabled = hw >= 6 || newFw;
  else spanEnabled = live_;
  if (controls_.span) {
    const QSignalBlocker b(controls_.span);
    // When the span has no matching entry, the last entry is selected.
    int index = controls_.span->findText(QString::number(r.spanMHz));
    if (index < 0) index = controls_.span->count() - 1;
    controls_.span->setCurrentIndex(index);
    controls_.span->setEnabled(spanEnabled);
  }
  if (controls_.units) {
    const QSignalBlocker b(controls_.units);
    const int u = view_->LevelUnits();
    controls_.units->setCurrentIndex(u >= 0 && u < controls_.units->count() ? u : 0);
  }
  if (controls_.maxResolution) {
    const QSignalBlocker b(controls_.maxResolution);
    if (live_) {
      // While live, the box is checked for fine mode 1 or spans of 100 or 200. It is disabled for
      // spans of 50, 100 and 200, and on VX30 it needs both revision 6 and new firmware.
      controls_.maxResolution->setChecked(engine_->Params().fineMode == 1 || r.spanMHz == 100 || r.spanMHz == 200);
      bool enabled = spanEnabled;
      if (vx30) enabled = enabled && hw >= 6 && newFw;
      if (r.spanMHz == 50 || r.spanMHz == 100 || r.spanMHz == 200) enabled = false;
      controls_.maxResolution->setEnabled(enabled);
    } else {
      // For a file, the box is checked when there is less than 1 MHz per point. A span of 500 with
      // 1000 points gives 0.5, so it is checked; zero points leaves it unchecked.
      controls_.maxResolution->setChecked(r.pointCount > 0 && double(r.spanMHz) / r.pointCount < 1.0);
    }
  }
}

void TTRReviewForm::RefreshSelectors() {
  if (!set_.spectra.empty()) {
    SpectrumRecord& r = set_.spectra[0].record;
    // A file window only shows its record: one LO entry, the stored polarisation and an attenuator
    // index limited to the combo's last entry.
    if (!live_) {
      if (controls_.polarisation) {
        const QSignalBlocker b(controls_.polarisation);
        controls_.polarisation->setCurrentIndex(r.Polarisation());
      }
      if (controls_.attenuator) {
        const QSignalBlocker b(controls_.attenuator);
        controls_.attenuator->setCurrentIndex(std::min(r.Attenuator(), controls_.attenuator->count() - 1));
      }
      if (controls_.loList) {
        const QSignalBlocker b(controls_.loList);
        controls_.loList->clear();
        controls_.loList->addItem(QString::asprintf("%i %s", int(r.loMHz), ""));
        controls_.loList->setCurrentIndex(0);
      }
      view_->Redraw();
    } else if (state_) {
      const LnbProfile& profile = state_->lnbProfile;
      engine_->SetProfile(profile);
      int lnb = 0;
      if (controls_.lnbList) {
        const QSignalBlocker b(controls_.lnbList);
        if (controls_.lnbList->currentIndex() < 0 && controls_.lnbList->count() > 0) controls_.lnbList->setCurrentIndex(0);
        lnb = std::max(controls_.lnbList->currentIndex(), 0);
      }
      // The second converter is used only when LNB entry 1 is chosen and the profile has two
      // converters.
      const LnbConverter& c = profile.converters[lnb == 1 && profile.TwoConverters() ? 1 : 0];
      if (controls_.loList) {
        const QSignalBlocker b(controls_.loList);
        const int previous = std::max(controls_.loList->currentIndex(), 0);
        controls_.loList->clear();
        controls_.loList->addItem(QString::asprintf("%i %s", int(c.lowerMHz), ""));
        if (c.oscillatorSelect != 0) controls_.loList->addItem(QString::asprintf("%i %s", int(c.upperMHz), ""));
        // The LO entry follows the record when it equals the lower or the upper oscillator.
        // Otherwise the previous entry is kept, limited to the list's length, and the record's LO
        // is then rewritten from that entry.
        int index = r.loMHz == c.lowerMHz ? 0 : (c.oscillatorSelect != 0 && r.loMHz == c.upperMHz ? 1 : previous);
        if (index >= controls_.loList->count()) index = controls_.loList->count() - 1;
        controls_.loList->setCurrentIndex(index);
        r.loMHz = index == 0 ? c.lowerMHz : (index == 1 ? c.upperMHz : 0);
      }
      if (controls_.polarisation) {
        const QSignalBlocker b(controls_.polarisation);
        // The record takes the combo's polarisation, clamped to 0–3, before a converter without
        // polarisation switching moves the combo to entry 4 and disables it.
        r.SetPolarisation(std::clamp(controls_.polarisation->currentIndex(), 0, 3));
        if (c.polarisationSelect == 0) {
          if (controls_.polarisation->count() > 4) controls_.polarisation->setCurrentIndex(4);
          controls_.polarisation->setEnabled(false);
        } else {
          controls_.polarisation->setEnabled(true);
        }
      }
      UpdateFrequencyRange(set_);
      if (active_) RefreshPanel();
    }
  }
  // The max-hold box follows the view in every mode, even when the set is empty.
  if (controls_.maxHold) {
    const QSignalBlocker b(controls_.maxHold);
    controls_.maxHold->setChecked(view_->MaxHoldOn());
  }
}

void TTRReviewForm::SetActive(bool active) {
  // The lists and the analyser cell are set up before active_ turns true. RefreshPanel returns
  // early unless active_ is set, so it must come last.
  if (active) {
    RefreshLists();
    if (analyserCell_) analyserCell_(this);
    active_ = true;
    RefreshPanel();
    view_->setEnabled(true);
  } else {
    view_->setEnabled(false);
    active_ = false;
  }
}

void TTRReviewForm::RefreshLanguage() {
  RefreshCaption();
  if (live_ && fileName_.isEmpty()) setWindowTitle(Tr(109, "Анализатор спектра"));
  RefreshLists();
}

// ---------------------------------------------------------------------------------------
// The spectrum panel's changes

std::array<int, 3> TTRReviewForm::PanelFrontEnd() const {
  // A missing control reads as -1, so two windows without controls compare equal.
  return {controls_.polarisation ? controls_.polarisation->currentIndex() : -1,
          controls_.loList ? controls_.loList->currentIndex() : -1,
          controls_.lnbList ? controls_.lnbList->currentIndex() : -1};
}

void TTRReviewForm::ApplyFrontEndChange() {
  FrontEndSelection sel;
  if (controls_.polarisation) sel.polarisation = controls_.polarisation->currentIndex();
  if (controls_.loList) sel.band = controls_.loList->currentIndex();
  if (controls_.lnbList) sel.lnb = controls_.lnbList->currentIndex();
  if (controls_.attenuator) sel.attenuator = controls_.attenuator->currentIndex();
  const int units = controls_.units ? std::max(controls_.units->currentIndex(), 0) : view_->LevelUnits();
  // The engine is asked only when a spectrum exists. RefreshSelectors below runs whether or not
  // anything was applied.
  const bool applied = !set_.spectra.empty() && engine_->ApplyFrontEndChange(sel, units);
  // Another polarisation, band or LNB is another signal: the maximum held from the old
  // one would only mislead, so it starts afresh (a change of units or attenuator keeps it).
  const std::array<int, 3> frontEnd = PanelFrontEnd();
  if (applied && live_ && frontEnd != lastFrontEnd_) {
    // A remembered polarisation of -1 means no earlier front end was recorded, so there is no old
    // maximum to clear.
    if (lastFrontEnd_[0] >= 0) {
      view_->ClearMaxHold();
      view_->Redraw();
    }
    lastFrontEnd_ = frontEnd;
    RefreshLists();
  }
  RefreshSelectors();
}

void TTRReviewForm::ApplyPanelChange() {
  // Only the active, enabled, live window forwards span, units and max-hold changes. Without a
  // span control, the position keeps SpanChoice's default.
  if (!active_ || !view_->isEnabled() || !live_) return;
  SpanChoice span;
  if (controls_.span) {
    span.text = controls_.span->currentText().toStdString();
    span.position = std::max(controls_.span->currentIndex(), 0);
  } else {
    span.text = std::to_string(set_.spectra[0].record.spanMHz);
  }
  span.maxResolution = controls_.maxResolution && controls_.maxResolution->isEnabled() &&
                       controls_.maxResolution->isChecked();
  const int units = controls_.units ? std::max(controls_.units->currentIndex(), 0) : view_->LevelUnits();
  const bool hold = controls_.maxHold ? controls_.maxHold->isChecked() : view_->MaxHoldOn();
  engine_->ApplyPanelChange(span, units, hold);
  RefreshPanel();
}

void TTRReviewForm::StepCentre(int direction, CentreEdit edit) {
  if (set_.spectra.empty()) return;
  QLineEdit* field = edit == CentreEdit::kRf ? controls_.rfCentre : controls_.ifCentre;
  // Without a field, the IF centre text is stepped with the caret at 0.
  const std::string text = field ? field->text().toStdString() : CentreQText(set_.spectra[0].record, false).toStdString();
  const int caret = field ? field->cursorPosition() : 0;
  const bool focused = field && field->hasFocus();
  const bool hold = controls_.maxHold ? controls_.maxHold->isChecked() : view_->MaxHoldOn();
  engine_->StepCentre(direction, text, caret, focused, hold);
  if (field) {
    // Written even while the field has the focus: the step changed it.
    field->setText(CentreQText(set_.spectra[0].record, edit == CentreEdit::kRf));
    // setText leaves the caret at the end, so it is put back where the user had it.
    field->setCursorPosition(caret);
  }
  RefreshPanel();
}

void TTRReviewForm::SetIfCentre(int mhz, int khz) {
  if (set_.spectra.empty()) return;
  const bool hold = controls_.maxHold ? controls_.maxHold->isChecked() : view_->MaxHoldOn();
  engine_->SetIfCentre(mhz, khz, hold);
  RefreshPanel();
}

// Returns 0 for an empty set.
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

void TTRReviewForm::CommitMarkerEdit() {
  if (controls_.markerEdit) view_->SetMarkerFromEdit(controls_.markerEdit->text(), true);
}
void TTRReviewForm::RevertMarkerEdit() {
  if (controls_.markerEdit) controls_.markerEdit->setText(view_->Marker0Text());
}
void TTRReviewForm::CommitTitleEdit() {
  if (!controls_.titleEdit) return;
  // The title is cut to 255 characters before it is stored in the header.
  set_.header.SetTitle(controls_.titleEdit->text().left(255).toStdString());
  SetModified(true);
}
void TTRReviewForm::RevertTitleEdit() {
  if (controls_.titleEdit) controls_.titleEdit->setText(QString::fromStdString(set_.header.Title()));
}

// ---------------------------------------------------------------------------------------
// "Спектры и транспондеры"

int TTRReviewForm::SpectrumPolarisation(int index) const {
  // An index out of range reads as polarisation 0, and the setters below ignore it.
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
  // A live window's spectrum 0 is the one being swept and is never removed. The erase and the
  // range update share the lock the plot uses.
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
  // The rows are limited to the last existing row. With an empty list this gives -1, while a
  // negative request passes through as given.
  spectrumRow_ = std::min(spectrumRow, SpectrumCount() - 1);
  transponderRow_ = std::min(transponderRow, TransponderMarkCount() - 1);
  view_->SetSelectedSpectrum(spectrumRow_);
  view_->SetSelectedTransponder(transponderRow_);
}

void TTRReviewForm::SetFilterChoice(int page, int choice) {
  // Page 0 filters the spectra and remembers the choice for RefreshLists. Any other page filters
  // the transponder marks without remembering it.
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
      // Copying stops at kMaxSpectra, and the return value counts only the spectra actually added.
      if (static_cast<int>(set_.spectra.size()) >= kMaxSpectra) break;
      SpectrumEntry copy;
      copy.record = e.record;
      // At most pointCount + 1 samples are copied, or fewer if the source has fewer. A live
      // spectrum with 500 points and 1024 samples gives 501.
      copy.samples.assign(e.samples.begin(),
                          e.samples.begin() + std::min<size_t>(e.samples.size(), size_t(e.record.pointCount) + 1));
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
  // A 3-pixel border surrounds the view, which never gets a size below 1 by 1.
  view_->setGeometry(3, 3, std::max(width() - 6, 1), std::max(height() - 6, 1));
  view_->Redraw();
}

void TTRReviewForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  ApplyToForm(this);
  RefreshCaption();
  if (live_ && fileName_.isEmpty()) setWindowTitle(Tr(109, "Анализатор спектра"));
  // The activation hook is connected once, to the MDI area owning this window's sub-window.
  // closing_ keeps a closing window from being reactivated.
  if (!activationHooked_) {
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) {
      if (QMdiArea* area = sub->mdiArea()) {
        activationHooked_ = true;
        connect(area, &QMdiArea::subWindowActivated, this, [this, sub](QMdiSubWindow* w) {
          if (closing_) return;
          if (w == sub && !active_) SetActive(true);
          else if (w != sub && active_) SetActive(false);
        });
        // A window that is already the active sub-window when shown is activated at once, rather
        // than waiting for the next activation signal.
        if (area->activeSubWindow() == sub) SetActive(true);
      }
    }
  }
  view_->Redraw();
  view_->setFocus();
}

void TTRReviewForm::closeEvent(QCloseEvent* event) {
  if (modified_) {
    // The question reads, for example, "Файл/x/a.trr был изменен!" followed by "Сохранить?" on a
    // new line.
    const QString text = Tr(64, "Файл") + fileName_ + " " + Tr(65, "был изменен!") + "\r\n" + Tr(21, "Сохранить?");
    int answer;
    if (CloseQuestionBox()) {
      answer = CloseQuestionBox()(this, Tr(22, "Данные VX-40"), text);
    } else {
      answer = QMessageBox::information(this, Tr(22, "Данные VX-40"), text,
                                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    }
    if (answer == QMessageBox::Cancel) {
      event->ignore();
      return;
    }
    // Close only when the file the user asked for was written.
    if (answer == QMessageBox::Yes && !Save()) {
      event->ignore();
      return;
    }
  }
  // closing_ is set before the thread stops, so activation changes during teardown are ignored.
  closing_ = true;
  StopThread();
  OnClosing();
  event->accept();
  emit closed(this);
}

void TTRReviewForm::OnClosing() {
  active_ = false;
  if (controls_.progress) controls_.progress->reset();
  // Only a live window hands back the menu items and buttons and closes the link. The spectra
  // lists are emptied in every case.
  if (live_) {
    if (state_) state_->deviceStatus = 0;
    if (analyserItem_) analyserItem_->setChecked(false);
    if (measurementItem_) measurementItem_->setEnabled(true);
    if (controls_.start) controls_.start->setEnabled(true);
    if (controls_.stop) controls_.stop->setEnabled(false);
    link_.LinkClose();
  }
  if (controls_.spectraPanel) {
    controls_.spectraPanel->ClearRows(TSpectraPanel::kSpectraPage);
    controls_.spectraPanel->ClearRows(TSpectraPanel::kTransponderPage);
  }
}

void TTRReviewForm::dragEnterEvent(QDragEnterEvent* event) {
  const QMimeData* mime = event->mimeData();
  TTRRView* source = TTRRView::FromMimeData(mime);
  // A view from another window or a meter slot number is accepted. Dragging a view onto its own
  // window is refused.
  if ((source && source != view_) || mime->hasFormat(kStoredSpectrumMimeType)) event->acceptProposedAction();
  else event->ignore();
}

void TTRReviewForm::dragMoveEvent(QDragMoveEvent* event) { event->acceptProposedAction(); }

void TTRReviewForm::dropEvent(QDropEvent* event) {
  const QMimeData* mime = event->mimeData();
  bool changed = false;
  if (TTRRView* source = TTRRView::FromMimeData(mime)) {
    // A source without a set adds nothing.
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
  } else if (mime->hasFormat(kStoredSpectrumMimeType)) {
    bool ok = false;
    // The slot travels as Latin-1 text, so "7" reads slot 7. Text that is not a number is ignored.
    const int slot = QString::fromLatin1(mime->data(kStoredSpectrumMimeType)).toInt(&ok);
    if (ok) changed = LoadFromMeter(slot);
  }
  if (changed) SetModified(true);
  view_->Redraw();
  RefreshLists();
  // The drop is accepted even when nothing was added, after a redraw and a list refresh.
  event->acceptProposedAction();
}

// ---------------------------------------------------------------------------------------

void OpenSpectrumFiles(TMainWindow& frame, const QStringList& paths, SettingsStore& settings) {
  for (const QString& path : paths) {
    // A file already open in a window is focused instead of being opened twice.
    if (QWidget* open = frame.FindDocumentByPath("TTRReviewForm", path)) {
      frame.FocusDocument(open);
      continue;
    }
    auto* w = new TTRReviewForm(CommVX40(), &settings);
    w->SetPanelControls(frame.Panels().Controls());
    w->SetFrameState(&frame.Panels().State());
    // The setter captures the frame by reference, so every window must close before the frame goes
    // away.
    w->SetAnalyserCellSetter([&frame](QWidget* cell) { frame.Panels().SetAnalyserCell(cell); });
    // Controls, state and the cell setter are attached before loading. On failure the message from
    // FileName() is shown and the window is deleted before ever being shown.
    if (!w->LoadFile(path)) {
      QMessageBox::critical(&frame, Tr(27, "Ошибка открытия файла"), w->FileName());
      delete w;
      continue;
    }
    QMdiSubWindow* sub = frame.AddDocument(w);
    // The sub-window deletes itself on close and takes the form, its Qt child, with it.
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->resize(800, 500);
    sub->show();
  }
}

}  // namespace dravion
