#pragma once
// The head warp: every head vertex moves by a weighted mean of the control
// points' displacements, the weights falling off with a power of the
// distance measured in a plane space. Displacements live in photo space and
// are carried back into head space, so the head keeps its depth. Controls of
// an optional fixed line do not move and hold the vertices near them.

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fitting/trafdef.h"
#include "model/trafo3.h"
#include "foundation/use.h"
#include "model/elements.h"

class bela23Trafo : public trafo3 {
public:
    bela23Trafo(Index<featureline3> fixedLine, const fnd::vector<vector2<double>>& from,
                const fnd::vector<vector2<double>>& to, const fnd::vector<double>& weights,
                const htraf3<double>& toPlane, const htraf3<double>& toPhoto, double weightFactor, double alpha,
                double fixRadius);

    vector3<double> traf(const vector3<double>& p) const override;
    // Works out the moves of points known beforehand (several at a time,
    // each with the very sums traf makes for it); traf then hands them out.
    // Moves of an earlier prepare are kept: a point met again is not worked
    // out twice.
    void prepare(const std::vector<vector3<double>>& points);

    virtual vector3<double> setModif(const vector3<double>& a, const vector3<double>& b) const;
    virtual vector3<double> setModif(const vector3<double>& a, const vector2<double>& b) const;
    virtual vector3<double> setModif(const vector2<double>& a, const vector2<double>& b) const;
    // Final: the eight-point form does its operations four points at a time.
    virtual vector3<double> modify(const vector3<double>& p, const vector3<double>& d) const final;

    static double distdistance2(const vector3<double>& a, const vector3<double>& b) { return (a - b) * (a - b); }
    double fixingWeight(double nearFixed, double nearMoving) const;

    double alpha;
    double fixRadius;
    fnd::vector<vector3<double>> basePoints;
    fnd::vector<vector3<double>> planePoints;
    fnd::vector<double> weights;
    fnd::vector<vector3<double>> displacements;
    htraf3<double> toPlane;
    htraf3<double> toPhoto;
    htraf3<double> fromPhoto;
    int fixedCount = 0;
    int count = 0;
    // Where the processor has them, prepare works eight or four points at a
    // time in wide registers (the same results); tests turn that off.
    bool wideRegisters = true;

private:
    vector3<double> moved(const vector3<double>& p) const;
    // Two points of the fitting's kind of warp (inverse squares, nothing
    // fixed); false when one lies on a control point.
    bool movedTwo(const vector3<double>& p0, const vector3<double>& p1, vector3<double>& r0,
                  vector3<double>& r1) const;
    bool movedEight(const vector3<double>* p, vector3<double>* r) const;
    // movedEight for the fit's case: distances in the photo plane, moves
    // across the line of sight only (eights it cannot take go to movedEight).
    bool movedEightFlat(const vector3<double>* p, vector3<double>* r) const;
    // A control point as the sums read it: plane position, weight, move.
    struct Control {
        double x, y, z, w, dx, dy, dz, unused;
    };
    void packControls();
    struct Bits {
        uint64_t x, y, z;
        bool operator==(const Bits& o) const { return ((x ^ o.x) | (y ^ o.y) | (z ^ o.z)) == 0; }
    };
    static Bits bitsOf(const vector3<double>& p) {
        Bits b;
        std::memcpy(&b.x, &p.x, 8);
        std::memcpy(&b.y, &p.y, 8);
        std::memcpy(&b.z, &p.z, 8);
        return b;
    }
    // The table's place of a point is the top bits of this (every bit of
    // the point reaches them: a point and its mirror image part).
    static uint64_t hashOf(const Bits& b) {
        return (b.x + std::rotl(b.y, 21) + std::rotl(b.z, 42)) * 0x9E3779B97F4A7C15ull;
    }
    // The prepared points and their moves in the order met, and an open
    // addressing table over them (0: empty, else 1 + the point's number), a
    // power of two long and at most half full.
    std::vector<vector3<double>> preparedAt_;
    std::vector<vector3<double>> preparedMove_;
    std::vector<uint32_t> table_;
    int tableShift_ = 64;  // 64 less the table's length in bits
    uint32_t& cellOf(const Bits& b);
    int find(const Bits& b) const;
    // Room for n points.
    void reserve(size_t n);
    std::vector<Control> controls_;
    // The controls for movedEightFlat, when they are of its case: x, y,
    // weight, dx, dy of each in turn, every value over four lanes.
    struct alignas(32) Lanes {
        double v[4];
    };
    std::vector<Lanes> flat_;
    // toPlane, toPhoto and fromPhoto in turn, every entry over four lanes.
    std::vector<Lanes> wideMaps_;
};

class Sbela23Trafo : public Strafo3 {
public:
    Sbela23Trafo(Index<featureline3> fixedLine, const fnd::vector<vector2<double>>& from,
                 const fnd::vector<vector2<double>>& to, const fnd::vector<double>& weights, bool /*unused*/,
                 const htraf3<double>& toPlane, const htraf3<double>& toPhoto, double weightFactor, double alpha,
                 double fixRadius)
        : Strafo3(new bela23Trafo(fixedLine, from, to, weights, toPlane, toPhoto, weightFactor, alpha, fixRadius)) {}
};

// Warps the current head by one feature (its projection is the camera).
void bela23TrafoHead(const trafdef22& feature, bool flatDistances, double alpha);
// Turns the targets the way of their sources, combines the features by
// length and warps the current head by the result.
void Bela23TrafoHead(fnd::vector<trafdef22>& features, bool flatDistances, double alpha);

// Bela23TrafoHead made once and applied as often as asked, each time a new
// pass over the current head: the features do not change between passes, so
// a position met by an earlier pass keeps the move worked out for it then.
class HeadWarp {
public:
    HeadWarp(fnd::vector<trafdef22>& features, bool flatDistances, double alpha);
    HeadWarp(const trafdef22& feature, bool flatDistances, double alpha);
    void apply();

private:
    std::unique_ptr<bela23Trafo> trafo_;
};
