// A reading of one of the meter's directories (LNB profiles, stored spectra …) on a
// worker. The link is marked busy before the read takes LinkLock, because the worker waits
// for the interface thread at every slot to show its progress: the interface thread's
// own commands are refused meanwhile instead of waiting on the lock.
#pragma once
#include <functional>

#include "common/worker_thread.h"
#include "satdir/meter_batch.h"

namespace dravion {

class TCommVX40;

class MeterReadJob : public WorkerThread {
 public:
  // The reading itself, run on the worker with the hooks for progress, stop and status.
  using Read = std::function<bool(MeterReadHooks& hooks)>;

  MeterReadJob(Dispatcher* dispatcher, const char* name, TCommVX40& link, Read read);
  ~MeterReadJob() override { Stop(); }

  std::function<void(int slot)> onSlot;  // on the interface thread
  std::function<void(bool ok)> onEnd;    // likewise
  // Device status requests, on the worker (store into an atomic); unset: the link's observer.
  std::function<void(int state)> deviceStatus;

 protected:
  void Body() override;

 private:
  TCommVX40& link_;
  Read read_;
};

}  // namespace dravion
