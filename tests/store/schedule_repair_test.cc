// The start-up repair of the schedule database on what a crash, a full disk or a person
// may leave at its name: damaged pages behind a good header, a journal beside a file that
// is no database, an earlier file already moved aside in the same second, a directory.
#include "store/schedule_repair.h"

#include <gtest/gtest.h>

#include <string>

#include "store/schedule_store.h"
#include "tests/support/test_support.h"

namespace tavrel::test {
namespace {

constexpr char kTable[] = "play_control_info";

std::string Row(const std::string& id) {
  return "NULL,0,0,'" + id +
         "','/a.htm','10','2020-01-01','2099-12-31','00:00:00','23:59:59',0,0,''";
}

class ScheduleRepairTest : public ::testing::Test {
 protected:
  std::string db() const { return dir_ / "play_control_info.db"; }
  // 12:00:00 local time on 2024-06-15: the moved file's suffix.
  const int64_t now_ = LocalTime(2024, 6, 15, 12, 0, 0);
  const std::string aside_ = "play_control_info.db.corrupt-20240615-120000";
  TempDir dir_;
};

TEST_F(ScheduleRepairTest, ATableIsCreatedOnlyWhereItIsMissing) {
  // No file: a new one with the table.
  EXPECT_EQ(RepairScheduleDatabase(db(), kTable, now_).outcome,
            ScheduleRepair::Outcome::kTableCreated);
  ASSERT_TRUE(InsertStory(db(), kTable, Row("kept")));
  // The table is there: nothing is done, the row stays.
  EXPECT_EQ(RepairScheduleDatabase(db(), kTable, now_).outcome, ScheduleRepair::Outcome::kReady);
  EXPECT_TRUE(StoryExists(db(), kTable, "kept"));
  EXPECT_EQ(CheckScheduleTable(db(), kTable), ScheduleHealth::kReadable);
  std::string error;
  EXPECT_EQ(CheckScheduleTable(db(), "other", &error), ScheduleHealth::kNoTable);
  EXPECT_EQ(error, "no such table: other");
}

TEST_F(ScheduleRepairTest, DamagedPagesBehindAGoodHeaderAreMovedAside) {
  CreateStoryTable(db(), kTable);
  for (int i = 0; i < 200; ++i)
    ASSERT_TRUE(InsertStory(db(), kTable, Row("s" + std::to_string(i))));
  std::string bytes = ReadFile(db());
  ASSERT_GT(bytes.size(), 3 * 4096u);
  // The header and the schema page stay; the table's pages become noise.
  for (size_t i = 4096; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + 7);
  ASSERT_TRUE(WriteFile(db(), bytes));
  EXPECT_EQ(CheckScheduleTable(db(), kTable), ScheduleHealth::kNotADatabase);

  const ScheduleRepair r = RepairScheduleDatabase(db(), kTable, now_);
  EXPECT_EQ(r.outcome, ScheduleRepair::Outcome::kReplaced);
  EXPECT_EQ(r.movedTo, dir_ / aside_);
  EXPECT_FALSE(r.error.empty());
  EXPECT_EQ(ReadFile(r.movedTo), bytes);
  EXPECT_EQ(CheckScheduleTable(db(), kTable), ScheduleHealth::kReadable);
  EXPECT_FALSE(HasAnyStory(db(), kTable));
}

TEST_F(ScheduleRepairTest, TakenNamesAreSkippedAndNoOldJournalIsPlayedIntoTheNewFile) {
  ASSERT_TRUE(WriteFile(dir_ / aside_, "moved aside earlier in the same second"));
  ASSERT_TRUE(WriteFile(db(), std::string(1024, 'x')));
  ASSERT_TRUE(WriteFile(db() + "-journal", std::string(1024, 'j')));
  const ScheduleRepair r = RepairScheduleDatabase(db(), kTable, now_);
  EXPECT_EQ(r.outcome, ScheduleRepair::Outcome::kReplaced);
  EXPECT_EQ(r.error, "file is not a database");
  EXPECT_EQ(r.movedTo, dir_ / (aside_ + "-2"));
  EXPECT_EQ(ReadFile(dir_ / aside_), "moved aside earlier in the same second");
  EXPECT_EQ(ReadFile(r.movedTo), std::string(1024, 'x'));
  // The library itself drops a journal it cannot read; none is left to the new file.
  EXPECT_NE(ReadFile(db() + "-journal"), std::string(1024, 'j'));
  EXPECT_TRUE(InsertStory(db(), kTable, Row("new")));
  EXPECT_TRUE(StoryExists(db(), kTable, "new"));
}

TEST_F(ScheduleRepairTest, WhatCannotBeReachedIsLeftAndReported) {
  ASSERT_TRUE(MakeDirs(db()));
  const ScheduleRepair r = RepairScheduleDatabase(db(), kTable, now_);
  EXPECT_EQ(r.outcome, ScheduleRepair::Outcome::kFailed);
  EXPECT_FALSE(r.error.empty());
  EXPECT_TRUE(r.movedTo.empty());
  std::string error;
  EXPECT_FALSE(PurgeExpiredStoriesReporting(db(), kTable, "2024-06-15", &error));
  EXPECT_FALSE(error.empty());
  // A purge on a missing table reports it too; on the table it runs.
  const std::string other = dir_ / "other.db";
  EXPECT_FALSE(PurgeExpiredStoriesReporting(other, kTable, "2024-06-15", &error));
  EXPECT_EQ(error, std::string("no such table: ") + kTable);
  CreateStoryTable(other, kTable);
  EXPECT_TRUE(PurgeExpiredStoriesReporting(other, kTable, "2024-06-15", &error));
  EXPECT_EQ(error, "");
}

}  // namespace
}  // namespace tavrel::test
