/*
 * Turns what the views make into notes to the build watcher. A paint is matched by view name
 * against four names, each paired by position with a paint item, and each other count notes one
 * fixed item.
 */
#include "views/build_counts.h"

#include "foundation/build_watch.h"

namespace views {

void countPaint(std::string_view viewName) {
    static constexpr std::string_view names[4] = {"ViewOrigPhoto", "ViewOrig2D", "ViewEdit3D", "ViewEdit2D3D"};
    static constexpr fnd::Built paints[4] = {fnd::Built::photoPaint, fnd::Built::photoMarksPaint,
                                             fnd::Built::editPaint, fnd::Built::overlayPaint};
    // A name outside the four, or any other spelling of one, notes nothing.
    for (int k = 0; k < 4; ++k)
        if (viewName == names[k]) fnd::noteBuilt(paints[k]);
}

void countWholeList() { fnd::noteBuilt(fnd::Built::wholeList); }
void countGatheredList() { fnd::noteBuilt(fnd::Built::gatheredList); }
void countOverlayList() { fnd::noteBuilt(fnd::Built::overlayList); }
void countOverlayListMade() { fnd::noteBuilt(fnd::Built::overlayListMade); }
void countRender() { fnd::noteBuilt(fnd::Built::render); }
void countUpload() { fnd::noteBuilt(fnd::Built::upload); }

}  // namespace views
