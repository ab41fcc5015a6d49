// bare_webview: one undecorated, fullscreen GTK 4 window holding one WebKit web view and
// nothing else, loading the URI of its command line: what a page costs with no terminal
// around it (the peer of bin/tavrel in memory_report.sh).
//
//   bare_webview [--cache-model=browser|viewer|document] [--no-page-cache]
//                [--acceleration=always|never] URI
//
// Each option leaves what the page shows as it is and only changes how WebKit keeps it:
//   --cache-model    the web context's cache model: browser (WEB_BROWSER, WebKit's default),
//                    viewer (DOCUMENT_VIEWER: no memory cache), document (DOCUMENT_BROWSER)
//   --no-page-cache  no back/forward page cache
//   --acceleration   the hardware acceleration policy (always is WebKit's default)
// Without an option WebKit's default stays untouched. WebKitGTK 6.0 has no process model to
// choose: every view has a web process of its own, and the network process is shared.
// Prints "loaded URI" when the page has finished loading; SIGTERM or SIGINT ends it.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdio>
#include <optional>
#include <string_view>

namespace {

struct Options {
  std::optional<WebKitCacheModel> cacheModel;
  bool pageCache = true;
  std::optional<WebKitHardwareAccelerationPolicy> acceleration;
  const char* uri = nullptr;
};

bool Parse(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--cache-model=")) {
      const std::string_view model = arg.substr(14);
      if (model == "browser") {
        options->cacheModel = WEBKIT_CACHE_MODEL_WEB_BROWSER;
      } else if (model == "viewer") {
        options->cacheModel = WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER;
      } else if (model == "document") {
        options->cacheModel = WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER;
      } else {
        return false;
      }
    } else if (arg == "--no-page-cache") {
      options->pageCache = false;
    } else if (arg == "--acceleration=always") {
      options->acceleration = WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
    } else if (arg == "--acceleration=never") {
      options->acceleration = WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
    } else if (arg.starts_with("-") || options->uri != nullptr) {
      return false;
    } else {
      options->uri = argv[i];
    }
  }
  return options->uri != nullptr;
}

void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  std::printf("loaded %s\n", webkit_web_view_get_uri(view));
  std::fflush(stdout);
}

gboolean Quit(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!Parse(argc, argv, &options)) {
    std::fprintf(stderr,
                 "usage: bare_webview [--cache-model=browser|viewer|document] [--no-page-cache]"
                 " [--acceleration=always|never] URI\n");
    return 2;
  }
  if (!gtk_init_check()) {
    std::fprintf(stderr, "bare_webview: no display\n");
    return 1;
  }
  if (options.cacheModel) {
    webkit_web_context_set_cache_model(webkit_web_context_get_default(), *options.cacheModel);
  }
  WebKitWebView* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  if (!options.pageCache) webkit_settings_set_enable_page_cache(settings, FALSE);
  if (options.acceleration) {
    webkit_settings_set_hardware_acceleration_policy(settings, *options.acceleration);
  }
  g_signal_connect(view, "load-changed", G_CALLBACK(OnLoadChanged), nullptr);

  GtkWindow* window = GTK_WINDOW(gtk_window_new());
  gtk_window_set_decorated(window, FALSE);
  // Without a window manager nothing sizes the window to the screen: the first monitor's size.
  GListModel* monitors = gdk_display_get_monitors(gdk_display_get_default());
  if (auto* monitor = static_cast<GdkMonitor*>(g_list_model_get_item(monitors, 0))) {
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    gtk_window_set_default_size(window, area.width, area.height);
    g_object_unref(monitor);
  }
  gtk_window_set_child(window, GTK_WIDGET(view));
  gtk_window_fullscreen(window);

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_signal_connect_swapped(window, "destroy", G_CALLBACK(g_main_loop_quit), loop);
  g_unix_signal_add(SIGTERM, Quit, loop);
  g_unix_signal_add(SIGINT, Quit, loop);
  gtk_window_present(window);
  webkit_web_view_load_uri(view, options.uri);
  g_main_loop_run(loop);
  // Ends the web process with the view rather than leaving it to notice the closed pipe.
  g_signal_handlers_disconnect_by_data(window, loop);
  gtk_window_destroy(window);
  g_main_loop_unref(loop);
  return 0;
}
