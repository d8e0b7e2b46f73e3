/*
 * Fits the head to the photo marks. HeadToPhotoFeatures pairs each usable photo feature line, or
 * chain of named points, with either the head's line projected through the 2D–3D view camera or a
 * second photo mark line, cut at the point rows both share. HeadToPhotoTrafo then warps the head
 * with those pairs. The matching steps run in the order adjustIndices, correctDirection,
 * TranslateIndices, cutLinesByPoints, because row numbers become line positions only after the
 * photo line may have been reversed. Outside the picture editor, vertex groups other than the head
 * group are then moved rigidly, and the head is shifted back along the line of sight to its old
 * centroid depth.
 */
#include "fitting/headtophoto.h"

#include <cmath>
#include <map>
#include <optional>
#include <vector>
#include <string>

#include "seams/app.h"
#include "seams/dialogs.h"
#include "fitting/kernel2d.h"
#include "fitting/marks.h"
#include "fitting/warp.h"
#include "framework/system.h"
#include "model/featuretables.h"
#include "model/head.h"
#include "seams/views.h"

namespace {

using Line3 = fnd::vector<vector3<double>>;
using Line2 = fnd::vector<vector2<double>>;

// Squared distance below which two points count as the same mark, so dist2 matches only points
// that are equal up to rounding.
constexpr double kSame = 1e-20;

// Squared distance, taken with the vectors' dot product operator*.
template <class P>
double dist2(const P& a, const P& b) {
    P d = a - b;
    return d * d;
}

template <class P>
void reverse(fnd::vector<P>& v) {
    for (int i = 0, j = v.size() - 1; i < j; ++i, --j) fnd::swap(v[i], v[j]);
}

// When adjustIndices left the direction open (0), the photo line counts as running the other way
// if the two end-to-end vectors are more than 120 degrees apart (cosine below -0.5). For example,
// a = (1, 0) and b = (-1, 0.2) give about -0.98, so the line is reversed. A direction of 1 is kept
// even against the vectors, and vectors with l below 1e-10 leave it at 0.
void correctDirection2(const vector2<double>& a, fnd::vector<vector2<double>>& photoLine, int& direction,
                       const vector2<double>& b) {
    // a: the source's end-to-end vector, b: the photo line's.
    if (direction == 0) {
        double l = std::sqrt((a * a) * (b * b));
        if (l > 1e-10 && (a * b) / l < -0.5) direction = -1;
    }
    if (direction == -1) reverse(photoLine);
}

// Turns the paired row numbers in onA/onB into positions on lineA/lineB by finding the first line
// point equal (within kSame) to each row's point. A pair whose row is out of range, or whose point
// lies on neither line, is dropped, so both lists stay equal in length and paired.
template <class P, class Q>
void translate(fnd::dynarray<int>& onA, fnd::dynarray<int>& onB, const fnd::vector<P>& lineA,
               const fnd::vector<Q>& lineB, const fnd::vector<P>& rowA, const fnd::vector<Q>& rowB) {
    auto find = [](const auto& line, const auto& p) {
        for (int i = 0; i < line.size(); ++i)
            if (dist2(line[i], p) < kSame) return i;
        return -1;
    };
    fnd::dynarray<int> a, b;
    int n = std::min(onA.size(), onB.size());
    for (int k = 0; k < n; ++k) {
        int ra = onA[k], rb = onB[k];
        int ia = ra >= 0 && ra < rowA.size() ? find(lineA, rowA[ra]) : -1;
        int ib = rb >= 0 && rb < rowB.size() ? find(lineB, rowB[rb]) : -1;
        if (ia < 0 || ib < 0) continue;
        a.add(ia);
        b.add(ib);
    }
    onA.resize(a.size());
    onB.resize(b.size());
    for (int k = 0; k < a.size(); ++k) onA[k] = a[k], onB[k] = b[k];
}

// Points from..to inclusive, clipped to the line's end; the result is empty when from lies past
// it.
template <class P>
fnd::vector<P> piece(const fnd::vector<P>& line, int from, int to) {
    const int end = std::min(to + 1, line.size());
    fnd::vector<P> out(std::max(end - from, 0));
    for (int i = from; i < end; ++i) out[i - from] = line[i];
    return out;
}

// Cuts both lines at the paired positions into pieces that share their end points; for example,
// positions {2, 5} on a line of 8 points give 0..2, 2..5 and 5..7. A leading piece is made only
// when both lines have points before the first pair, and a trailing one only when neither line
// ends at the last pair, so the pieces stay paired one to one. No pairs give the whole lines as
// one piece; unequal lists give false.
template <class P, class Q>
bool cut(const fnd::dynarray<int>& onA, const fnd::dynarray<int>& onB, const fnd::vector<P>& lineA,
         const fnd::vector<Q>& lineB, fnd::dynarray<fnd::vector<P>>& piecesA, fnd::dynarray<fnd::vector<Q>>& piecesB) {
    piecesA.resize(0);
    piecesB.resize(0);
    if (onA.size() != onB.size()) return false;
    int n = onA.size();
    if (n == 0) {
        piecesA.add(lineA);
        piecesB.add(lineB);
        return true;
    }
    if (onA[0] > 0 && onB[0] > 0) {
        piecesA.add(piece(lineA, 0, onA[0]));
        piecesB.add(piece(lineB, 0, onB[0]));
    }
    for (int k = 0; k + 1 < n; ++k) {
        piecesA.add(piece(lineA, onA[k], onA[k + 1]));
        piecesB.add(piece(lineB, onB[k], onB[k + 1]));
    }
    if (onA[n - 1] != lineA.size() - 1 && onB[n - 1] != lineB.size() - 1) {
        piecesA.add(piece(lineA, onA[n - 1], lineA.size() - 1));
        piecesB.add(piece(lineB, onB[n - 1], lineB.size() - 1));
    }
    return true;
}

// The n-th photo line of that name (0: the first), or null.
featureline2* photoLine(head2& marks, const char* name, int nth) {
    for (int i = marks.photoLines.first(); i != -1; i = marks.photoLines.nextOf(i))
        if (std::string(marks.photoLines[i].name()) == name && nth-- == 0) return &marks.photoLines[i];
    return nullptr;
}

// Same as photoLine, for point marks.
const featurepoint2* photoPoint(head2& marks, const char* name, int nth) {
    for (int i = marks.photoPoints.first(); i != -1; i = marks.photoPoints.nextOf(i))
        if (std::string(marks.photoPoints[i].name()) == name && nth-- == 0) return &marks.photoPoints[i];
    return nullptr;
}

// Positions in the line's own order, following first and nextOf.
Line2 pointsOf(const featureline2& l) {
    Line2 out(l.count());
    int k = 0;
    for (int i = l.first(); i != -1; i = l.nextOf(i)) out[k++] = l[i].position;
    return out;
}

Line3 pointsOf(const featureline3& l) {
    Line3 out(l.count());
    int k = 0;
    for (int i = l.first(); i != -1; i = l.nextOf(i)) out[k++] = l[i].point();
    return out;
}

// Parallel tables indexed by feature point info index. Every index gets a row, usable or not, so
// row r is always info entry r.
struct Rows {
    Line2 photo;        // the row's photo mark ((0, 0) when none)
    Line3 head;         // the head point
    Line2 second;       // the second mark
    std::vector<char> hasPhoto, hasHead, hasSecond;
    int count = 0;
};

// A plain array of the values (fnd::vector reallocates on every add).
template <class P>
fnd::vector<P> arrayOf(const std::vector<P>& v) {
    fnd::vector<P> out(int(v.size()));
    for (size_t i = 0; i < v.size(); ++i) out[int(i)] = v[i];
    return out;
}

}  // namespace

vector3<double> lineOfSight(const htraf3<double>& h, const vector3<double>& p) {
    // The direction along which p's image does not move: the null direction
    // of the derivative of (x / w, y / w) at p.
    const double* m = h.m;
    hvector3<double> q = p * h;
    // With q = p * h as a row vector, X, Y and Wc are the gradients of q.x, q.y and q.w. The
    // gradients of x / w and y / w are dx and dy over w squared, so their cross product is the
    // direction along which neither changes.
    vector3<double> X(m[0], m[4], m[8]), Y(m[1], m[5], m[9]), Wc(m[3], m[7], m[11]);
    vector3<double> dx = X * q.w - Wc * q.x, dy = Y * q.w - Wc * q.y;
    vector3<double> n = dx % dy;
    double l = n.length();
    // A degenerate or non-finite derivative gives the zero vector, which makes alongLineOfSight
    // return a zero move.
    if (!(l > 0) || !std::isfinite(l)) return vector3<double>(0, 0, 0);
    return n * (1.0 / l);
}

// The part of d along p's line of sight; for example, u = (0, 0, 1) and d = (3, 4, 5) give (0, 0,
// 5).
vector3<double> alongLineOfSight(const htraf3<double>& h, const vector3<double>& p, const vector3<double>& d) {
    vector3<double> u = lineOfSight(h, p);
    return u * (u * d);
}

// Keeps the rows found in both lists, in onHead's order, and records each one's position in
// onPhoto; for example, onHead {3, 5, 7} and onPhoto {7, 5, 3} give positions {2, 1, 0} and
// direction -1. Positions that do not run strictly one way empty both lists and return false. Zero
// or one common row leaves direction at 0. On success both lists hold the same row numbers.
bool adjustIndices(fnd::dynarray<int>& onHead, fnd::dynarray<int>& onPhoto, int* direction) {
    fnd::dynarray<int> rows, pos;
    for (int i = 0; i < onHead.size(); ++i)
        for (int j = 0; j < onPhoto.size(); ++j)
            if (onPhoto[j] == onHead[i]) {
                rows.add(onHead[i]);
                pos.add(j);
                break;
            }
    *direction = 0;
    if (rows.size() <= 1) {
        onHead.resize(rows.size());
        onPhoto.resize(rows.size());
        if (rows.size() == 1) onHead[0] = onPhoto[0] = rows[0];
        return true;
    }
    int dir = pos[1] > pos[0] ? 1 : -1;
    for (int k = 1; k < pos.size(); ++k)
        if (dir == 1 ? !(pos[k] > pos[k - 1]) : !(pos[k] < pos[k - 1])) {
            onHead.resize(0);
            onPhoto.resize(0);
            return false;
        }
    *direction = dir;
    onHead.resize(rows.size());
    onPhoto.resize(rows.size());
    for (int k = 0; k < rows.size(); ++k) onHead[k] = onPhoto[k] = rows[k];
    return true;
}

// Compares the head line's end-to-end vector, after mapping both ends through h and taking x and
// y, with the photo line's end-to-end vector.
void correctDirection(const Line3& headLine, Line2& photo, int& direction, const htraf3<double>& h) {
    vector2<double> a(0, 0), b(0, 0);
    if (headLine.size() > 0 && photo.size() > 0) {
        vector3<double> p = (headLine[headLine.size() - 1] * h).vec3(), q = (headLine[0] * h).vec3();
        a = {p.x - q.x, p.y - q.y};
        b = photo[photo.size() - 1] - photo[0];
    }
    correctDirection2(a, photo, direction, b);
}

// Same check for a second mark line, compared directly in the photo plane.
void correctDirection(const Line2& source, Line2& photo, int& direction) {
    vector2<double> a(0, 0), b(0, 0);
    if (source.size() > 0 && photo.size() > 0) {
        a = source[source.size() - 1] - source[0];
        b = photo[photo.size() - 1] - photo[0];
    }
    correctDirection2(a, photo, direction, b);
}

// Must run after correctDirection, because the row numbers are located on the photo line as it now
// runs.
void TranslateIndices(fnd::dynarray<int>& onHead, fnd::dynarray<int>& onPhoto, const Line3& headLine,
                      const Line2& photo, const Line3& rowHead, const Line2& rowPhoto) {
    translate(onHead, onPhoto, headLine, photo, rowHead, rowPhoto);
}

void TranslateIndices(fnd::dynarray<int>& onSource, fnd::dynarray<int>& onPhoto, const Line2& source,
                      const Line2& photo, const Line2& rowSource, const Line2& rowPhoto) {
    translate(onSource, onPhoto, source, photo, rowSource, rowPhoto);
}

bool cutLinesByPoints(const fnd::dynarray<int>& onHead, const fnd::dynarray<int>& onPhoto, const Line3& headLine,
                      const Line2& photo, fnd::dynarray<Line3>& headPieces, fnd::dynarray<Line2>& photoPieces) {
    return cut(onHead, onPhoto, headLine, photo, headPieces, photoPieces);
}

bool cutLinesByPoints(const fnd::dynarray<int>& onSource, const fnd::dynarray<int>& onPhoto, const Line2& source,
                      const Line2& photo, fnd::dynarray<Line2>& sourcePieces, fnd::dynarray<Line2>& photoPieces) {
    return cut(onSource, onPhoto, source, photo, sourcePieces, photoPieces);
}

// Returns no features when there is no document, head, photo kernel or kernel marks.
fnd::vector<trafdef22> HeadToPhotoFeatures() {
    fnd::vector<trafdef22> features;
    svc::FaceDocument* doc = svc::document();
    head3* h = actual_head3;
    CKernel2D* kernel = doc ? doc->photoKernel() : nullptr;
    if (!doc || !h || !kernel || !kernel->head) return features;
    head2& marks = *kernel->head;
    const int templateId = doc->state().templateId;
    // The feature group of the photo; the template only decides between
    // head points and second marks.
    const int group = std::abs(doc->state().photoNumber);
    // This camera projects every head line and chain into the photo plane for the features.
    const htraf3<double> cam = htrafOf2D3DViewBmp();

    // 1. Point rows.
    Rows rows;
    {
        std::vector<vector2<double>> photo, second;
        std::vector<vector3<double>> head;
        CString code;
        for (int i = 0; GetFeaturePointInfo(i, &code); ++i) {
            photo.emplace_back(0, 0);
            head.emplace_back(0, 0, 0);
            second.emplace_back(0, 0);
            rows.hasPhoto.push_back(0);
            rows.hasHead.push_back(0);
            rows.hasSecond.push_back(0);
            int r = rows.count++;
            // A row whose code is outside this photo's group keeps all its flags at 0 and is never
            // matched by rowsOn.
            if (!GoodInfoCode(group, code)) continue;
            if (const featurepoint2* p = photoPoint(marks, code, 0)) {
                photo[size_t(r)] = p->position;
                rows.hasPhoto[size_t(r)] = 1;
            }
            // A positive template pairs photo marks with head points, template 0 with a second
            // mark of the same name. Negative values fill neither, so no row can be matched.
            if (templateId > 0) {
                Index<featurepoint3> f = h->getFeaturepoint(code, true);
                if (f != -1) {
                    head[size_t(r)] = h->featurepoints[f].point();
                    rows.hasHead[size_t(r)] = 1;
                }
            } else if (templateId == 0) {
                if (const featurepoint2* p = photoPoint(marks, code, 1)) {
                    second[size_t(r)] = p->position;
                    rows.hasSecond[size_t(r)] = 1;
                }
            }
        }
        rows.photo = arrayOf(photo);
        rows.head = arrayOf(head);
        rows.second = arrayOf(second);
    }
    svc::progress().Step(0);
    doc->UpdateAllViews(nullptr, svc::Change::kTwoPanesWanted);

    // For each line point in order, finds the first row whose point coincides with it. Rows with
    // neither a head point nor a second mark are skipped, and on the photo side so are rows
    // without a photo mark. The result is row numbers in line order.
    auto rowsOn = [&](const auto& line, const auto& rowPoints, bool photoSide) {
        fnd::dynarray<int> out;
        for (int i = 0; i < line.size(); ++i)
            for (int r = 0; r < rows.count; ++r) {
                if (!rows.hasHead[size_t(r)] && !rows.hasSecond[size_t(r)]) continue;
                if (photoSide && !rows.hasPhoto[size_t(r)]) continue;
                if (dist2(line[i], rowPoints[r]) < kSame) {
                    out.add(r);
                    break;
                }
            }
        return out;
    };

    // 2. Feature lines.
    CString code, type;
    for (int i = 0; GetFeatureLineInfo(i, &code, nullptr, &type); ++i) {
        if (!GoodInfoCode(group, code) || type.GetLength() < 4) continue;
        // A chain of named points becomes one feature. Each point needs both a head feature point
        // and a photo mark, and at least two such points are required.
        if (type == CString("2222")) {
            dynarray<CString> chain;
            GetFeatureLinePoints(code, &chain);
            Line3 head;
            Line2 photo;
            for (int k = 0; k < chain.size(); ++k) {
                Index<featurepoint3> f = h->getFeaturepoint(chain[k], true);
                const featurepoint2* p = photoPoint(marks, chain[k], 0);
                if (f == -1 || !p) continue;
                head.add(h->featurepoints[f].point());
                photo.add(p->position);
            }
            if (head.size() < 2) continue;
            Line2 from;
            traf32(&from, head, cam);
            features.add(trafdef22(from, photo, fnd::vector<double>(), false, true, 0.5, 3.0, cam));
            continue;
        }
        CString flags = type;
        featureline2* target = photoLine(marks, code, 0);
        Index<featureline3> headLine = h->getFeatureline(code, true);
        bool viaHead = false, viaSecond = false;
        // A 3333 line that lacks a photo line or a head line falls back to the second-mark
        // handling (0101).
        if (flags == CString("3333")) {
            if (target && headLine != -1)
                viaHead = true;
            else
                flags = "0101";
        }
        if (!viaHead) {
            if (!target) continue;
            // Flag 0 closes the photo line in the marks themselves: the first point is appended
            // again and the closing flag set, so later runs skip this. This happens even when the
            // line is skipped just after.
            if (flags[0] == '1' && !target->closing && target->first() != -1) {
                linepoint2 copy = (*target)[target->first()];
                (*target)[target->last()].kind = 1;
                copy.kind = 2;
                target->add_data(copy);
                target->closing = 1;
            }
            if (flags[1] != '1') continue;
            // Flag 3 (a second mark line) takes precedence over flag 2 (the head line).
            if (flags[3] == '1')
                viaSecond = photoLine(marks, code, 1) != nullptr;
            else if (flags[2] == '1')
                viaHead = headLine != -1;
            if (!viaHead && !viaSecond) continue;
        }
        Line2 photo = pointsOf(*target);
        fnd::dynarray<int> onPhoto = rowsOn(photo, rows.photo, true);
        int direction = 0;
        if (viaHead) {
            Line3 source = pointsOf(h->featurelines[headLine]);
            fnd::dynarray<int> onHead = rowsOn(source, rows.head, false);
            // A line whose common points cannot be matched is left out; the
            // other features still fit the head.
            if (!adjustIndices(onHead, onPhoto, &direction)) continue;
            correctDirection(source, photo, direction, cam);
            TranslateIndices(onHead, onPhoto, source, photo, rows.head, rows.photo);
            fnd::dynarray<Line3> headPieces;
            fnd::dynarray<Line2> photoPieces;
            // Each pair of pieces becomes its own feature, with the head piece projected through
            // cam.
            if (!cutLinesByPoints(onHead, onPhoto, source, photo, headPieces, photoPieces)) continue;
            for (int k = 0; k < headPieces.size(); ++k) {
                Line2 from;
                traf32(&from, headPieces[k], cam);
                features.add(trafdef22(from, photoPieces[k], fnd::vector<double>(), true, true, 0.5, 3.0, cam));
            }
        } else {
            // viaSecond was set only when this second line exists.
            Line2 source = pointsOf(*photoLine(marks, code, 1));
            fnd::dynarray<int> onSource = rowsOn(source, rows.second, false);
            if (!adjustIndices(onSource, onPhoto, &direction)) continue;
            correctDirection(source, photo, direction);
            TranslateIndices(onSource, onPhoto, source, photo, rows.second, rows.photo);
            fnd::dynarray<Line2> sourcePieces, photoPieces;
            if (!cutLinesByPoints(onSource, onPhoto, source, photo, sourcePieces, photoPieces)) continue;
            for (int k = 0; k < sourcePieces.size(); ++k)
                features.add(trafdef22(sourcePieces[k], photoPieces[k], fnd::vector<double>(), true, true, 0.5, 3.0, cam));
        }
    }
    return features;
}

void HeadToPhotoTrafo() {
    svc::FaceDocument* doc = svc::document();
    head3* h = actual_head3;
    if (!doc || !h) return;
    // A mark off the photo (or not a number) would throw the head apart.
    if (CKernel2D* kernel = doc->photoKernel(); kernel && kernel->head) {
        // Any problem reported for the marks stops here, before the head is touched.
        CString problem = PhotoMarksProblem(*kernel->head, kernel->photo.GetWidth(), kernel->photo.GetHeight());
        if (!problem.IsEmpty()) {
            AfxMessageBox(problem);
            return;
        }
    }
    CWaitCursor wait;
    // The features below are found on the head as it is now: a refill left
    // to the tree's first use is made before the warp moves the vertices.
    h->FillLeftOctree();
    fnd::vector<trafdef22> features = HeadToPhotoFeatures();
    const htraf3<double> camera = htrafOf2D3DViewBmp();

    // 3. Warp.
    svc::progress().Step(0);
    // Positions are saved by vertex index, with the vector grown to the highest index, so the
    // entries in any gaps stay at zero.
    std::vector<vector3<double>> saved;
    vector3<double> C0(0, 0, 0);
    for (int v = h->vertices.first(); v != -1; v = h->vertices.nextOf(v)) {
        if (size_t(v) >= saved.size()) saved.resize(size_t(v) + 1);
        saved[size_t(v)] = h->vertices[v].position;
        C0 += h->vertices[v].position;
    }
    int count = h->vertices.count();
    if (count) C0 = C0 * (1.0 / count);
    // The second pass below warps the same features: the warp is made once.
    std::optional<HeadWarp> warp;
    // With no features no warp is made; the rigid and depth steps below then find no movement.
    if (features.size()) warp.emplace(features, true, -2.0);
    if (warp) warp->apply();

    // 4. Groups other than the main group move rigidly.
    if (!svc::app().state().pictureEditor && count) {
        svc::FaceTables& tables = doc->tables();
        const int mainGroup = tables.headGroup;
        auto groupOf = [&](int v) {
            const vertex& vx = h->vertices[v];
            auto first = vx.triangles.first();
            // A vertex's group is the group of its first triangle. A vertex with no triangle gets
            // -1 and is treated like the main group.
            return first == -1 ? -1 : h->triangles[vx.triangles[first]].group;
        };
        struct Move {
            vector3<double> before{0, 0, 0}, after{0, 0, 0}, delta{0, 0, 0};
            int n = 0;
        };
        // The move of each vertex's group (none for the main group); the
        // warp leaves the triangles' groups as they are.
        std::map<int, Move> moves;
        // Pointers into the std::map stay valid as further groups are inserted.
        std::vector<Move*> moveOf(saved.size(), nullptr);
        for (int v = h->vertices.first(); v != -1; v = h->vertices.nextOf(v)) {
            int g = groupOf(v);
            if (g == -1 || g == mainGroup) continue;
            Move& m = moves[g];
            moveOf[size_t(v)] = &m;
            m.before += saved[size_t(v)];
            m.after += h->vertices[v].position;
            ++m.n;
        }
        for (auto& [g, m] : moves) {
            // delta is the mean displacement the warp gave the group's vertices; n is at least 1,
            // since an entry is made only for a vertex.
            m.delta = (m.after - m.before) * (1.0 / m.n);
            if (g >= 0 && g < tables.groups.size()) tables.groups[g].value += m.delta;
        }
        for (int v = h->vertices.first(); v != -1; v = h->vertices.nextOf(v))
            h->vertices[v].position = moveOf[size_t(v)] ? vector3<double>(0, 0, 0) : saved[size_t(v)];
        svc::progress().Step(0);
        if (warp) warp->apply();
        // This run's move alone: the offsets keep what earlier runs added.
        for (int v = h->vertices.first(); v != -1; v = h->vertices.nextOf(v))
            if (const Move* m = moveOf[size_t(v)]) h->vertices[v].position = saved[size_t(v)] + m->delta;
        vector3<double> C1(0, 0, 0);
        for (int v = h->vertices.first(); v != -1; v = h->vertices.nextOf(v)) C1 += h->vertices[v].position;
        // count is nonzero inside this branch.
        C1 = C1 * (1.0 / count);
        // Only the depth of the centroid is put back: a move across the line
        // of sight would pull the head off the marks it has just met.
        vector3<double> shift = alongLineOfSight(camera, C1, C0 - C1);
        for (int v = h->vertices.first(); v != -1; v = h->vertices.nextOf(v)) h->vertices[v].position += shift;
        // The group offsets take the same shift as the vertices.
        for (int g = 0; g < tables.groups.size(); ++g) tables.groups[g].value += shift;
    }

    // The tree is refilled once, at its next use: the texture asks it what
    // the camera sees of the fitted head, not of the template.
    h->OctreeMoved();

    // 5. The views show the fitted head.
    doc->UpdateAllViews(nullptr, svc::Change::kHeadFitted);
}
