// The steps both morph pages run on their sliders and their Undo and Revert
// buttons: the core's step under the wait cursor, the positions written back
// only when something changed, the head shown anew after it.

#include <gtest/gtest.h>

#include <string>

#include "dialogs/morph_page_steps.h"
#include "framework/backend.h"
#include "tests/driver/headless_backend.h"

namespace {

bool WaitCursorShown() { return static_cast<brv::HeadlessBackend&>(brv::CurrentBackend()).WaitCursorShown(); }

// A page whose steps write what they are called with, and the cursor the
// core's step ran under.
struct RecordedPage {
    std::string calls;
    morph::SliderAction action = morph::SliderAction::kApply;
    bool undoes = true;

    pages::MorphPageSteps steps() {
        return {
            [this](bool read) { calls += read ? "read " : "write "; },
            [this](int code) {
                calls += "scroll" + std::to_string(code) + (WaitCursorShown() ? "+wait " : " ");
                return morph::SliderDecision{action, 0, 1};
            },
            [this] {
                calls += std::string("undo") + (WaitCursorShown() ? "+wait " : " ");
                return undoes;
            },
            [this] { calls += std::string("revert") + (WaitCursorShown() ? "+wait " : " "); },
            [this](bool scrolled) { calls += scrolled ? "refresh-scrolled" : "refresh"; },
        };
    }
};

TEST(MorphPageSteps, EachStepRunsUnderTheWaitCursorAndShowsTheHeadOnlyWhenItChanged) {
    struct Case {
        const char* name;
        morph::SliderAction action;
        bool undoes;
        void (*run)(const pages::MorphPageSteps&);
        const char* expected;
    };
    const Case cases[] = {
        {"scroll applied", morph::SliderAction::kApply, true, [](const pages::MorphPageSteps& s) { pages::ScrollStep(s, 8); },
         "read scroll8+wait write refresh-scrolled"},
        {"scroll put back", morph::SliderAction::kPutBack, true,
         [](const pages::MorphPageSteps& s) { pages::ScrollStep(s, 4); }, "read scroll4+wait write "},
        {"scroll of nothing", morph::SliderAction::kNothing, true,
         [](const pages::MorphPageSteps& s) { pages::ScrollStep(s, 5); }, "read scroll5+wait "},
        {"undo", morph::SliderAction::kApply, true, [](const pages::MorphPageSteps& s) { pages::UndoStep(s); },
         "undo+wait write refresh"},
        {"undo before any change", morph::SliderAction::kApply, false,
         [](const pages::MorphPageSteps& s) { pages::UndoStep(s); }, "undo+wait "},
        {"revert", morph::SliderAction::kApply, true, [](const pages::MorphPageSteps& s) { pages::RevertStep(s); },
         "revert+wait write refresh"},
    };
    for (const Case& c : cases) {
        RecordedPage page;
        page.action = c.action;
        page.undoes = c.undoes;
        c.run(page.steps());
        EXPECT_EQ(page.calls, c.expected) << c.name;
        EXPECT_FALSE(WaitCursorShown()) << c.name;
    }
}

}  // namespace
