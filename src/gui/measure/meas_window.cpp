#include "measure/meas_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/frame_panels.h"
#include "app/localize_qt.h"
#include "app/main_window.h"
#include "app/status_panel.h"
#include "common/tables.h"
#include "link/comm_vx40.h"
#include "link/link_batch.h"
#include "lnb/lnb_commands.h"
#include "measure/alignment_tone.h"
#include "measure/channel_window.h"
#include "measure/constellation_window.h"
#include "measure/level_bar.h"
#include "measure/log_form.h"
#include "measure/meas_commands.h"
#include "measure/meas_record.h"
#include "measure/meas_thread.h"
#include "measure/report_window.h"
#include "measure/trend_strip.h"
#include "satdir/sat_commands.h"
#include "spectrum/qt_dispatcher.h"

namespace dravion {

namespace {

QString U(const char* s) { return QString::fromUtf8(s); }

const QColor kTop(230, 238, 247);
const QColor kBottom(252, 253, 254);

bool DebugSwitchGiven() {
  for (const QString& a : QCoreApplication::arguments())
    if (a.compare(QLatin1String("DEBUG"), Qt::CaseInsensitive) == 0) return true;
  return false;
}

}  // namespace

// ---- TLockLamp --------------------------------------------------------------------------

TLockLamp::TLockLamp(QWidget* parent) : QWidget(parent) {
  setObjectName("LockLamp");
  setFixedSize(24, 24);
  SetState(State::kLocked);
}

QString TLockLamp::StateText() const {
  switch (state_) {
    case State::kLocked: return Tr(461);
    case State::kNotLocked: return Tr(462);
    case State::kFailure: return Tr(463);
  }
  return {};
}

void TLockLamp::SetState(State s) {
  state_ = s;
  setAccessibleName(Tr(466));
  setAccessibleDescription(StateText());
  setToolTip(StateText());
  update();
}

void TLockLamp::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor c = state_ == State::kLocked ? QColor(0, 255, 0) : state_ == State::kNotLocked ? QColor(0, 128, 128)
                                                                                               : QColor(255, 0, 0);
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(c);
  p.drawEllipse(QRectF(2, 2, width() - 4, height() - 4));
}

// ---- TTRMeas ----------------------------------------------------------------------------

TTRMeas::MessageHook& TTRMeas::MessageBoxHook() {
  static MessageHook hook;
  return hook;
}

TTRMeas::TTRMeas(TMainWindow& frame, TCommVX40& link, QWidget* parent)
    : QWidget(parent), frame_(frame), link_(link) {
  setObjectName("TTRMeas");
  setAttribute(Qt::WA_DeleteOnClose, false);
  setWindowTitle(U("Режим измерения"));
  Build();
  dispatcher_ = std::make_unique<QtDispatcher>(this);
  // The worker blocks on LinkLock for its measurement as any worker does; the window's
  // own commands never wait on a batch (TryLinkOperation).
  thread_ = std::make_unique<TMeasThread>(*dispatcher_, MakeMeasureHook(link_));
  thread_->OnPrepare = [this](TMeasBlock& block, TMeasThread& t) { OnPrepare(block, t); };
  thread_->OnResult = [this](const TMeasBlock& block) { OnResult(block); };
  thread_->OnFailure = [this] { OnFailure(); };
  thread_->Start();
  clock_.start();
  run_.SetPacingMs(kMeasureAllPacingMs);
  SetControlsRunning(false);
}

TTRMeas::~TTRMeas() { StopThread(); }

void TTRMeas::StopThread() {
  if (threadStopped_) return;
  threadStopped_ = true;
  SetPaused(true);
  // Release a worker waiting for this thread before waiting for the worker: closing while
  // a hook call is queued cannot deadlock.
  dispatcher_->Cancel();
  thread_->Stop();
}

void TTRMeas::Build() {
  // The groups scroll inside the window when the frame is too low for them; the buttons
  // below them stay in sight. The form's gradient shows through.
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 6);
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName("MeasScroll");
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->viewport()->setAutoFillBackground(false);
  auto* content = new QWidget(scroll_);
  content->setObjectName("MeasContent");
  auto* top = new QVBoxLayout(content);
  top->setContentsMargins(6, 6, 6, 0);
  auto addEdit = [](QGridLayout* g, int row, int col, const char* labelName, const char* caption,
                    const char* editName, bool readOnly) {
    auto* label = new QLabel(U(caption), g->parentWidget());
    label->setObjectName(labelName);
    auto* edit = new QLineEdit(g->parentWidget());
    edit->setObjectName(editName);
    edit->setReadOnly(readOnly);
    // A read-only figure is no stop of the Tab key: its name (the label) and its value
    // (the text) reach assistive technology through the accessibility tree, and a click
    // still selects it for copying.
    if (readOnly) edit->setFocusPolicy(Qt::ClickFocus);
    label->setBuddy(edit);
    g->addWidget(label, row, col);
    g->addWidget(edit, row, col + 1);
    return edit;
  };

  // "Уровень сигнала"
  levelGroup_ = new QGroupBox(U("Уровень сигнала"), content);
  levelGroup_->setObjectName("LevelGroup");
  auto* lg = new QGridLayout(levelGroup_);
  levelLabel_ = new QLabel(U("- ---.--дБм"), levelGroup_);
  levelLabel_->setObjectName("LevelLabel");
  QFont big(QStringLiteral("Times New Roman"));
  big.setPixelSize(40);
  big.setBold(true);
  levelLabel_->setFont(big);
  // Room for the widest reading from the start: the docked window does not grow with the
  // first figures.
  levelLabel_->setMinimumWidth(QFontMetrics(big).horizontalAdvance(U("-100.0 дБмкВ")) + 4);
  levelLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  lamp_ = new TLockLamp(levelGroup_);
  lg->addWidget(levelLabel_, 0, 0, 1, 2);
  lg->addWidget(lamp_, 0, 2, Qt::AlignRight);
  bar_ = new TPBPeak(levelGroup_);
  bar_->setObjectName("LevelBar");
  bar_->SetRange(40, 120, 10);
  bar_->SetCaption(QString());
  bar_->setFixedHeight(30);
  resetButton_ = new QPushButton(U("Сброс"), levelGroup_);
  resetButton_->setObjectName("ResetButton");
  lg->addWidget(bar_, 1, 0, 1, 2);
  lg->addWidget(resetButton_, 1, 2);
  trend_ = new TrendStrip(levelGroup_);
  trend_->setObjectName("TrendStrip");
  trend_->SetLevelRange(40, 120, Tr(58));
  lg->addWidget(trend_, 2, 0, 1, 3);
  toneCheck_ = new QCheckBox(U("Тон наведения"), levelGroup_);
  toneCheck_->setObjectName("ToneCheck");
  toneSource_ = new QComboBox(levelGroup_);
  toneSource_->setObjectName("ToneSourceBox");
  toneSource_->addItems({Tr(464), Tr(465)});
  lg->addWidget(toneCheck_, 3, 0);
  lg->addWidget(toneSource_, 3, 1);
  tone_ = new AlignmentTone(this);
  top->addWidget(levelGroup_);

  // "Параметры измерения"
  paramsGroup_ = new QGroupBox(U("Параметры измерения"), content);
  paramsGroup_->setObjectName("ParamsGroup");
  auto* pg = new QGridLayout(paramsGroup_);
  rfEdit_ = addEdit(pg, 0, 0, "RfLabel", "Частота сигнала, МГц:", "RfEdit", false);
  rfArrows_ = new TUpDown(paramsGroup_);
  rfArrows_->setObjectName("RfUpDown");
  pg->addWidget(rfArrows_, 0, 2);
  ifEdit_ = addEdit(pg, 1, 0, "IfLabel", "ПЧ, МГц:", "IfEdit", false);
  ifArrows_ = new TUpDown(paramsGroup_);
  ifArrows_->setObjectName("IfUpDown");
  pg->addWidget(ifArrows_, 1, 2);
  // A click on an arrow leaves the focus, and with it the caret that names the step, in
  // the field beside it (without this the click's focus goes up to the window, the field
  // is left and its caret lost).
  rfArrows_->setFocusProxy(rfEdit_);
  ifArrows_->setFocusProxy(ifEdit_);
  freqErrorEdit_ = addEdit(pg, 2, 0, "FreqErrorLabel", "Погрешность установки частоты LNB, МГц", "FreqErrorEdit", true);
  auto* modLabel = new QLabel(U("Тип модуляции :"), paramsGroup_);
  modLabel->setObjectName("ModulationLabel");
  modulationBox_ = new QComboBox(paramsGroup_);
  modulationBox_->setObjectName("ModulationBox");
  for (const char* name : kStandardModulationNames) modulationBox_->addItem(U(name));
  modLabel->setBuddy(modulationBox_);
  pg->addWidget(modLabel, 3, 0);
  pg->addWidget(modulationBox_, 3, 1);
  symbolRateEdit_ = addEdit(pg, 4, 0, "SymbolRateLabel", "Симв. ск.,  Мсимв./с", "SymbolRateEdit", false);
  codeRateEdit_ = addEdit(pg, 5, 0, "CodeRateLabel", "Относительная кодовая скорость:", "CodeRateEdit", true);
  codeRateBox_ = new QComboBox(paramsGroup_);
  codeRateBox_->setObjectName("CodeRateBox");
  codeRateBox_->addItems({"1/2", "2/3", "3/4", "5/6", "7/8", "Auto"});
  codeRateBox_->setCurrentIndex(5);
  pg->addWidget(codeRateBox_, 5, 2);
  top->addWidget(paramsGroup_);

  // "Показатели качества приема"
  qualityGroup_ = new QGroupBox(U("Показатели качества приема"), content);
  qualityGroup_->setObjectName("QualityGroup");
  auto* qg = new QGridLayout(qualityGroup_);
  // Two figures a row, and the identification on one row: less to scroll on a low screen.
  preBerEdit_ = addEdit(qg, 0, 0, "PreBerLabel", "preBER:", "PreBerEdit", true);
  postBerEdit_ = addEdit(qg, 0, 2, "PostBerLabel", "postBER:", "PostBerEdit", true);
  merEdit_ = addEdit(qg, 1, 0, "MerLabel", "MER, дБ:", "MerEdit", true);
  cnEdit_ = addEdit(qg, 1, 2, "CnLabel", "C/N, дБ:", "CnEdit", true);
  marginEdit_ = addEdit(qg, 2, 0, "MarginLabel", "Запас помехоуст., дБ:", "MarginEdit", true);
  postRsEdit_ = addEdit(qg, 3, 0, "PostRsLabel", "postRS", "PostRsEdit", true);
  ebNoEdit_ = addEdit(qg, 3, 2, "EbNoLabel", "Eb/No:", "EbNoEdit", true);
  for (QWidget* w : {static_cast<QWidget*>(postRsEdit_), static_cast<QWidget*>(ebNoEdit_),
                     static_cast<QWidget*>(findChild<QLabel*>("PostRsLabel")),
                     static_cast<QWidget*>(findChild<QLabel*>("EbNoLabel"))})
    w->hide();
  top->addWidget(qualityGroup_);

  // "Идентификационные данные"
  identGroup_ = new QGroupBox(U("Идентификационные данные"), content);
  identGroup_->setObjectName("IdentGroup");
  auto* ig = new QGridLayout(identGroup_);
  networkEdit_ = addEdit(ig, 0, 0, "NetworkLabel", "Имя сети:", "NetworkEdit", true);
  orbitEdit_ = addEdit(ig, 0, 2, "OrbitLabel", "Орбитальная позиция:", "OrbitEdit", true);
  top->addWidget(identGroup_);

  auto* buttons = new QHBoxLayout;
  saveButton_ = new QPushButton(U("Сохранить"), this);
  saveButton_->setObjectName("SaveButton");
  constellationButton_ = new QPushButton(U("Созвездие"), this);
  constellationButton_->setObjectName("ConstellationButton");
  dvbInfoButton_ = new QPushButton(U("DVB Info"), this);
  dvbInfoButton_->setObjectName("DvbInfoButton");
  closeButton_ = new QPushButton(U("Закрыть"), this);
  closeButton_->setObjectName("CloseButton");
  for (QPushButton* b : {saveButton_, constellationButton_, dvbInfoButton_, closeButton_}) buttons->addWidget(b);
  buttons->setContentsMargins(6, 0, 6, 0);
  top->addStretch(1);
  scroll_->setWidget(content);
  content->setAutoFillBackground(false);
  KeepScrollBarRoom();
  outer->addWidget(scroll_, 1);
  outer->addLayout(buttons);

  connect(resetButton_, &QPushButton::clicked, this, [this] {
    bar_->ResetPeak();
    trend_->Clear();
  });
  connect(bar_, &TPBPeak::PeakReset, this, [this] { trend_->Clear(); });
  connect(toneCheck_, &QCheckBox::toggled, tone_, &AlignmentTone::SetOn);
  connect(toneSource_, &QComboBox::activated, this, [this](int i) {
    tone_->SetSource(i == 1 ? AlignmentTone::Source::kMer : AlignmentTone::Source::kLevel);
  });
  connect(tone_, &AlignmentTone::Unavailable, this, [this](const QString& text) {
    toneCheck_->setChecked(false);
    Message(text);
  });
  connect(saveButton_, &QPushButton::clicked, this, &TTRMeas::SaveMeasurement);
  connect(constellationButton_, &QPushButton::clicked, this, &TTRMeas::OpenConstellation);
  connect(dvbInfoButton_, &QPushButton::clicked, this, [this] { ShowChannelTableFrom(true); });
  connect(closeButton_, &QPushButton::clicked, this, [this] {
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) sub->close();
    else close();
  });
  connect(rfArrows_, &TUpDown::Up, this, [this] { StepField(rfEdit_, true); });
  connect(rfArrows_, &TUpDown::Down, this, [this] { StepField(rfEdit_, false); });
  connect(ifArrows_, &TUpDown::Up, this, [this] { StepField(ifEdit_, true); });
  connect(ifArrows_, &TUpDown::Down, this, [this] { StepField(ifEdit_, false); });
  connect(codeRateBox_, &QComboBox::activated, this, [this] { EditApplied(); });
  connect(modulationBox_, &QComboBox::activated, this, [this] { EditApplied(); });
  for (QLineEdit* e : {rfEdit_, ifEdit_, symbolRateEdit_}) e->installEventFilter(this);
  UpdateAccessibleNames();
}

void TTRMeas::KeepScrollBarRoom() {
  // The groups never lose width to the scroll bar, whatever the language's captions.
  scroll_->setMinimumWidth(scroll_->widget()->minimumSizeHint().width() +
                           style()->pixelMetric(QStyle::PM_ScrollBarExtent));
}

void TTRMeas::UpdateAccessibleNames() {
  for (QLabel* label : findChildren<QLabel*>()) {
    if (QWidget* buddy = label->buddy()) buddy->setAccessibleName(label->text().remove('&'));
  }
  scroll_->setAccessibleName(windowTitle());
  levelLabel_->setAccessibleName(levelGroup_->title());
  rfArrows_->UpButton()->setAccessibleName(rfEdit_->accessibleName() + " +");
  rfArrows_->DownButton()->setAccessibleName(rfEdit_->accessibleName() + " -");
  ifArrows_->UpButton()->setAccessibleName(ifEdit_->accessibleName() + " +");
  ifArrows_->DownButton()->setAccessibleName(ifEdit_->accessibleName() + " -");
  codeRateBox_->setAccessibleName(codeRateEdit_->accessibleName());
  for (QPushButton* b : {resetButton_, saveButton_, constellationButton_, dvbInfoButton_, closeButton_})
    b->setAccessibleName(b->text().remove('&'));
  toneCheck_->setAccessibleName(toneCheck_->text().remove('&'));
  toneSource_->setAccessibleName(toneCheck_->text().remove('&'));
  lamp_->SetState(lamp_->Current());
}

void TTRMeas::SetModeMenuItems(QAction* analyser, QAction* measurement) {
  analyserItem_ = analyser;
  measurementItem_ = measurement;
}

void TTRMeas::Message(const QString& text) {
  if (MessageBoxHook()) MessageBoxHook()(this, frame_.windowTitle(), text);
  else QMessageBox::critical(this, frame_.windowTitle(), text);
}

int TTRMeas::Variant() const { return link_.DeviceVariant(); }
bool TTRMeas::AttenuatorBox() const { return true; }
QString TTRMeas::UnitText() const { return unit_ == 1 ? Tr(57) : Tr(58); }
PanelValues TTRMeas::Values() const { return frame_.Panels().Values(); }
void TTRMeas::ShowInPanels(unsigned parts) { frame_.Panels().WindowChanged(this, parts); }

IReportWindow* TTRMeas::Report() const {
  auto* self = const_cast<TTRMeas*>(this);
  if (report_) {
    auto* doc = dynamic_cast<TDocumentWindow*>(report_.data());
    auto* r = dynamic_cast<IReportWindow*>(report_.data());
    // Save As makes the table a document of its own: it no longer takes this window's
    // measurements, and a closing table takes none either.
    if (r && r->AttachedMeasurement() == this && !(doc && doc->IsClosing())) return r;
    self->report_ = nullptr;
  }
  // A report table attached to this window, or the meter's report table opened without a
  // measurement window; never a .tmf document opened from a file.
  for (QWidget* w : frame_.Documents()) {
    if (TMainWindow::KindOf(w) != WindowKind::kReportTable) continue;
    auto* doc = dynamic_cast<TDocumentWindow*>(w);
    auto* r = dynamic_cast<IReportWindow*>(w);
    if (!r || (doc && doc->IsClosing())) continue;
    const bool unattachedMeterTable = r->AttachedMeasurement() == nullptr && (!doc || doc->FilePath().isEmpty());
    if (r->AttachedMeasurement() == this || unattachedMeterTable) {
      if (r->AttachedMeasurement() == nullptr) r->AttachMeasurement(self);
      self->report_ = w;
      return r;
    }
  }
  return nullptr;
}

bool TTRMeas::PlaceReportTable(bool create) {
  if (!Report()) {
    if (!create) return false;
    // The window's own report table: at the left, loading the meter's protocol list, and
    // taking what "Сохранить" saves.
    TPMForm* table = CreateReportTable(frame_);
    table->AttachMeasurement(this);
    table->ApplyUnit(unit_);
    report_ = table;
  }
  // Beside this window: the rest of the client width, this window's height.
  QWidget* mine = parentWidget() ? parentWidget() : this;
  QWidget* reportSub = report_->parentWidget() ? report_->parentWidget() : report_.data();
  const int width = frame_.MdiArea()->viewport()->width() - mine->width() - 5;
  reportSub->setGeometry(0, mine->y(), std::max(200, width), mine->height());
  return true;
}

std::array<LnbInputLos, 2> TTRMeas::Los() const {
  const LnbProfile& p = frame_.Panels().State().lnbProfile;
  std::array<LnbInputLos, 2> los;
  for (int i = 0; i < 2; ++i) {
    const LnbConverter& c = p.converters[static_cast<size_t>(i)];
    los[static_cast<size_t>(i)] = {c.lowerMHz, c.upperMHz, c.oscillatorSelect != 0, c.polarisationSelect != 0};
  }
  return los;
}

MeasurementPanelState TTRMeas::PanelState() const {
  MeasurementPanelState st;
  const MeasViewTexts v = MeasViewFor(params_, status_, Los(), inputs_, frame_.Panels().State().lnbProfile.Name(),
                                      Variant(), Tr(56).toStdString());
  st.lnbSelection = v.lnbIndex;
  st.loEntries = loEntries_;
  st.loSelection = loEntries_.empty() ? -1 : std::min(v.loIndex, static_cast<int>(loEntries_.size()) - 1);
  st.polarisationSelectable = polarisationSelectable_;
  st.lnbName = v.profileName;
  st.polarisation = v.polarisationIndex;
  st.attenuator = v.attenuatorIndex;
  st.attenuatorEnabled = v.attenuatorEnabled;
  st.satelliteEnabled = v.satelliteEnabled;
  st.satelliteName = v.satelliteName;
  st.transponderText = v.transponderText;
  st.running = running_;
  st.progressVisible = progressVisible_;
  st.progressValue = run_.Position();
  st.progressMaximum = std::max(1, run_.Maximum());
  return st;
}

bool TTRMeas::Running() const { return thread_ && !threadStopped_ && !paused_; }

// ---- Start, resume, stop ------------------------------------------------------------------

bool TTRMeas::ReloadPresets() {
  FrameState& fs = frame_.Panels().State();
  bool noProfile = false;
  const LinkTry r = TryLinkOperation(link_, [&] {
    Presets p;
    bool ok = dravion::ReadPresets(link_, p);
    if (log_) log_->AddLine(Q(PresetsTraceLine(p.bytes[0], p.bytes[1], p.bytes[3])));
    if (!ok) return false;
    presets_[0] = p.bytes[0];
    presets_[1] = p.bytes[1];
    presets_[3] = p.bytes[3];
    fs.presets = presets_;
    if (p.ActiveLnb() > 98) {
      noProfile = true;
      return false;
    }
    LnbProfile profile;
    ok = dravion::ReadLnbRecord(link_, p.ActiveLnb(), profile);
    if (ok) fs.lnbProfile = profile;
    for (int i = 0; i < 2 && ok; ++i) {
      const int slot = i == 0 ? p.Lnb1Satellite() : p.Lnb2Satellite();
      SatRecord sat;
      std::vector<TransponderRecord> tps;
      ok = dravion::ReadSatRecord(link_, slot, sat, tps);
      if (!ok) break;
      MeasInput& in = inputs_[static_cast<size_t>(i)];
      in.count = sat.slot == kNoSatSlot ? kNoSatelliteCount : static_cast<int>(tps.size());
      in.transponders = std::move(tps);
      // An empty list has no transponder 0: manual tuning.
      if (in.count == kNoSatelliteCount || in.count == 0) in.index = -1;
      else if (in.index >= in.count) in.index = 0;
      sat.slot = in.count == kNoSatelliteCount ? kNoSatSlot : static_cast<uint32_t>(slot);
      in.sat = sat;
      fs.lnbSat[static_cast<size_t>(i)] = sat;
    }
    return ok;
  }, kInterfaceLinkWait);
  if (r == LinkTry::kBusy) RefuseBusyOperation(link_);
  if (noProfile) fs.lnbProfile.SetName("");
  return r == LinkTry::kDone;
}

bool TTRMeas::Start() {
  if (Variant() < 0) return false;
  const bool opened = TryLinkOperation(link_, [this] { return link_.LinkOpen(); }, kInterfaceLinkWait) == LinkTry::kDone;
  running_ = true;
  ShowInPanels(kPartRunning);
  frame_.Panels().State().deviceStatus = 3;
  if (!opened || !ReloadPresets()) {
    Stop();
    return false;
  }
  for (MeasInput& in : inputs_) in.index = in.count == kNoSatelliteCount || in.count == 0 ? -1 : 0;
  RestartDisplay();
  if (IReportWindow* r = Report()) {
    PlaceReportTable(false);
    r->ReloadFromMeter();
  } else {
    PlaceReportTable(true);  // a new table loads the meter's list itself
  }
  SetPaused(false);
  return true;
}

void TTRMeas::RestartDisplay() {
  // The panels and parameters from the meter's presets, the lamp as after a lock.
  RefreshPanels();
  RebuildParams();
  MarkDirty();
  lampCounter_.Reset();
  lamp_->SetState(TLockLamp::State::kLocked);
  RefreshView();
}

bool TTRMeas::Resume() {
  if (TryLinkOperation(link_, [this] { return link_.LinkOpen(); }, kInterfaceLinkWait) != LinkTry::kDone) return false;
  running_ = true;
  ShowInPanels(kPartRunning);
  frame_.Panels().State().deviceStatus = 3;
  bool ok = ReloadPresets();
  if (ok) {
    MeasParams read = params_;
    ok = TryLinkOperation(link_, [&] { return ReadDecoderParams(link_, read); }, kInterfaceLinkWait) == LinkTry::kDone;
    if (ok) params_ = read;
  }
  if (!ok) {
    Stop();
    return false;
  }
  RestartDisplay();
  SetPaused(false);
  return true;
}

void TTRMeas::StartMode(bool /*fromButton*/) {
  if (closing_ || !paused_) return;
  if (started_) Resume();
  else started_ = Start();
}

void TTRMeas::MarkDirty() {
  dirty_ = true;
  run_.Retuned();
}

void TTRMeas::SetPaused(bool paused) {
  paused_ = paused;
  pausedShared_->store(paused);
}

void TTRMeas::Stop() {
  SetPaused(true);
  // No reading while stopped, paused or failed: the alignment tone goes silent rather
  // than holding the last pitch.
  tone_->Silence();
  // Stop and pause end a run that measures and saves all: no record is made while the
  // window does not measure.
  EndMeasureAll(MeasureAllEnd::kStopped);
  if (thread_ && !threadStopped_) thread_->Paused = true;
  running_ = false;
  ShowInPanels(kPartRunning);
  frame_.Panels().State().deviceStatus = 0;
}

void TTRMeas::OnFailure() {
  lamp_->SetState(TLockLamp::State::kFailure);
  // A run that measures and saves all ends with the failure: the window is usable again.
  EndMeasureAll(MeasureAllEnd::kFailed);
  Stop();
  frame_.Panels().State().deviceStatus = 4;
}

// ---- The worker's hooks ---------------------------------------------------------------

void TTRMeas::OnPrepare(TMeasBlock& block, TMeasThread& thread) {
  MeasureAllCycle();
  const auto now = std::chrono::steady_clock::now();
  if (dirty_ && !paused_) {
    TMeasStatus st = status_;
    const LinkTry r = TryLinkOperation(link_, [&] { return SetMeasParams(link_, params_, st); }, kInterfaceLinkWait);
    if (r != LinkTry::kBusy) status_ = st;
    if (constellation_) constellation_->ResetView();
    if (r == LinkTry::kDone) {
      dirty_ = false;
      // The meter settles on the new parameters before the next measurement; the worker
      // waits for it, not the interface.
      settleUntil_ = now + settle_;
    }
  }
  block.mode = 2;
  block.n = 255;
  block.status = status_;
  block.quality = quality_;
  block.ident = ident_;
  block.params = params_;
  if (!paused_ && settleUntil_ && now < *settleUntil_) {
    thread.PauseSleep = std::chrono::duration_cast<std::chrono::milliseconds>(*settleUntil_ - now);
    thread.Paused = true;
  } else {
    settleUntil_.reset();
    thread.PauseSleep = std::chrono::milliseconds(500);
    thread.Paused = paused_;
  }
  // What the worker measures now belongs to the parameters in force only when they reached
  // the meter.
  if (!thread.Paused) run_.MeasurementStarted(!dirty_);

  const bool running = Running();
  if (running != freqErrorEdit_->isEnabled()) SetControlsRunning(running);
  saveButton_->setEnabled(running && !run_.Active() && Report() != nullptr);
  constellationButton_->setEnabled(running && !constellation_);
  if (running) {
    if (const auto locked = lampCounter_.Tick(status_.Locked())) {
      lamp_->SetState(*locked ? TLockLamp::State::kLocked : TLockLamp::State::kNotLocked);
      dvbInfoButton_->setEnabled(*locked);
    }
  } else {
    dvbInfoButton_->setEnabled(false);
  }
}

void TTRMeas::SetControlsRunning(bool running) {
  // The level group stays enabled: the alignment tone and the peak reset inside it do not
  // talk to the meter and must stay usable (the tone can be switched off while stopped).
  // Its figure is greyed like the other groups.
  for (QGroupBox* g : {paramsGroup_, qualityGroup_, identGroup_}) g->setEnabled(running);
  levelLabel_->setEnabled(running);
  // The run that measures and saves all tunes by itself: no edits meanwhile.
  if (run_.Active()) paramsGroup_->setEnabled(false);
  // The alignment tone and the peak reset stay usable: they do not talk to the meter.
  resetButton_->setEnabled(true);
  freqErrorEdit_->setEnabled(running);
  dvbInfoButton_->setEnabled(running && dvbInfoButton_->isEnabled());
}

void TTRMeas::OnResult(const TMeasBlock& block) {
  if (closing_) return;
  if (constellation_) constellation_->AddSamples(block);
  status_ = block.status;
  quality_ = block.quality;
  ident_ = block.ident;
  run_.ResultTaken();
  haveReading_ = true;
  ShowLevel();
  const double level = LevelInUnit(status_, AttenuatorBox(), unit_);
  if (log_) {
    const QString time = QLocale().toString(QTime::currentTime(), QLocale::LongFormat);
    log_->AddLine(Q(TraceLine(time.toStdString(), status_, quality_, level, UnitText().toStdString(),
                              thread_->LastExchangeTime())));
  }
  const MeasFieldTexts t = MeasFieldsFor(status_, quality_, ident_, Variant());
  freqErrorEdit_->setText(Q(t.freqError));
  preBerEdit_->setText(Q(t.preBer));
  postBerEdit_->setText(Q(t.postBer));
  merEdit_->setText(Q(t.mer));
  cnEdit_->setText(Q(t.cn));
  marginEdit_->setText(Q(t.noiseMargin));
  postRsEdit_->setText(Q(t.postRs));
  ebNoEdit_->setText(Q(t.ebNo));
  networkEdit_->setText(Q(t.network));
  orbitEdit_->setText(Q(t.orbit));
  codeRateEdit_->setText(Q(t.codeRate));
  if (t.modulationIndex) modulationBox_->setCurrentIndex(*t.modulationIndex);
  std::optional<double> mer;
  if (status_.Locked()) mer = quality_.mer * 0.1;
  trend_->AddSample(QDateTime::currentMSecsSinceEpoch(), level, mer);
  // A reading that arrives after the stop (its exchange was under way) does not bring the
  // tone back while the window is stopped.
  if (!paused_) tone_->Feed(level, bar_->Minimum(), bar_->Maximum(), mer);
  ++results_;
  emit resultShown();
}

void TTRMeas::ShowLevel() {
  if (!haveReading_) {
    // Nothing measured yet: no figure, and the bar and its peak stay at the minimum.
    levelLabel_->setText(QStringLiteral("- ---.--") + UnitText());
    return;
  }
  const double l = LevelInUnit(status_, AttenuatorBox(), unit_);
  levelLabel_->setText(Q(LevelLabel(l, UnitText().toStdString())));
  bar_->SetValue(LevelBarValue(l));
}

// ---- Parameters and the frame's panels -----------------------------------------------

void TTRMeas::RefreshPanels() {
  const PanelValues v = Values();
  const int lnb = std::max(v.lnb, 0) & 1;
  const LnbInputLos lo = Los()[static_cast<size_t>(lnb)];
  loEntries_ = {QString::asprintf("%i ", lo.firstLo).toStdString()};
  if (lo.hasSecondLo) loEntries_.push_back(QString::asprintf("%i ", lo.secondLo).toStdString());
  loSelection_ = std::clamp(v.band, 0, static_cast<int>(loEntries_.size()) - 1);
  polarisationSelectable_ = lo.polarisationSwitch;
  // The LO list is written with the selection kept; the parameters take it right after.
  const MeasParams keep = params_;
  params_.loSelect = static_cast<uint8_t>(loSelection_);
  params_.lnbInput = static_cast<uint8_t>(lnb);
  ShowInPanels(kPartSelectors);
  params_ = keep;
  const int unit = v.units == 1 ? 1 : 0;
  if (unit != unit_) UnitChanged(unit);
}

void TTRMeas::RebuildParams() {
  status_.state = static_cast<uint8_t>(status_.state & ~0x02);
  const PanelValues v = Values();
  MeasSelectors sel;
  sel.lnb = v.lnb;
  sel.lo = v.band;
  sel.attenuator = v.attenuator;
  sel.polarisation = v.polarisation;
  sel.codeRate = codeRateBox_->currentIndex();
  sel.modulation = modulationBox_->currentIndex();
  params_ = RebuildMeasParams(params_, sel, Los(), inputs_, link_.BandLow(), link_.BandHigh());
  MarkDirty();
  if (channel_) ShowChannelTableFrom(false);
}

void TTRMeas::RefreshView() {
  const MeasViewTexts v = MeasViewFor(params_, status_, Los(), inputs_, frame_.Panels().State().lnbProfile.Name(),
                                      Variant(), Tr(56).toStdString());
  ifEdit_->setText(Q(v.ifText));
  rfEdit_->setText(Q(v.rfText));
  modulationBox_->setEnabled(v.modulationEnabled);
  modulationBox_->setCurrentIndex(v.modulationIndex);
  if (v.codeRateFieldSet) codeRateEdit_->setText(Q(v.codeRateField));
  codeRateBox_->setCurrentIndex(v.codeRateIndex);
  symbolRateEdit_->setText(Q(v.symbolRateText));
  ShowInPanels(kPartSelectors | kPartMeasurement);
}

LevelBarState TTRMeas::LevelBar() const { return {bar_->Minimum(), bar_->Maximum(), bar_->Value(), bar_->Peak()}; }

void TTRMeas::SetLevelBar(const LevelBarState& b) {
  bar_->SetRange(b.minimum, b.maximum, 10);
  if (haveReading_) {
    bar_->SetValue(b.peak);  // the held peak comes back through the value
    bar_->SetValue(b.value);
  }
  trend_->SetLevelRange(b.minimum, b.maximum, b.minimum < 0 ? Tr(57) : Tr(58));
}

void TTRMeas::UnitChanged(int unit) {
  unit_ = unit == 1 ? 1 : 0;
  if (unit_ == kUnitDbuv) bar_->SetRange(40, 120, 10);
  else bar_->SetRange(-70, 10, 10);
  bar_->SetUnitText(UnitText());
  trend_->Clear();
  trend_->SetLevelRange(bar_->Minimum(), bar_->Maximum(), UnitText());
  if (IReportWindow* r = Report(); r && !r->StopRequested()) r->ApplyUnit(unit_);
  ShowLevel();
}

void TTRMeas::ReloadLnbData() {
  if (ReloadPresets()) {
    RefreshPanels();
    RebuildParams();
    RefreshView();
  }
}

// ---- Typed fields and arrows ------------------------------------------------------------

void TTRMeas::EditApplied() {
  inputs_[ActiveLnb()].index = -1;
  RebuildParams();
  RefreshView();
}

bool TTRMeas::SameIf(int mhz, int khz) const { return mhz == params_.ifMHz && khz == params_.ifKHz; }

// A field left or confirmed with the value it showed (Tab passing through it, Enter on
// it) changes nothing: the transponder stays tuned. Only a new value tunes by hand.
void TTRMeas::ApplyIfField() {
  const auto v = IfFromField(ifEdit_->text().toStdString());
  if (!v || SameIf(v->mhz, v->khz)) {
    RefreshView();  // not a number or no change: the parameters stay, the field shows them again
    return;
  }
  params_.ifMHz = static_cast<uint16_t>(v->mhz);
  params_.ifKHz = static_cast<uint16_t>(v->khz);
  EditApplied();
}

void TTRMeas::ApplyRfField() {
  const auto v = IfFromRfField(rfEdit_->text().toStdString(), SelectedLo(params_, Los()));
  if (!v || SameIf(v->mhz, v->khz)) {
    RefreshView();
    return;
  }
  params_.ifMHz = static_cast<uint16_t>(v->mhz);
  params_.ifKHz = static_cast<uint16_t>(v->khz);
  EditApplied();
}

void TTRMeas::ApplySymbolRateField() {
  const auto v = SymbolRateFromField(symbolRateEdit_->text().toStdString());
  if (!v || *v == params_.symbolRate) {
    RefreshView();
    return;
  }
  params_.symbolRate = static_cast<uint16_t>(*v);
  EditApplied();
}

void TTRMeas::StepField(QLineEdit* field, bool up) {
  const int caret = field->cursorPosition();
  // The step is the place value of the digit at the caret in this field's own text, and
  // the arrow moves this field's figure that way. Below an LO of at most 8000 MHz (C band)
  // the RF is LO - IF: a higher RF is a lower IF.
  const int step = IfStepKHz(field->text().toStdString(), caret, field->hasFocus());
  const bool invertedRf = field == rfEdit_ && RfIsInverted(SelectedLo(params_, Los()));
  const IfValue next = StepIf({params_.ifMHz, std::min<int>(params_.ifKHz, 999)}, step, up != invertedRf);
  params_.ifMHz = static_cast<uint16_t>(next.mhz);
  params_.ifKHz = static_cast<uint16_t>(next.khz);
  EditApplied();
  field->setCursorPosition(caret);
}

bool TTRMeas::eventFilter(QObject* watched, QEvent* event) {
  auto* field = qobject_cast<QLineEdit*>(watched);
  if (!field || (event->type() != QEvent::FocusOut && event->type() != QEvent::KeyPress))
    return QWidget::eventFilter(watched, event);
  auto apply = [this, field] {
    if (field == ifEdit_) ApplyIfField();
    else if (field == rfEdit_) ApplyRfField();
    else if (field == symbolRateEdit_) ApplySymbolRateField();
  };
  if (event->type() == QEvent::FocusOut) {
    if (!closing_) apply();
    return QWidget::eventFilter(watched, event);
  }
  const int key = static_cast<QKeyEvent*>(event)->key();
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    apply();
    field->selectAll();
    return true;
  }
  if (key == Qt::Key_Escape) {
    RefreshView();
    field->selectAll();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

// ---- Saving and the save-all run ------------------------------------------------------

void TTRMeas::SaveMeasurement() { SaveRecord(); }

bool TTRMeas::SaveRecord() {
  IReportWindow* report = Report();
  if (!report || !(status_.Locked() || run_.Active())) return false;
  MeasRecordInputs in;
  in.status = status_;
  in.quality = quality_;
  in.ident = ident_;
  in.params = params_;
  in.rfText = rfEdit_->text().toStdString();
  in.levelText = levelLabel_->text().toStdString();
  in.cnText = cnEdit_->text().toStdString();
  in.noiseMarginText = marginEdit_->text().toStdString();
  in.attenuatorBox = AttenuatorBox();
  in.variant = Variant();
  const SatRecord& sat = inputs_[ActiveLnb()].sat;
  in.posDegrees = sat.posDegrees;
  in.posTenths = sat.posTenths;
  in.posWest = sat.posWest != 0;
  return report->AddMeasurement(BuildMeasRecordNow(in));
}

MeasureAllTable TTRMeas::ReportTableState() {
  MeasureAllTable t;
  IReportWindow* r = Report();
  t.present = r != nullptr;
  if (!r) return t;
  t.busy = r->Busy();
  if (auto* table = qobject_cast<TPMForm*>(report_.data())) t.full = table->Protocol().NextFreeSlot() < 0;
  return t;
}

void TTRMeas::BeginMeasureAll() {
  const int lnb = ActiveLnb();
  const bool allowed = MeasureAllAllowed(inputs_[lnb].count, inputs_[lnb].index);
  if (run_.Active()) {
    // The button pressed again ends the run. The frame took the press for a new start
    // and, when one was allowed, set its hourglass once more: that one goes too.
    if (allowed && QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
    EndMeasureAll(MeasureAllEnd::kStopped);
    return;
  }
  if (!allowed) {
    Message(Tr(460));
    return;
  }
  // A stopped window measures again first: every record comes from a reading.
  if (paused_) StartMode(false);
  if (paused_) {
    if (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
    ShowInPanels(kPartProgress);
    return;
  }
  run_.Begin(inputs_[lnb].index, inputs_[lnb].count, clock_.elapsed());
  progressVisible_ = true;
  ShowInPanels(kPartProgress);
  paramsGroup_->setEnabled(false);
  saveButton_->setEnabled(false);
}

void TTRMeas::MeasureAllCycle() {
  if (!run_.Active()) return;
  if (paused_) {
    EndMeasureAll(MeasureAllEnd::kStopped);
    return;
  }
  switch (run_.Due(clock_.elapsed(), ReportTableState())) {
    case MeasureAllRun::Action::kWait:
      return;
    case MeasureAllRun::Action::kSave: {
      const bool added = SaveRecord();
      const auto next = run_.Saved(clock_.elapsed(), added, ReportTableState().full);
      if (next == MeasureAllRun::Action::kStep || run_.LastEnd() == MeasureAllEnd::kFinished) StepToNextTransponder();
      if (next == MeasureAllRun::Action::kStep) {
        networkEdit_->clear();
        ShowInPanels(kPartProgress);
        return;
      }
      break;
    }
    default:
      break;
  }
  EndMeasureAll(run_.LastEnd());
}

void TTRMeas::StepToNextTransponder() {
  FrameState& fs = frame_.Panels().State();
  fs.stepRequest = kStepNext;
  frame_.Panels().RoutePanelChange(PanelControl::kMeasureAllStep);
}

void TTRMeas::EndMeasureAll(MeasureAllEnd why) {
  run_.End(why);
  if (!progressVisible_) return;  // no run on screen
  progressVisible_ = false;
  if (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
  ShowInPanels(kPartProgress);
  paramsGroup_->setEnabled(Running());
  saveButton_->setEnabled(Running() && Report() != nullptr);
  if (closing_) return;
  switch (run_.LastEnd()) {
    case MeasureAllEnd::kReportFull:
      // Said once, after the hook that ended the run has returned.
      QTimer::singleShot(0, this, [this] {
        const QString caption = Tr(44);
        const QString text = Tr(540);
        if (MessageBoxHook()) MessageBoxHook()(this, caption, text);
        else QMessageBox::warning(this, caption, text);
      });
      break;
    case MeasureAllEnd::kStopped:
    case MeasureAllEnd::kNotSaved:
      if (TFrameStatusBar* bar = frame_.Panels().StatusBar()) bar->SetHintText(Tr(542));
      break;
    default:
      break;
  }
}

// ---- Channel table, constellation ------------------------------------------------------

void TTRMeas::ShowChannelTable() { ShowChannelTableFrom(false); }

void TTRMeas::ShowChannelTableFrom(bool fromButton) {
  const int status = frame_.Panels().State().deviceStatus.load();
  if (status == 4 || !thread_ || threadStopped_ || paused_) return;
  if (fromButton && !dvbInfoButton_->isEnabled()) return;
  if (!channel_) {
    // The poller asks on its own thread: it reads the shared flag, never this window.
    auto* w = new TDVBInfo(frame_, [paused = PausedFlag()] { return paused->load(); });
    channel_ = w;
    QMdiSubWindow* sub = frame_.AddDocument(w);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    QWidget* mine = parentWidget() ? parentWidget() : this;
    sub->setGeometry(0, mine->height() + 1, mine->x() + mine->width(), 300);
    sub->show();
  }
  channel_->ReadTable();
}

void TTRMeas::OpenConstellation() {
  if (constellation_) return;
  auto* w = new TSVWindow();
  w->SetMeterVariant(Variant());
  constellation_ = w;
  QMdiSubWindow* sub = frame_.AddDocument(w);
  sub->setAttribute(Qt::WA_DeleteOnClose);
  QWidget* mine = parentWidget() ? parentWidget() : this;
  sub->move(std::max(0, mine->x() - sub->width()), mine->y());
  sub->show();
  constellationButton_->setEnabled(false);
  connect(w, &TSVWindow::Closed, this, [this] { constellationButton_->setEnabled(Running()); });
}

// ---- Showing, language, closing ----------------------------------------------------------

void TTRMeas::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  bar_->SetCaption(QString());
  // The decoder log of the "DEBUG" switch opens once: showing the window again neither
  // truncates its file nor opens a second one.
  if ((frame_.DebugSwitch() || DebugSwitchGiven()) && !log_) {
    auto* log = new TLogForm(TLogForm::DefaultFilePath());
    log_ = log;
    QMdiSubWindow* sub = frame_.AddDocument(log);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->show();
    log->AddLine(QString::fromLatin1(kTraceHeader));
  }
  // Before the first start the table is made by Start: its load from the meter holds the
  // link for the whole read, and the start needs the link first.
  if (!closing_) PlaceReportTable(started_);
  RefreshLanguage();
  if (IReportWindow* r = Report(); r && !r->StopRequested()) UnitChanged(Values().units == 1 ? 1 : 0);
  const bool vx30 = Variant() == kVariantVX30;
  codeRateBox_->setVisible(!vx30);
}

void TTRMeas::RefreshLanguage() {
  ApplyToForm(this);
  toneSource_->setItemText(0, Tr(464));
  toneSource_->setItemText(1, Tr(465));
  KeepScrollBarRoom();
  bar_->SetUnitText(UnitText());
  UpdateAccessibleNames();
  ShowLevel();
}

QSize TTRMeas::sizeHint() const {
  // All of the groups and the buttons: a scroll area alone would offer a fraction.
  const QWidget* content = scroll_->widget();
  const QMargins m = layout()->contentsMargins();
  const int buttons = saveButton_->sizeHint().height() + layout()->spacing();
  return {std::max(scroll_->minimumWidth(), content->sizeHint().width()) + m.left() + m.right(),
          content->sizeHint().height() + buttons + m.top() + m.bottom()};
}

void TTRMeas::Dock() {
  auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget());
  if (!sub) return;
  const QSize room = frame_.MdiArea()->viewport()->size();
  const QSize hint = sub->sizeHint();
  const int height = std::max(std::min(hint.height(), room.height()), 300);
  sub->setGeometry(std::max(0, room.width() - hint.width() - 5), 0, hint.width(), height);
  if (!closing_ && Report()) PlaceReportTable(false);
}

void TTRMeas::paintEvent(QPaintEvent*) {
  QPainter p(this);
  FillFormGradient(this, p, kTop, kBottom);
}

void TTRMeas::closeEvent(QCloseEvent* event) {
  closing_ = true;
  EndMeasureAll(MeasureAllEnd::kStopped);
  Stop();
  tone_->SetOn(false);
  StopThread();
  if (channel_) channel_->close();
  if (QWidget* sub = channel_ ? channel_->parentWidget() : nullptr) sub->close();
  if (analyserItem_) analyserItem_->setEnabled(true);
  if (measurementItem_) measurementItem_->setChecked(false);
  frame_.Panels().State().deviceStatus = 0;
  if (constellation_) {
    if (QWidget* sub = constellation_->parentWidget()) sub->close();
  }
  // The report table closes with the window unless it is still loading from the meter;
  // then it is only detached, so it never points at this window.
  if (IReportWindow* r = Report()) {
    if (r->AttachedMeasurement() == this) r->AttachMeasurement(nullptr);
    if (!r->Busy()) {
      if (QWidget* sub = report_->parentWidget()) sub->close();
    }
  }
  report_ = nullptr;
  TryLinkOperation(link_, [this] {
    link_.LinkClose();
    return true;
  }, kInterfaceLinkWait);
  ShowInPanels(kPartRunning | kPartProgress);
  event->accept();
}

}  // namespace dravion
