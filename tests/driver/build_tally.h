#pragma once
// What the program built since the process started or the last reset,
// counted through the watcher it tells (foundation/build_watch.h): tests and
// benchmarks read it to see what one step rebuilt.

struct BuildTally {
    // Heads: octree fills, vertex-normal sets, reads that took their
    // assembling from a tape.
    long octreeFills = 0, normalSets = 0, assemblyReplays = 0;
    // The camera search's candidate tables.
    long cameraCandidateBuilds = 0;
    // Frames of the photo view, the photo-with-marks view, the 3D view and
    // the overlay view, in this order.
    long paints[4] = {0, 0, 0, 0};
    // The 3D view's list 1 (the whole head) and list 2 (the gathered
    // triangles); the overlay view's list 1.
    long wholeLists = 0, gatheredLists = 0, overlayLists = 0;
    // The overlay's list 1 made in GL (a frame drew the head).
    long overlayListsMade = 0;
    // GL frames rendered (a frame whose inputs had not changed is copied
    // from the last one and not counted).
    long renders = 0;
    // Textures uploaded to the 3D view.
    long uploads = 0;
    // Age maps finished.
    long ageMaps = 0;
};

const BuildTally& buildTally();
void resetBuildTally();
