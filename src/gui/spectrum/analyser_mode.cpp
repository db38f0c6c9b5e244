#include "spectrum/analyser_mode.h"

#include <QAction>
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
#include "spectrum/trr_review.h"

namespace dravion {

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
  const FramePanelControls& controls = panels.Controls();
  if (controls.measureAll) controls.measureAll->hide();

  TCommVX40& link = CommVX40();
  auto* window = new TTRReviewForm(link, &settings);
  window->SetPanelControls(controls);
  window->SetFrameState(&panels.State());
  window->SetModeMenuItems(analyserItem, measurementItem);
  window->SetAnalyserCellSetter([&panels](QWidget* cell) { panels.SetAnalyserCell(cell); });
  window->PrepareLive();
  if (controls.attenuator && controls.attenuator->count() > 1)
    controls.attenuator->setCurrentIndex(link.DeviceVariant() == kVariantVX30 ? 1 : 0);

  QMdiSubWindow* sub = frame.AddDocument(window);
  sub->setAttribute(Qt::WA_DeleteOnClose);
  QMdiArea* area = frame.MdiArea();
  int panelWidth = 0;
  if (controls.spectraPanel && controls.spectraPanel->isVisible() && controls.spectraPanel->isFloating())
    panelWidth = controls.spectraPanel->width();
  sub->setGeometry(0, 0, std::max(area->viewport()->width() - panelWidth - 20, 400),
                   std::max(area->viewport()->height() - 28, 300));
  sub->show();
  area->setActiveSubWindow(sub);

  const QString caption = frame.windowTitle();
  if (window->StartLive()) {
    if (analyserItem) analyserItem->setChecked(true);
    if (measurementItem) measurementItem->setEnabled(false);
    panels.RefreshLnbAndAttenuatorLists();
    window->RefreshSelectors();
    frame.UpdateFramePanels();
    if (panels.State().lnbProfile.Name().empty()) {
      window->StopLive();
      QMessageBox::critical(&frame, caption,
                            Tr(193, "Не задан профиль LNB. Работа в режиме измерения без выранного профиля невозможна."));
      sub->close();
      return nullptr;
    }
    return window;
  }
  window->StopLive();
  QMessageBox::critical(&frame, caption, Tr(77, "Прибор не обнаружен."));
  sub->close();
  return nullptr;
}

}  // namespace dravion
