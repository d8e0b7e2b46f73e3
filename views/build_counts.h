#pragma once
// What the views make, told to the build watcher (foundation/build_watch.h)
// that tests and benchmarks install to count what one step rebuilds.

#include <string_view>

namespace views {

// A frame of the view of that name ("ViewOrigPhoto", ...).
void countPaint(std::string_view viewName);
// The 3D view's list 1 (the whole head) and list 2 (the gathered
// triangles); the overlay view's list 1, and that list made in GL (a frame
// drew the head).
void countWholeList();
void countGatheredList();
void countOverlayList();
void countOverlayListMade();
// A GL frame rendered (one whose inputs had not changed is copied from the
// last one and not counted).
void countRender();
// A texture uploaded to the 3D view.
void countUpload();

}  // namespace views
