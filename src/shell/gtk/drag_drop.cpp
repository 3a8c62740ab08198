/*
 * Turns GTK's drag-destination signals on the web view into the window's drag events, keeping the
 * drag's progress in DropTarget::drag. The first motion requests the URI list and holds back the
 * enter until the data arrives. Later motions emit over only once that enter has gone out. A drop
 * requests the data again, and the data handler emits any enter still owed, then the drop,
 * finishes the drag and clears the state. A leave waits for an idle callback, so a drop that
 * follows it can set `dropping` first and silence it.
 */
#include "shell/gtk/drag_drop.hpp"

#include <string>
#include <vector>

namespace vornak::shell {

namespace {

// Each URI becomes a local file name, and URIs that g_filename_from_uri rejects are skipped; a
// selection without a URI list gives an empty vector.
std::vector<std::string> dropped_paths(GtkSelectionData* data) {
  std::vector<std::string> paths;
  gchar** uris = gtk_selection_data_get_uris(data);
  if (!uris) return paths;
  for (gchar** uri = uris; *uri; ++uri) {
    if (gchar* file = g_filename_from_uri(*uri, nullptr, nullptr)) {
      paths.emplace_back(file);
      g_free(file);
    }
  }
  g_strfreev(uris);
  return paths;
}

GdkAtom uri_list_atom() { return gdk_atom_intern_static_string("text/uri-list"); }

// The first motion emits nothing and asks for the data instead, because the enter carries the
// paths and they arrive only through drag-data-received. Motions that come while that request is
// pending also emit nothing.
gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  auto& t = *static_cast<DropTarget*>(data);
  t.drag.position = {static_cast<double>(x), static_cast<double>(y)};
  if (!t.drag.entered) {
    t.drag.entered = true;
    t.drag.enter_pending = true;
    gtk_drag_get_data(widget, context, uri_list_atom(), time);
  } else if (!t.drag.enter_pending) {
    emit_drag_over(t.hub, t.label, t.drag.position);
  }
  // With no GtkDestDefaults set on the view, the handler must report the action itself; copy is
  // accepted at every position.
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

void on_drag_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer data) {
  // Stops the emission here, so handlers that would run after this one never see the leave.
  g_signal_stop_emission_by_name(widget, "drag-leave");
  // GTK sends drag-leave right before drag-drop too: decide once the drop had its chance.
  g_idle_add(
      [](gpointer d) -> gboolean {
        auto& t = *static_cast<DropTarget*>(d);
        // By the time the idle runs, a drop that follows the leave has set `dropping`, and the
        // drop path resets the state itself; only a drag that entered and did not drop reports a
        // leave.
        if (t.drag.entered && !t.drag.dropping) {
          t.drag = {};
          emit_drag_leave(t.hub, t.label);
        }
        return G_SOURCE_REMOVE;
      },
      data);
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  auto& t = *static_cast<DropTarget*>(data);
  t.drag.dropping = true;
  t.drag.position = {static_cast<double>(x), static_cast<double>(y)};
  // The paths arrive in on_drag_data_received, which sees `dropping` and emits the drop there.
  gtk_drag_get_data(widget, context, uri_list_atom(), time);
  return TRUE;
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint,
                           guint time, gpointer data) {
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  auto& t = *static_cast<DropTarget*>(data);
  std::vector<std::string> paths = dropped_paths(selection);
  // The enter waits for the paths; the pointer is over the window by then, and GTK may have folded
  // every motion into the one that started it, so an over follows at once.
  auto enter = [&] {
    emit_drag_enter(t.hub, t.label, paths, t.drag.position);
    emit_drag_over(t.hub, t.label, t.drag.position);
  };
  // If the data for the drop arrives before the enter went out (the first motion's request is
  // still pending, or no motion came), enter and over are emitted first, so the page sees enter
  // before drop.
  if (t.drag.dropping) {
    if (!t.drag.entered || t.drag.enter_pending) enter();
    emit_drag_drop(t.hub, t.label, paths, t.drag.position);
    // Reports success without asking the source to delete anything; clearing the state afterwards
    // readies the target for the next drag.
    gtk_drag_finish(context, TRUE, FALSE, time);
    t.drag = {};
  } else if (t.drag.enter_pending) {
    t.drag.enter_pending = false;
    enter();
  }
}

}  // namespace

void DropTarget::attach(GtkWidget* view) {
  // One target, the URI list; flags and info are 0 because the handlers check neither.
  static const GtkTargetEntry targets[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
  // No default behaviours: status, data requests and finishing are all done by the handlers below.
  gtk_drag_dest_set(view, static_cast<GtkDestDefaults>(0), targets, 1, GDK_ACTION_COPY);
  // Every handler gets `this` as its data, which is why the target must outlive the view.
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), this);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), this);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), this);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), this);
}

}  // namespace vornak::shell
