#pragma once
// The head side of the document: the current head3, read and written (the
// views make their display lists of it). The Group, Material and
// TxtCoordinate tables the head reader fills are the document's
// (svc::FaceTables).

#include <cstdint>

#include "foundation/filetb.h"

class head3;

namespace svc {
class FaceDocument;
}

class CKernel3D {
public:
    explicit CKernel3D(svc::FaceDocument* doc);
    virtual ~CKernel3D();
    CKernel3D(const CKernel3D&) = delete;
    CKernel3D& operator=(const CKernel3D&) = delete;

    void Reset();
    // statusOfFace: the document's stage (svc::Stage).
    int LoadHead(fnd::fileTB& f, int statusOfFace);
    int LoadPHS(fnd::fileTB& f);
    int SaveHead(fnd::fileTB& f);

    head3* Head() const { return head; }

    svc::FaceDocument* doc;
    head3* head = nullptr;
    int32_t headState = 0;

private:
    void newHead();
};
