#pragma once
// What the program builds that costs time when built again for nothing: it
// tells a watcher each time. The program installs none; tests and
// benchmarks install one to count what a step rebuilt.

namespace fnd {

enum class Built {
    octreeFill,         // a head's octree filled
    normalSet,          // a head's vertex normals computed
    assemblyReplay,     // a head read that took its assembling from a tape
    cameraCandidates,   // the camera search's candidate table
    photoPaint,         // a frame of the photo view
    photoMarksPaint,    // of the photo-with-marks view
    editPaint,          // of the 3D view
    overlayPaint,       // of the overlay view
    wholeList,          // the 3D view's list of the whole head
    gatheredList,       // its list of the gathered triangles
    overlayList,        // the overlay view's list of the head
    overlayListMade,    // that list made in GL (a frame drew the head)
    render,             // a GL frame rendered
    upload,             // a texture uploaded to the 3D view
    ageMap,             // an age map finished (the texture's size, warped)
};

using BuildWatcher = void (*)(Built what);

// Installs the watcher (null: none); returns the previous one.
BuildWatcher watchBuilds(BuildWatcher watcher);

// Tells the watcher, if there is one.
void noteBuilt(Built what);

}  // namespace fnd
