/*
 * Runs a morph page's slider, Undo and Revert sequences through its MorphPageSteps callbacks. It
 * also builds a region runner that morphs through a short-lived hidden CDlgSet.
 */
#include "dialogs/morph_page_steps.h"

#include "dialogs/dlgset.h"
#include "framework/system.h"

namespace pages {

morph::RegionRunner RegionsOnHiddenEngine(CWnd* page) {
    return [page](std::span<const morph::RegionStep> steps, int delta) {
        // Each call makes a new hidden dialog on the stack, which is destroyed when the call
        // returns.
        CDlgSet set(page);
        set.CreateHidden(page);
        set.Run(steps, delta);
    };
}

void ScrollStep(const MorphPageSteps& page, int code) {
    // Sliders are read before the decision. Positions are written back for any action but
    // kNothing, and the head is refreshed only for kApply.
    page.exchange(true);
    CWaitCursor wait;
    const morph::SliderDecision d = page.scroll(code);
    if (d.action == morph::SliderAction::kNothing) return;
    page.exchange(false);
    if (d.action == morph::SliderAction::kApply) page.refresh(true);
}

void UndoStep(const MorphPageSteps& page) {
    CWaitCursor wait;
    if (!page.undo()) return;
    page.exchange(false);
    page.refresh(false);
}

void RevertStep(const MorphPageSteps& page) {
    CWaitCursor wait;
    page.revert();
    page.exchange(false);
    page.refresh(false);
}

}  // namespace pages
