/*
 * Builds homogeneous transforms from the current document's overlay or 3D view projections and
 * uses the identity when either is absent. It also projects 3D points to 2D and instantiates the
 * four vector forms of trafdef.
 */
#include "fitting/trafdef.h"

#include "seams/app.h"

namespace {

svc::HeadProjection* overlay() {
    svc::FaceDocument* d = svc::document();
    return d ? d->OverlayProjection() : nullptr;
}

}  // namespace

// Without a document or view the identity stands in.
htraf3<double> htrafOf2D3DView() {
    svc::HeadProjection* v = overlay();
    return v ? v->OpenGL2htraf() : htraf3<double>(I44);
}

htraf3<double> htrafOf2D3DViewBmp() {
    svc::HeadProjection* v = overlay();
    // With points multiplied on the left, as traf32 does, OpenGL2htraf acts first and
    // cl2bmp_HTRAF3 acts second.
    return v ? v->OpenGL2htraf() * v->cl2bmp_HTRAF3() : htraf3<double>(I44);
}

htraf3<double> htrafOf3DView() {
    svc::FaceDocument* d = svc::document();
    svc::HeadProjection* v = d ? d->View3DProjection() : nullptr;
    return v ? v->OpenGL2htraf() : htraf3<double>(I44);
}

void traf32(fnd::vector<vector2<double>>* out, const fnd::vector<vector3<double>>& points, const htraf3<double>& h) {
    // Sizing out to match points gives one result per point. The depth left after the transform is
    // dropped.
    out->resize(points.size());
    for (int i = 0; i < points.size(); ++i) {
        vector3<double> v = (points[i] * h).vec3();
        (*out)[i] = vector2<double>(v.x, v.y);
    }
}

// The four forms are compiled here once.
template class trafdef<vector2<double>, vector2<double>>;
template class trafdef<vector2<double>, vector3<double>>;
template class trafdef<vector3<double>, vector2<double>>;
template class trafdef<vector3<double>, vector3<double>>;
