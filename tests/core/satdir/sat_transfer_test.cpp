// The transfer handler's texts and arithmetic, and the window's store list.
#include <gtest/gtest.h>

#include "satdir/sat_transfer.h"
#include "support/waitable_dispatcher.h"

namespace dravion {
namespace {

TEST(SatTransferTexts, PageHintsAndFileNames) {
  EXPECT_EQ(SatPageHint(0), "Страница №1");
  EXPECT_EQ(SatPageHint(98), "Страница №99");
  EXPECT_EQ(SatPageFileName(0), "Таблица параметров спутников. Страница № 1");
  EXPECT_EQ(SatPageFileName(41), "Таблица параметров спутников. Страница № 42");
  EXPECT_EQ(SlotPageHint(49), "Страница №50");
}

TEST(SatTransferProgress, ReadAndStorePositionsTruncate) {
  struct Case {
    int min, max, index, expected;
  } reads[] = {{0, 100, 0, 0}, {0, 100, 1, 1}, {0, 100, 50, 51}, {0, 100, 98, 100}, {10, 20, 49, 15}, {0, 7, 97, 6}};
  for (const Case& c : reads) EXPECT_EQ(SlotProgressPosition(c.min, c.max, c.index), c.expected) << c.index;

  EXPECT_EQ(StoreProgressPosition(0, 100, 1, 4), 33);
  EXPECT_EQ(StoreProgressPosition(0, 100, 3, 4), 100);
  EXPECT_EQ(StoreProgressPosition(0, 100, 4, 4), 133);  // the index may equal the length
  EXPECT_FALSE(StoreProgressPosition(0, 100, 5, 4));
  EXPECT_FALSE(StoreProgressPosition(0, 100, kFailedStoreIndex, 4));
  EXPECT_FALSE(StoreProgressPosition(0, 100, 0, 1));
}

TEST(SatTransferStoreList, KeepsOrderAndRepeatsUpToItsCapacity) {
  SatDirectory dir;
  SatTransferView view;
  SatTransferHandler handler(dir, view);
  EXPECT_TRUE(handler.NoteChanged(3));
  EXPECT_TRUE(handler.NoteChanged(1));
  EXPECT_TRUE(handler.NoteChanged(3));
  EXPECT_EQ(handler.StoreList(), (std::vector<int>{3, 1, 3}));
  for (int i = 0; i < kMaxStoreList - 3; ++i) EXPECT_TRUE(handler.NoteChanged(i % 5));
  EXPECT_EQ(handler.StoreList().size(), static_cast<size_t>(kMaxStoreList));
  EXPECT_TRUE(handler.NoteChanged(4));    // already listed: its current record is written
  EXPECT_FALSE(handler.NoteChanged(60));  // cannot be taken: the caller must know
  EXPECT_EQ(handler.StoreList().size(), static_cast<size_t>(kMaxStoreList));
  handler.BeginStore();
  EXPECT_EQ(handler.Mode(), SatTransferMode::kStoring);
  EXPECT_EQ(handler.RecordedStoreLength(), kMaxStoreList);
}

// The editor closing while the read job waits for its progress call on the interface
// thread (here the final call of a read whose link cannot be opened): the job's
// destruction there returns, the queued call never runs, and the link is left free.
TEST(SatTransferJobs, ReadJobDestroyedOnTheInterfaceThreadWhileItsProgressCallWaitsThere) {
  TCommVX40 dead;
  dead.SetPortName("/nonexistent/dravion-tty");
  test::QueuedDispatcher ui;
  std::atomic<int> calls{0};
  auto job = std::make_unique<TReadSatList>(dead, ui, [&](TReadSatList&) { ++calls; });
  job->Start();
  ASSERT_TRUE(ui.WaitForPosted(1));
  {
    test::Watchdog watchdog("destroying the directory read job", std::chrono::seconds(20));
    job.reset();
  }
  ui.Serve();
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(dead.OperationIdle());
}

}  // namespace
}  // namespace dravion
