#pragma once
// Drag-and-drop of files onto the window's web view: GTK's drag destination on the view, turned
// into the window's drag events for the page (enter with the dropped paths, over, drop, leave).
// Everything here runs on the main thread.

#include <gtk/gtk.h>

#include <string>

#include "shell/events.hpp"

namespace vornak::shell {

class DropTarget {
 public:
  // The events go to `hub` for the window `label`; both must outlive the target, and the target
  // must outlive the view it is attached to.
  DropTarget(EventHub& hub, const std::string& label) : hub(hub), label(label) {}
  DropTarget(const DropTarget&) = delete;
  DropTarget& operator=(const DropTarget&) = delete;

  // Makes `view` a destination for dragged file lists.
  void attach(GtkWidget* view);

  // The state of the drag under way, for GTK's handlers.
  struct Drag {
    bool entered = false;
    bool enter_pending = false;
    bool dropping = false;
    DropPosition position;
  };

  EventHub& hub;
  const std::string& label;
  Drag drag;
};

}  // namespace vornak::shell
