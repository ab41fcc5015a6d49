// What the store's open-per-statement rule costs. Each store operation opens the database
// file, runs one statement and closes it; this program times the store work of one
// /add.do (exists, delete, insert, load; and exists, replace, load as the add command now
// runs it) and of one player step with an immediate story stored (ten queries), first
// through the store functions, then as the same statement texts on one connection kept
// open (the peer), and prints the ratio of each pair.
//
// Runs on a scratch database in the system's temporary directory; checks that every round
// leaves the table as it found it. Not a test: it never fails CI.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "store/schedule_db.h"
#include "store/schedule_statements.h"
#include "store/schedule_store.h"
#include "store/story_row.h"

namespace tavrel {
namespace {

constexpr const char* kTable = "play_control_info";
constexpr int kRotationStories = 10;
constexpr int kTimedStories = 2;

std::string Values(const std::string& id, int mode, const std::string& start = "00:00:00") {
  return "NULL ,0 ," + std::to_string(mode) + ",'" + id +
         "','/p/index.htm','30','2024-01-01','2099-12-31','" + start +
         "','23:59:59',1,0,'1,2,3,4,5'";
}

// A scratch schedule: rotation stories, timed stories and one immediate story.
class Scratch {
 public:
  Scratch() {
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("tavrel-store-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    dir_ = dir.string();
    db_ = dir_ + "/play_control_info.db";
    CreateStoryTable(db_, kTable);
    for (int i = 0; i < kRotationStories; ++i) {
      InsertStory(db_, kTable, Values("rotation-" + std::to_string(i), 0));
    }
    for (int i = 0; i < kTimedStories; ++i) {
      InsertStory(db_, kTable,
                  Values("timed-" + std::to_string(i), 1, "1" + std::to_string(i) + ":00:00"));
    }
    InsertStory(db_, kTable, Values("immediate", 9));
  }
  ~Scratch() { std::filesystem::remove_all(dir_); }
  const std::string& db() const { return db_; }

 private:
  std::string dir_;
  std::string db_;
};

Scratch& TheScratch() {
  static Scratch scratch;
  return scratch;
}

constexpr int kRowsTotal = kRotationStories + kTimedStories + 1;

bool RowCountIs(const std::string& db, int expected) {
  ScheduleDb conn;
  return conn.Open(db) && conn.GetTable(AllStoriesStatement(kTable)) == kSqliteOk &&
         conn.rows() == expected;
}

// --- /add.do: exists, delete, insert, load ------------------------------------------

void BM_AddStory_OpenPerStatement(benchmark::State& state) {
  const std::string& db = TheScratch().db();
  const std::string values = Values("rotation-3", 0);
  for (auto _ : state) {
    if (StoryExists(db, kTable, "rotation-3")) DeleteStory(db, kTable, "rotation-3");
    InsertStory(db, kTable, values);
    StoryRecord record;
    benchmark::DoNotOptimize(LoadStory(db, kTable, "rotation-3", &record));
  }
  if (!RowCountIs(db, kRowsTotal)) state.SkipWithError("row count changed");
}
BENCHMARK(BM_AddStory_OpenPerStatement)->Unit(benchmark::kMicrosecond);

void BM_AddStory_OneConnection(benchmark::State& state) {
  const std::string& db = TheScratch().db();
  const std::string values = Values("rotation-3", 0);
  const std::string byId = StoryByIdStatement(kTable, "rotation-3");
  const std::string del = DeleteStoryStatement(kTable, "rotation-3");
  const std::string insert = InsertStatement(kTable, values);
  ScheduleDb conn;
  conn.Open(db);
  for (auto _ : state) {
    conn.GetTable(byId);
    if (conn.rows() > 0) conn.Exec(del);
    conn.Exec(insert);
    conn.GetTable(byId);
    StoryRecord record;
    if (conn.rows() > 0) DecodeStoryRow(conn.Row(1), &record);
    benchmark::DoNotOptimize(record);
  }
  conn.Close();
  if (!RowCountIs(db, kRowsTotal)) state.SkipWithError("row count changed");
}
BENCHMARK(BM_AddStory_OneConnection)->Unit(benchmark::kMicrosecond);

// --- /add.do as it runs now: exists, replace (one transaction), load ------------------

void BM_ReplaceStory_OpenPerStatement(benchmark::State& state) {
  const std::string& db = TheScratch().db();
  const std::string values = Values("rotation-3", 0);
  for (auto _ : state) {
    benchmark::DoNotOptimize(StoryExists(db, kTable, "rotation-3"));
    ReplaceStory(db, kTable, "rotation-3", values);
    StoryRecord record;
    benchmark::DoNotOptimize(LoadStory(db, kTable, "rotation-3", &record));
  }
  if (!RowCountIs(db, kRowsTotal)) state.SkipWithError("row count changed");
}
BENCHMARK(BM_ReplaceStory_OpenPerStatement)->Unit(benchmark::kMicrosecond);

void BM_ReplaceStory_OneConnection(benchmark::State& state) {
  const std::string& db = TheScratch().db();
  const std::string values = Values("rotation-3", 0);
  const std::string byId = StoryByIdStatement(kTable, "rotation-3");
  const std::string del = DeleteStoryStatement(kTable, "rotation-3");
  const std::string insert = InsertStatement(kTable, values);
  ScheduleDb conn;
  conn.Open(db);
  for (auto _ : state) {
    conn.GetTable(byId);
    conn.Exec(kBeginReplace);
    conn.Exec(del);
    conn.Exec(insert);
    conn.Exec(kCommitReplace);
    conn.GetTable(byId);
    StoryRecord record;
    if (conn.rows() > 0) DecodeStoryRow(conn.Row(1), &record);
    benchmark::DoNotOptimize(record);
  }
  conn.Close();
  if (!RowCountIs(db, kRowsTotal)) state.SkipWithError("row count changed");
}
BENCHMARK(BM_ReplaceStory_OneConnection)->Unit(benchmark::kMicrosecond);

// --- One player step with an immediate story stored: ten queries ----------------------
// HasAnyStory, the rotation list, HasImmediateStory, the immediate record (id + load),
// its remaining time (id + load), IsImmediateRunning (HasImmediateStory, then the
// remaining time again: id + load).

void BM_PlayerStep_OpenPerStatement(benchmark::State& state) {
  const std::string& db = TheScratch().db();
  for (auto _ : state) {
    std::vector<StoryRecord> rotation;
    StoryRecord immediate;
    int queries = 0;
    queries += HasAnyStory(db, kTable);
    queries += LoadStoriesByMode(db, kTable, 0, &rotation);
    queries += HasImmediateStory(db, kTable);
    for (int load = 0; load < 2; ++load) {
      StoryRecord r;
      queries += LoadStory(db, kTable, GetImmediateStoryId(db, kTable), &r);
    }
    queries += HasImmediateStory(db, kTable);
    queries += LoadStory(db, kTable, GetImmediateStoryId(db, kTable), &immediate);
    if (queries != 7 || rotation.size() != kRotationStories) state.SkipWithError("wrong rows");
    benchmark::DoNotOptimize(immediate);
  }
}
BENCHMARK(BM_PlayerStep_OpenPerStatement)->Unit(benchmark::kMicrosecond);

void BM_PlayerStep_OneConnection(benchmark::State& state) {
  const std::string& db = TheScratch().db();
  const std::string any = AllStoriesStatement(kTable);
  const std::string rotationSql = StoriesByModeStatement(kTable, 0);
  const std::string immediateSql = ImmediateStoriesStatement(kTable);
  ScheduleDb conn;
  conn.Open(db);
  auto immediateId = [&] {
    conn.GetTable(immediateSql);
    return conn.rows() > 0 ? std::string(conn.Row(1)[kColStoryId]) : std::string();
  };
  auto load = [&](const std::string& id, StoryRecord* r) {
    conn.GetTable(StoryByIdStatement(kTable, id));
    if (conn.rows() == 0) return false;
    DecodeStoryRow(conn.Row(1), r);
    return true;
  };
  for (auto _ : state) {
    std::vector<StoryRecord> rotation;
    StoryRecord immediate;
    int queries = 0;
    queries += conn.GetTable(any) == kSqliteOk && conn.rows() > 0;
    conn.GetTable(rotationSql);
    for (int r = 1; r <= conn.rows(); ++r) {
      StoryRecord record;
      DecodeStoryRow(conn.Row(r), &record);
      rotation.push_back(std::move(record));
    }
    queries += !rotation.empty();
    queries += conn.GetTable(immediateSql) == kSqliteOk && conn.rows() > 0;
    for (int i = 0; i < 2; ++i) {
      StoryRecord r;
      queries += load(immediateId(), &r);
    }
    queries += conn.GetTable(immediateSql) == kSqliteOk && conn.rows() > 0;
    queries += load(immediateId(), &immediate);
    if (queries != 7 || rotation.size() != kRotationStories) state.SkipWithError("wrong rows");
    benchmark::DoNotOptimize(immediate);
  }
  conn.Close();
}
BENCHMARK(BM_PlayerStep_OneConnection)->Unit(benchmark::kMicrosecond);

// Console output as usual, plus one ratio line per pair at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        times_[run.benchmark_name()] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    // Writes wait mostly for fsync (real time >> CPU time), so both ratios are shown.
    std::printf("\nopen-per-statement vs one connection kept open:\n");
    for (const char* pair : {"AddStory", "ReplaceStory", "PlayerStep"}) {
      const std::string a = std::string("BM_") + pair + "_OpenPerStatement";
      const std::string b = std::string("BM_") + pair + "_OneConnection";
      if (times_.count(a) && times_.count(b) && times_[b].real > 0 && times_[b].cpu > 0) {
        const Times& x = times_[a];
        const Times& y = times_[b];
        std::printf(
            "  %-13s real %9.1f us vs %9.1f us (%.1fx)   cpu %9.1f us vs %9.1f us (%.1fx)\n", pair,
            x.real, y.real, x.real / y.real, x.cpu, y.cpu, x.cpu / y.cpu);
      }
    }
  }

 private:
  struct Times {
    double real = 0;
    double cpu = 0;
  };
  std::map<std::string, Times> times_;
};

}  // namespace
}  // namespace tavrel

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  tavrel::TheScratch();
  tavrel::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
