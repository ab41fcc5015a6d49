// Queues work on GLib's default main context.
#include "app/window/main_loop_queue.h"

#include <glib.h>

#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <utility>

namespace tavrel {
namespace {

// The queued work itself waits here, handed over under our own mutex: GLib's locks are
// its own futexes, so the idle source alone would not show the hand-over to a race
// detector. Each idle source runs the oldest piece. Never destroyed: work may be queued
// while the process ends.
struct PendingWork {
  std::mutex mu;
  std::deque<std::function<void()>> queue;  // guarded by mu
};

PendingWork& Pending() {
  static auto* pending = new PendingWork();
  return *pending;
}

gboolean RunQueued(gpointer) {
  std::function<void()> work;
  {
    PendingWork& p = Pending();
    std::lock_guard<std::mutex> lock(p.mu);
    if (p.queue.empty()) return G_SOURCE_REMOVE;
    work = std::move(p.queue.front());
    p.queue.pop_front();
  }
  try {
    work();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "main loop work failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "main loop work failed\n");
  }
  return G_SOURCE_REMOVE;
}

}  // namespace

void RunOnMainLoop(std::function<void()> work) {
  {
    PendingWork& p = Pending();
    std::lock_guard<std::mutex> lock(p.mu);
    p.queue.push_back(std::move(work));
  }
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, RunQueued, nullptr, nullptr);
}

bool OnMainLoopThread() {
  GMainContext* context = g_main_context_default();
  if (g_main_context_is_owner(context)) return true;
  // Nobody owns it before the loop first runs: acquiring succeeds only then (or on the
  // owning thread) and is undone at once.
  if (g_main_context_acquire(context)) {
    g_main_context_release(context);
    return true;
  }
  return false;
}

}  // namespace tavrel
