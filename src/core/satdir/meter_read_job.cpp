/*
 * Runs one meter directory read on the worker thread. Slot progress and the result are posted to
 * the interface thread, and the link is marked busy only while the read itself runs.
 */
#include "satdir/meter_read_job.h"

#include "link/link_batch.h"

namespace dravion {

MeterReadJob::MeterReadJob(Dispatcher* dispatcher, const char* name, TCommVX40& link, Read read)
    : WorkerThread(dispatcher, name), link_(link), read_(std::move(read)) {}

void MeterReadJob::Body() {
  MeterReadHooks hooks;
  hooks.onSlot = [this](int slot) {
    // The slot number is captured by value, because the posted call runs later on the interface
    // thread.
    if (onSlot) Interface().Invoke([this, slot] { onSlot(slot); });
  };
  hooks.stopRequested = [this] { return StopRequested(); };
  hooks.deviceStatus = deviceStatus;
  bool ok = false;
  {
    OperationBusyMark busy(link_);
    ok = read_(hooks);
  }
  // The busy mark has been lifted by the time onEnd is posted, so the window's end handler can
  // send its own commands.
  if (onEnd) Interface().Invoke([this, ok] { onEnd(ok); });
}

}  // namespace dravion
