// Work for the GTK thread: every piece of work that another thread hands to the window
// goes through RunOnMainLoop, which queues it on GLib's default main context.
//
// g_idle_add, not g_main_context_invoke: before the loop runs, invoke would call back on
// the caller's thread. Calls gio/glib only; called by the window and its log sink.
#ifndef TAVREL_APP_WINDOW_MAIN_LOOP_QUEUE_H_
#define TAVREL_APP_WINDOW_MAIN_LOOP_QUEUE_H_

#include <functional>

namespace tavrel {

// Queues `work` to run once on the default main context (the GTK thread) at default idle
// priority and returns at once. Thread-safe; works before the loop runs (the work waits).
// `work` must not throw: an exception it lets out is caught, logged to standard error
// and dropped, since it must not cross into GLib.
void RunOnMainLoop(std::function<void()> work);

// True on the thread that owns the default main context (the GTK thread), or when no
// thread owns it yet.
bool OnMainLoopThread();

}  // namespace tavrel

#endif  // TAVREL_APP_WINDOW_MAIN_LOOP_QUEUE_H_
