#include "measure/meas_mode.h"

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QTimer>

#include "app/config_form.h"
#include "app/frame_panels.h"
#include "app/localize_qt.h"
#include "app/main_window.h"
#include "common/tables.h"
#include "link/comm_vx40.h"
#include "measure/meas_window.h"

namespace dravion {

TTRMeas* EnterMeasurementMode(TMainWindow& frame, SettingsStore& /*settings*/) {
  QAction* analyserItem = frame.Action("mnuSpectrumAnalyzer");
  QAction* measurementItem = frame.Action("mnuMeasurement");
  // Keep the item's check mark as the mode says, not as the click toggled it.
  const bool active = frame.FirstDocument({WindowKind::kMeasurement}, true) != nullptr;
  if (measurementItem) measurementItem->setChecked(active);
  if (active) return nullptr;

  if (frame.ConfigForm()) frame.ConfigForm()->RefreshAndApply();
  if (frame.Link().applyLinkSettings) frame.Link().applyLinkSettings();
  TFramePanels& panels = frame.Panels();
  if (!frame.IdentifyMeter()) {
    panels.State().deviceStatus = 4;
    return nullptr;
  }

  TCommVX40& link = CommVX40();
  auto* window = new TTRMeas(frame, link);
  window->SetModeMenuItems(analyserItem, measurementItem);
  panels.SetAttenuatorChoice(link.DeviceVariant() == kVariantVX30 ? 1 : 0);
  QMdiSubWindow* sub = frame.AddDocument(window);
  sub->setAttribute(Qt::WA_DeleteOnClose);
  window->Dock();
  sub->show();
  frame.UpdateFramePanels();
  // The mode's panels come in with the window and take room from the document area:
  // docked again once they have.
  QTimer::singleShot(0, window, &TTRMeas::Dock);
  QMdiArea* area = frame.MdiArea();

  const QString caption = frame.windowTitle();
  if (window->FirstStart()) {
    if (measurementItem) measurementItem->setChecked(true);
    if (analyserItem) analyserItem->setEnabled(false);
    area->setActiveSubWindow(sub);
    panels.State().deviceStatus = 3;
    panels.RefreshLnbAndAttenuatorLists();
    frame.UpdateFramePanels();
    return window;
  }
  // A profile missing in the meter says so; anything else is a meter that did not answer.
  const bool noProfile = panels.State().lnbProfile.Name().empty() && link.DeviceVariant() >= 0;
  window->Stop();
  sub->close();
  const QString text = noProfile ? Tr(193) : Tr(77);
  if (TTRMeas::MessageBoxHook()) TTRMeas::MessageBoxHook()(&frame, caption, text);
  else QMessageBox::critical(&frame, caption, text);
  frame.UpdateFramePanels();
  return nullptr;
}

}  // namespace dravion
