/*
 * Shows one window with a web view, loads the app's start address and blocks in the GTK main loop
 * until the window is destroyed. The state of a run sits in a record on runWindow's stack, and the
 * signal callbacks reach it through its address. Navigation is decided in one callback: app
 * addresses load in place, web addresses go to the caller's opener and others are dropped. When a
 * test script is given, the first finished load starts it and its result is printed.
 */
#include "platform/window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/webview_scheme.h"

namespace zv {

namespace {

struct WindowRun {
  const WindowOptions* options;
  SchemeOptions scheme;
  std::string appPrefix;  // "zerurivu://app/"
  bool scriptRun = false;
};

bool isAppURI(const WindowRun& run, const char* uri) {
  if (!uri) return false;
  std::string u(uri);
  std::string origin = run.options->scheme + "://" + run.options->host;
  // The bare origin has no slash and so fails the prefix test; it is accepted by itself.
  return u == origin || u.compare(0, run.appPrefix.size(), run.appPrefix) == 0;
}

bool isWebURI(const char* uri) {
  return uri && (g_ascii_strncasecmp(uri, "http://", 7) == 0 ||
                 g_ascii_strncasecmp(uri, "https://", 8) == 0);
}

// TRUE tells the web view that the decision was made here, FALSE leaves it to the default handler.
gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer data) {
  auto* run = static_cast<WindowRun*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;  // responses: the default handling
  }
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // Only navigation inside the view may load. A new-window request for an app address falls
  // through, is ignored and, not being a web address, opens nothing.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && isAppURI(*run, uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  // Addresses such as "file:" or "mailto:" are refused without being passed on, and an empty
  // openExternal is skipped.
  if (isWebURI(uri) && run->options->openExternal) run->options->openExternal(uri);
  return TRUE;
}

// A null value means the script failed and error holds the reason. The text and the value belong
// to this callback and are released here.
void onScriptDone(GObject* source, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!value) {
    std::printf("script-result: error %s\n", error ? error->message : "");
    if (error) g_error_free(error);
  } else {
    char* text = jsc_value_to_string(value);
    std::printf("script-result: %s\n", text ? text : "");
    g_free(text);
    g_object_unref(value);
  }
  // Standard output may be buffered when piped, so it is flushed for a waiting reader.
  std::fflush(stdout);
}

void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* run = static_cast<WindowRun*>(data);
  if (event != WEBKIT_LOAD_FINISHED || run->scriptRun || run->options->testScript.empty()) return;
  // Set before the call so that later page loads do not run the script again.
  run->scriptRun = true;
  webkit_web_view_call_async_javascript_function(view, run->options->testScript.c_str(), -1,
                                                 nullptr, nullptr, nullptr, nullptr,
                                                 onScriptDone, run);
}

// The page's window.close(): closes the window, which ends the run.
void onViewClose(WebKitWebView*, gpointer window) { gtk_widget_destroy(GTK_WIDGET(window)); }

// Pages may not open windows of their own; http(s) targets went to the system opener already.
GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

}  // namespace

std::string runWindow(const WindowOptions& options) {
  // A page that goes away mid-stream closes its pipe; that must not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  // Returns false without a display, where gtk_init would end the process.
  if (!gtk_init_check(nullptr, nullptr)) return "cannot open the display for the window";

  // Callbacks and the scheme keep pointers into this record, so it must not move or go out of
  // scope before gtk_main returns.
  WindowRun run{&options, {options.scheme, options.host, options.handler, options.traceRequests},
                options.scheme + "://" + options.host + "/"};

  WebKitWebContext* context = webkit_web_context_get_default();
  registerAppScheme(context, &run.scheme);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), options.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), options.width, options.height);
  gtk_window_set_resizable(GTK_WINDOW(window), TRUE);
  GdkGeometry hints{};
  hints.min_width = options.minWidth;
  hints.min_height = options.minHeight;
  // Only the flagged minimum is applied; the zeroed fields of hints are ignored.
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);

  GtkWidget* view = webkit_web_view_new_with_context(context);
  // GdkRGBA takes 0 to 1, so 255 becomes 1.0; dividing by a whole 255 would cut lower values to 0.
  GdkRGBA bg{options.background[0] / 255.0, options.background[1] / 255.0,
             options.background[2] / 255.0, options.background[3] / 255.0};
  webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &bg);
  WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_enable_webgl(settings, TRUE);

  g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), &run);
  g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), &run);
  g_signal_connect(view, "close", G_CALLBACK(onViewClose), window);
  g_signal_connect(view, "create", G_CALLBACK(onCreate), nullptr);
  // Closing by the user or by the page both end in "destroy", which makes gtk_main return.
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  gtk_container_add(GTK_CONTAINER(window), view);
  // Loaded after the scheme is registered and the signals are connected, so the first load already
  // passes through both.
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), run.appPrefix.c_str());
  gtk_widget_show_all(window);
  gtk_main();
  return {};
}

}  // namespace zv
