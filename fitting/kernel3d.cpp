/*
 * Owns one head3 and replaces it with a freshly made one on each reset or load, reading into it
 * from the given file and reporting the stream's state as the result.
 */
#include "fitting/kernel3d.h"

#include "model/head.h"
#include "seams/workflow.h"

CKernel3D::CKernel3D(svc::FaceDocument* d) : doc(d) { newHead(); }

CKernel3D::~CKernel3D() {
    // Clears actual_head3 if it still points at this head, so it is not left pointing at deleted
    // memory.
    if (actual_head3 == head) actual_head3 = nullptr;
    delete head;
}

void CKernel3D::newHead() {
    head = new head3();
    head->set_actual();
}

void CKernel3D::Reset() {
    delete head;
    newHead();
    headState = 0;
}

int CKernel3D::LoadHead(fnd::fileTB& f, int statusOfFace) {
    delete head;
    newHead();
    // Past the perspective stage the head is read without topology, and only the photo stage
    // passes true to read.
    head->noTopology = statusOfFace > svc::kStagePerspective;
    head->read(f, statusOfFace == svc::kStagePhoto);
    return f.good();
}

int CKernel3D::LoadPHS(fnd::fileTB& f) {
    delete head;
    newHead();
    head->readPHS(f);
    return f.good();
}

int CKernel3D::SaveHead(fnd::fileTB& f) {
    head->write(f);
    return f.good();
}
