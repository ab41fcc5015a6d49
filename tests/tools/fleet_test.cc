// The fleet runner (order, the bound on parallel work, one progress call at a time), its
// summary table, snapshot file names, and the contact sheet as a decoded picture.
#include "tools/fleet.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tools/contact_sheet.h"

namespace tavrel::tools {
namespace {

std::vector<CtlTarget> Targets(int n) {
  std::vector<CtlTarget> targets;
  for (int i = 1; i <= n; ++i) targets.push_back({"127.0.1." + std::to_string(i), 52114});
  return targets;
}

// The bounds tried are 1, 3 and 64, the last more than the ten targets. The worker measures how
// many runs overlap, and the progress callback uses an atomic flag to catch one call starting
// before another ends.
TEST(Fleet, RunsEveryTerminalOnceWithinTheBoundAndKeepsTheirOrder) {
  for (int parallel : {1, 3, 64}) {
    SCOPED_TRACE("parallel " + std::to_string(parallel));
    std::atomic<int> running{0};
    std::atomic<int> peak{0};
    std::atomic<bool> inProgress{false};
    bool overlappingProgress = false;
    std::vector<size_t> doneCounts;
    const std::vector<FleetResult> results = RunFleet(
        Targets(10), parallel,
        [&](const CtlTarget& t) {
          // Raises peak to the live count with a compare-exchange loop. A failed exchange reloads
          // p, so the loop ends once peak is at least now.
          const int now = ++running;
          for (int p = peak; now > p && !peak.compare_exchange_weak(p, now);) {
          }
          // The sleep keeps runs alive long enough to overlap when the bound allows, giving the
          // peak check something to measure.
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
          --running;
          FleetResult r;
          r.ok = t.host != "127.0.1.4";
          r.detail = t.host;
          return r;
        },
        [&](size_t done, size_t total, const FleetResult&) {
          // exchange returns the previous value, so true here means an earlier progress call had
          // not finished.
          if (inProgress.exchange(true)) overlappingProgress = true;
          doneCounts.push_back(done);
          EXPECT_EQ(total, 10u);
          inProgress = false;
        });
    ASSERT_EQ(results.size(), 10u);
    for (size_t i = 0; i < results.size(); ++i) {
      // Results come back in target order whatever order the runs finished in, and each detail
      // matches its own host.
      EXPECT_EQ(results[i].target.host, "127.0.1." + std::to_string(i + 1));
      EXPECT_EQ(results[i].detail, results[i].target.host);  // each ran for its own
    }
    // No more than ten runs can ever be live, so the bound is min(parallel, 10).
    EXPECT_LE(peak.load(), std::min(parallel, 10));
    EXPECT_FALSE(overlappingProgress);
    // done rises by one per call, from 1 to 10, even when runs end out of order.
    EXPECT_EQ(doneCounts, (std::vector<size_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  }
  // An empty target list yields no results, with a null progress callback accepted.
  EXPECT_TRUE(RunFleet(
                  {}, 4, [](const CtlTarget&) { return FleetResult{}; }, nullptr)
                  .empty());
}

// The bar fills done/total of its width with '#', so 5 of 10 gives five '#' and five '.'. The
// count is padded to the width of the total.
TEST(Fleet, ProgressSummaryAndFileNames) {
  EXPECT_EQ(ProgressBar(0, 10, 10), "[..........]  0/10");
  EXPECT_EQ(ProgressBar(5, 10, 10), "[#####.....]  5/10");
  EXPECT_EQ(ProgressBar(10, 10, 10), "[##########] 10/10");
  std::vector<FleetResult> results(2);
  results[0].target = {"127.0.1.1", 52114};
  results[0].ok = true;
  results[0].ms = 12;
  results[0].detail = "s1";
  results[1].target = {"localhost", 9000};
  results[1].ms = 5000;
  results[1].detail = "connection refused";
  // Columns are padded and times right-aligned. A non-default port joins the host in the label,
  // and a count line ends the table.
  EXPECT_EQ(SummaryTable(results),
            "terminal        result  time(ms)  detail\n"
            "127.0.1.1       ok            12  s1\n"
            "localhost:9000  FAILED      5000  connection refused\n"
            "2 terminals: 1 ok, 1 failed\n");
  EXPECT_EQ(SnapshotFileName(results[0].target), "127.0.1.1.jpg");
  // Host and a non-default port are joined with '_' in the file name.
  EXPECT_EQ(SnapshotFileName(results[1].target), "localhost_9000.jpg");
}

// Some screen's picture: a sheet of one cell without a picture is as good a JPEG as any.
std::string ScreenJpeg() {
  std::string jpeg;
  std::string error;
  EXPECT_TRUE(BuildContactSheet({{"", ""}}, &jpeg, &error)) << error;
  return jpeg;
}

TEST(ContactSheet, AGridOfEveryScreenWithItsLabel) {
  // The column counts 1→1, 4→2, 5→3 and 200→15 fit the smallest count whose square holds the cells
  // (14² is 196, short of 200).
  EXPECT_EQ(SheetColumns(1), 1);
  EXPECT_EQ(SheetColumns(4), 2);
  EXPECT_EQ(SheetColumns(5), 3);
  EXPECT_EQ(SheetColumns(200), 15);

  std::string error;
  std::string none;
  // An empty list of cells is refused.
  EXPECT_FALSE(BuildContactSheet({}, &none, &error));

  const std::string screen = ScreenJpeg();
  // The second cell has no picture and the third has bytes that are not a JPEG. Both are expected
  // to be drawn as mid-grey cells.
  std::vector<SheetCell> cells = {{"127.0.1.1", screen},
                                  {"127.0.1.2", ""},
                                  {"127.0.1.3", "no jpeg"},
                                  {"127.0.1.4", screen},
                                  {"127.0.1.5", screen}};
  std::string sheet;
  ASSERT_TRUE(BuildContactSheet(cells, &sheet, &error)) << error;
  RgbPicture picture;
  ASSERT_TRUE(DecodeJpeg(sheet, 1, &picture));
  // 3 columns, 2 rows of cells with their labels and margins.
  EXPECT_EQ(picture.width, kSheetMargin + 3 * (kCellWidth + kSheetMargin));
  EXPECT_EQ(picture.height, kSheetMargin + 2 * (kCellHeight + kLabelHeight + kSheetMargin));
  // Reads the first channel of pixel (x, y) from rows of packed RGB; the sampled areas are grey,
  // so one channel is enough.
  auto grey = [&](int x, int y) {
    return picture.rgb[(static_cast<size_t>(y) * picture.width + x) * 3];
  };
  const int pitchX = kCellWidth + kSheetMargin;
  // A cell without a picture is mid grey; a label has white ink beneath its cell.
  EXPECT_NEAR(grey(kSheetMargin + pitchX + kCellWidth / 2, kSheetMargin + kCellHeight / 2), 0x60,
              8);
  // Centre of the third cell, the one whose bytes were not a JPEG.
  EXPECT_NEAR(grey(kSheetMargin + 2 * pitchX + kCellWidth / 2, kSheetMargin + kCellHeight / 2),
              0x60, 8);
  // Counts bright pixels in the first cell's label band; more than 100 shows the label text was
  // drawn.
  int ink = 0;
  for (int y = kSheetMargin + kCellHeight; y < kSheetMargin + kCellHeight + kLabelHeight; ++y) {
    for (int x = kSheetMargin; x < kSheetMargin + kCellWidth; ++x) ink += grey(x, y) > 0xC0;
  }
  EXPECT_GT(ink, 100);
  // The sixth place of the grid is empty background.
  EXPECT_NEAR(grey(kSheetMargin + 2 * pitchX + kCellWidth / 2,
                   kSheetMargin + kCellHeight + kLabelHeight + kSheetMargin + kCellHeight / 2),
              0x20, 8);
}

}  // namespace
}  // namespace tavrel::tools
