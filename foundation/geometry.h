#pragma once
// Barycentric coordinates, rotation about an axis and the point-in-polygon
// test of the model, the fitting code and the views.

#include "foundation/vecmath.h"

namespace fnd {

// Line P + t D against the plane of V1 V2 V3: 0 when the line is parallel
// (nothing written), else 1 with the hit point, t and the barycentric
// coordinates of the hit.
int baricoord(const vector3<double>& V1, const vector3<double>& V2, const vector3<double>& V3,
              const vector3<double>& P, const vector3<double>& D, vector3<double>* hit, double* t,
              vector3<double>* bary);

// Coordinates of P seen from a point off the plane (V3 + normal); they sum
// to 1 only for P in the triangle's plane.
vector3<double> bariCoord(const vector3<double>& V1, const vector3<double>& V2, const vector3<double>& V3,
                          const vector3<double>& P);

// (a, b, c) with P = a V1 + b V2 + c V3.
vector3<double> relativeBaricoord(const vector3<double>& P, const vector3<double>& V1,
                                  const vector3<double>& V2, const vector3<double>& V3);

// u is used as given: callers pass a unit vector.
vector3<double> RotatePointAroundVector(vector3<double> P, double angle, vector3<double> u);

// 2 inside, 1 within 0.1 of an edge, 0 outside; the polygon is closed.
int InsidePolygon(double x, double y, const vector2<double>* polygon, long count);

}  // namespace fnd
