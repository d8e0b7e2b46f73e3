/*
 * Intersects a line with a triangle's plane, gives points' coordinates against three vertices by
 * inverting a 3x3 matrix of vertex vectors, rotates points about an axis through the origin, and
 * classifies a 2D point against a polygon; the functions share no state.
 */
#include "foundation/geometry.h"

#include <cmath>

namespace fnd {

int baricoord(const vector3<double>& V1, const vector3<double>& V2, const vector3<double>& V3,
              const vector3<double>& P, const vector3<double>& D, vector3<double>* hit, double* t,
              vector3<double>* bary) {
    vector3<double> n = ((V1 - V3) % (V2 - V3)).normalized();
    double nd = n * D;
    if (std::fabs(nd) < 1e-10) return 0;
    double tt = (n * V1 - n * P) / nd;
    vector3<double> h = P + D * tt;
    // The reference point must lie off the plane.
    vector3<double> R = std::fabs(tt) < 1e-10 ? P + D : P;
    // With R off the plane the rows V1-R, V2-R, V3-R are independent, and b solves h - R =
    // b1(V1-R) + b2(V2-R) + b3(V3-R); as h lies in the plane, b sums to 1.
    matrix33<double> m(V1 - R, V2 - R, V3 - R);
    vector3<double> b = (h - R) * m.Inv();
    if (hit) *hit = h;
    if (t) *t = tt;
    if (bary) *bary = b;
    return 1;
}

vector3<double> bariCoord(const vector3<double>& V1, const vector3<double>& V2, const vector3<double>& V3,
                          const vector3<double>& P) {
    // n is left unnormalised, so R lies |n| (twice the triangle's area) off the plane, and the
    // result solves R - P = a(R-V1) + b(R-V2) + c(R-V3).
    vector3<double> n = (V3 - V1) % (V3 - V2);
    vector3<double> R = V3 + n;
    matrix33<double> m(R - V1, R - V2, R - V3);
    return (R - P) * m.Inv();
}

vector3<double> relativeBaricoord(const vector3<double>& P, const vector3<double>& V1,
                                  const vector3<double>& V2, const vector3<double>& V3) {
    matrix33<double> m(V1, V2, V3);
    return P * m.Inv();
}

vector3<double> RotatePointAroundVector(vector3<double> P, double angle, vector3<double> u) {
    // The axis-angle rotation matrix applied to P, with l = 1 - cos: for u = (0,0,1) and angle
    // π/2, (1,0,0) becomes (0,-1,0).
    double c = std::cos(angle), s = std::sin(angle), l = 1 - c;
    double ux = u.x, uy = u.y, uz = u.z;
    return {(c + ux * ux * l) * P.x + (ux * uy * l + uz * s) * P.y + (ux * uz * l - uy * s) * P.z,
            (ux * uy * l - uz * s) * P.x + (c + uy * uy * l) * P.y + (uy * uz * l + ux * s) * P.z,
            (ux * uz * l + uy * s) * P.x + (uy * uz * l - ux * s) * P.y + (c + uz * uz * l) * P.z};
}

// Each edge a to b, b wrapping to polygon[0], is tested against the band, then counted when the
// point's horizontal line separates a.y and b.y with the crossing left of x (even-odd). In the
// square (0,0),(10,0),(10,10),(0,10), (5,5) crosses only the left edge and gives 2; (10.05,5)
// gives 1.
int InsidePolygon(double x, double y, const vector2<double>* polygon, long count) {
    const double eps = 1e-10, band = 0.1;
    bool inside = false;
    for (long i = 0; i < count; ++i) {
        const vector2<double>& a = polygon[i];
        const vector2<double>& b = polygon[(i + 1) % count];
        double dx = b.x - a.x, dy = b.y - a.y;
        // The edge band: within the box along the edge's major axis, and
        // within 0.1 of the line across it.
        if (std::fabs(dy) >= std::fabs(dx)) {
            double lo = std::fmin(a.y, b.y) - eps, hi = std::fmax(a.y, b.y) + eps;
            if (y >= lo && y <= hi) {
                double ex = dy != 0 ? a.x + dx * (y - a.y) / dy : a.x;
                if (std::fabs(x - ex) <= band) return 1;
            }
        } else {
            double lo = std::fmin(a.x, b.x) - eps, hi = std::fmax(a.x, b.x) + eps;
            if (x >= lo && x <= hi) {
                double ey = a.y + dy * (x - a.x) / dx;
                if (std::fabs(y - ey) <= band) return 1;
            }
        }
        if (((y - a.y) < 0) != ((y - b.y) < 0) && x - a.x - dx * (y - a.y) / dy > 0) inside = !inside;
    }
    return inside ? 2 : 0;
}

}  // namespace fnd
