#include "spectrum/analyser_mode.h"

#include <QAction>
#include <QCoreApplication>
#include <QLayout>
#include <QComboBox>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QToolButton>

#include "app/config_form.h"
#include "app/frame_panels.h"
#include "app/localize_qt.h"
#include "app/main_window.h"
#include "app/spectra_panel.h"
#include "common/tables.h"
#include "link/comm_vx40.h"
#include "spectrum/analyser_window.h"

namespace dravion {

namespace {

// Places the live window at the top left of the document area, as wide as the area
// minus the floating "Спектры и транспондеры" panel minus 20 pixels and as high as the
// area minus 28 pixels, so that the whole plot with its frequency labels is in view.
// Pending layout changes of the frame (the control bar grows when the mode's panels
// appear) are settled first so that the area's size is the one the user will see.
void FitLiveWindow(TMainWindow& frame, QMdiSubWindow* sub) {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  if (QWidget* centre = frame.centralWidget())
    if (centre->layout()) centre->layout()->activate();
  QMdiArea* area = frame.MdiArea();
  int panelWidth = 0;
  const TSpectraPanel* spectra = frame.Panels().SpectraPanel();
  if (spectra && spectra->isVisible() && spectra->isFloating()) {
    // A floating panel counts only where it covers the document area.
    const QRect panel = spectra->frameGeometry();
    const QRect areaOnScreen(area->viewport()->mapToGlobal(QPoint(0, 0)), area->viewport()->size());
    if (panel.intersects(areaOnScreen)) panelWidth = panel.width();
  }
  // The area's inside without its scroll bars: they show only while a window sticks out,
  // which this one no longer does once it fits.
  const QSize room = area->contentsRect().size();
  const int width = std::max(room.width() - panelWidth - 20, std::min(room.width(), 400));
  const int height = std::max(room.height() - 28, std::min(room.height(), 300));
  sub->setGeometry(0, 0, width, height);
}

}  // namespace

TTRReviewForm* EnterAnalyserMode(TMainWindow& frame, SettingsStore& settings) {
  QAction* analyserItem = frame.Action("mnuSpectrumAnalyzer");
  QAction* measurementItem = frame.Action("mnuMeasurement");
  if (analyserItem && analyserItem->isChecked()) return nullptr;
  // Keep the item's check mark as the mode says, not as the click toggled it.
  if (analyserItem) analyserItem->setChecked(false);

  if (frame.ConfigForm()) frame.ConfigForm()->RefreshAndApply();
  if (frame.Link().applyLinkSettings) frame.Link().applyLinkSettings();
  if (!frame.IdentifyMeter()) return nullptr;

  TFramePanels& panels = frame.Panels();
  panels.HideMeasureAll();

  TCommVX40& link = CommVX40();
  auto* window = new TTRReviewForm(link, &settings);
  window->SetPanelHost(&panels);
  window->SetFrameState(&panels.State());
  window->SetModeMenuItems(analyserItem, measurementItem);
  window->SetAnalyserCellSetter([&panels](QWidget* cell) { panels.SetAnalyserCell(cell); });
  window->PrepareLive();
  panels.SetAttenuatorChoice(link.DeviceVariant() == kVariantVX30 ? 1 : 0);

  QMdiSubWindow* sub = frame.AddDocument(window);
  sub->setAttribute(Qt::WA_DeleteOnClose);
  QMdiArea* area = frame.MdiArea();
  FitLiveWindow(frame, sub);
  sub->show();
  area->setActiveSubWindow(sub);

  const QString caption = frame.windowTitle();
  if (window->StartLive()) {
    if (analyserItem) analyserItem->setChecked(true);
    if (measurementItem) measurementItem->setEnabled(false);
    panels.RefreshLnbAndAttenuatorLists();
    window->RefreshSelectors();
    frame.UpdateFramePanels();
    // The mode's panels change the height of the control bar: fit the window again.
    FitLiveWindow(frame, sub);
    if (panels.State().lnbProfile.Name().empty()) {
      window->StopLive();
      QMessageBox::critical(&frame, caption,
                            Tr(193));
      sub->close();
      return nullptr;
    }
    return window;
  }
  window->StopLive();
  QMessageBox::critical(&frame, caption, Tr(77));
  sub->close();
  return nullptr;
}

}  // namespace dravion
