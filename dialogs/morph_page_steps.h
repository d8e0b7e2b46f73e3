#pragma once
// What the two morph pages do alike with their sliders and their Undo and
// Revert buttons: the sliders read, the page's core run on the head (bound
// to the page's document) under a wait cursor, the positions written back
// and the head shown anew.

#include <functional>

#include "dialogs/morph_pages.h"

class CWnd;

namespace pages {

// Region morphs run on a hidden engine window over the page.
morph::RegionRunner RegionsOnHiddenEngine(CWnd* page);

struct MorphPageSteps {
    // The sliders read into the positions (true) or set from them.
    std::function<void(bool read)> exchange;
    // The core's steps on the page's head and document.
    std::function<morph::SliderDecision(int code)> scroll;
    std::function<bool()> undo;
    std::function<void()> revert;
    // The head shown anew; scrolled: after a slider change.
    std::function<void(bool scrolled)> refresh;
};

// A scroll notification of the sliders.
void ScrollStep(const MorphPageSteps& page, int code);
// Undo: nothing when the core has no undo point yet.
void UndoStep(const MorphPageSteps& page);
void RevertStep(const MorphPageSteps& page);

}  // namespace pages
