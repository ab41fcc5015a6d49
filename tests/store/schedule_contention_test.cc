// The store under contention: one connection holds the database file locked while store
// calls run on other threads with connections of their own. Without a busy time-out these
// calls fail at once (an /add.do loses its row while its client hears success; the player
// reads a full table as empty). With it they wait for the lock and then do their work.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "store/schedule_db.h"
#include "store/schedule_store.h"
#include "tests/support/test_support.h"

namespace tavrel {
namespace {

constexpr const char* kTable = "play_control_info";
// How long the holder keeps its lock: well below kBusyTimeoutMs, well above scheduling noise.
constexpr auto kHold = std::chrono::milliseconds(300);

std::string Values(const std::string& id, int mode) {
  return "NULL ,0 ," + std::to_string(mode) + ",'" + id +
         "','/p/index.htm','30','2024-01-01','2099-12-31','00:00:00','23:59:59',0,0,''";
}

class ScheduleContentionTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    CreateStoryTable(db_, kTable);
    ASSERT_TRUE(InsertStory(db_, kTable, Values("rotation", 0)));
    ASSERT_TRUE(InsertStory(db_, kTable, Values("immediate", 9)));
  }

  test::TempDir dir_;
  std::string db_ = dir_ / "play_control_info.db";
};

// The holder's transaction: a pending write (RESERVED lock; readers still read) or an
// exclusive lock (readers wait too).
INSTANTIATE_TEST_SUITE_P(Locks, ScheduleContentionTest,
                         ::testing::Values("BEGIN IMMEDIATE;", "BEGIN EXCLUSIVE;"),
                         [](const auto& info) {
                           return std::string(info.index == 0 ? "Immediate" : "Exclusive");
                         });

TEST_P(ScheduleContentionTest, WritersWaitForTheLockAndReadersNeverSeeAnEmptyTable) {
  ScheduleDb holder;
  ASSERT_TRUE(holder.Open(db_));
  ASSERT_TRUE(holder.Exec(GetParam()));
  ASSERT_TRUE(
      holder.Exec("UPDATE play_control_info SET URL='/uncommitted' WHERE STORYID='rotation';"));

  std::atomic<bool> insertDone{false};
  auto insert = std::async(std::launch::async, [&] {
    const bool ok = InsertStory(db_, kTable, Values("added", 0));
    insertDone = true;
    return ok;
  });
  auto replace = std::async(std::launch::async, [&] {
    return ReplaceStory(db_, kTable, "immediate", Values("immediate", 9));
  });
  auto query = std::async(std::launch::async, [&] {
    std::vector<StoryRecord> rotation;
    const bool any = HasAnyStory(db_, kTable);
    const bool immediate = HasImmediateStory(db_, kTable);
    LoadStoriesByMode(db_, kTable, 0, &rotation);
    return any && immediate && !rotation.empty() && rotation[0].url == "/p/index.htm";
  });

  std::this_thread::sleep_for(kHold);
  EXPECT_FALSE(insertDone.load()) << "the insert cannot pass a held write lock";
  ASSERT_TRUE(holder.Exec("ROLLBACK;"));
  holder.Close();

  EXPECT_TRUE(insert.get());
  EXPECT_TRUE(replace.get());
  EXPECT_TRUE(query.get()) << "a reader saw an empty or uncommitted table";

  std::vector<StoryRecord> rotation;
  ASSERT_TRUE(LoadStoriesByMode(db_, kTable, 0, &rotation));
  ASSERT_EQ(rotation.size(), 2u);
  EXPECT_EQ(rotation[1].storyId, "added");
  EXPECT_EQ(GetImmediateStoryId(db_, kTable), "immediate");
}

TEST(ScheduleContention, ManyWritersAndReadersAtOnceLoseNothing) {
  test::TempDir dir;
  const std::string db = dir / "play_control_info.db";
  CreateStoryTable(db, kTable);
  constexpr int kWriters = 4;
  constexpr int kRowsEach = 25;
  std::atomic<int> failures{0};
  std::atomic<bool> writing{true};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      for (int i = 0; i < kRowsEach; ++i) {
        const std::string id = "w" + std::to_string(w) + "-" + std::to_string(i);
        if (!ReplaceStory(db, kTable, id, Values(id, 0))) ++failures;
      }
    });
  }
  std::thread reader([&] {
    bool seenRows = false;
    while (writing) {
      const bool any = HasAnyStory(db, kTable);
      if (seenRows && !any) ++failures;  // rows never go away here
      seenRows = seenRows || any;
    }
  });
  for (std::thread& t : threads) t.join();
  writing = false;
  reader.join();
  EXPECT_EQ(failures.load(), 0);
  std::vector<StoryRecord> all;
  ASSERT_TRUE(LoadStoriesByMode(db, kTable, 0, &all));
  EXPECT_EQ(all.size(), static_cast<size_t>(kWriters * kRowsEach));
}

}  // namespace
}  // namespace tavrel
