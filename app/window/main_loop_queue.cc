// Queues work on GLib's default main context.
#include "app/window/main_loop_queue.h"

#include <glib.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <utility>

namespace tavrel {
namespace {

gboolean RunQueued(gpointer data) {
  auto* work = static_cast<std::function<void()>*>(data);
  try {
    (*work)();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "main loop work failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "main loop work failed\n");
  }
  return G_SOURCE_REMOVE;
}

void DeleteQueued(gpointer data) {
  delete static_cast<std::function<void()>*>(data);
}

}  // namespace

void RunOnMainLoop(std::function<void()> work) {
  auto* queued = new std::function<void()>(std::move(work));  // freed by DeleteQueued
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, RunQueued, queued, DeleteQueued);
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
