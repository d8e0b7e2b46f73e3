/*
 * Counts each build the program reports through fnd::watchBuilds, one counter per fnd::Built kind,
 * into a single file-local BuildTally that tests read by const reference and clear between steps.
 * Registration happens during static initialization, so counting is already on before any test
 * body runs.
 */
#include "tests/driver/build_tally.h"

#include "foundation/build_watch.h"

namespace {

BuildTally tally;

// Each fnd::Built kind bumps exactly one counter. The four paint kinds share the paints array in
// the order the header documents.
void count(fnd::Built what) {
    using B = fnd::Built;
    switch (what) {
        case B::octreeFill: ++tally.octreeFills; break;
        case B::normalSet: ++tally.normalSets; break;
        case B::assemblyReplay: ++tally.assemblyReplays; break;
        case B::cameraCandidates: ++tally.cameraCandidateBuilds; break;
        case B::photoPaint: ++tally.paints[0]; break;
        case B::photoMarksPaint: ++tally.paints[1]; break;
        case B::editPaint: ++tally.paints[2]; break;
        case B::overlayPaint: ++tally.paints[3]; break;
        case B::wholeList: ++tally.wholeLists; break;
        case B::gatheredList: ++tally.gatheredLists; break;
        case B::overlayList: ++tally.overlayLists; break;
        case B::overlayListMade: ++tally.overlayListsMade; break;
        case B::render: ++tally.renders; break;
        case B::upload: ++tally.uploads; break;
        case B::ageMap: ++tally.ageMaps; break;
    }
}

// Counting starts with the process of any test that reads the tally.
const bool watching = (fnd::watchBuilds(count), true);

}  // namespace

// The reference stays valid for the whole process. Later builds show through it without calling
// again.
const BuildTally& buildTally() { return tally; }

// Assigning a fresh BuildTally zeroes every counter, the paints array included. The watcher
// registration is untouched, so counting goes on.
void resetBuildTally() { tally = BuildTally(); }
