#pragma once
// The stages of the texture passes, each on what it is given: the head, its
// tables, the camera and the working bitmaps (W, n x n; P, the cropped photo
// at n x n). TextureSynthesis fetches those from the document and runs the
// stages in order; nothing here reads the document or the current head.

#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/use.h"
#include "picture/winbmp.h"

class head3;
namespace svc {
struct FaceTables;
}

namespace texstage {

// Projects a head point to the working photo's pixels; false when it
// cannot.
using Camera = std::function<bool(const vector3<double>& point, vector2<double>& pixel)>;

// Texture_Beg's stages.
struct HeadSurvey {
    bool special = false;     // the special head: only its recognised vertices count
    double frontHeight = 0;   // the load-time height of the foremost vertex
};
HeadSurvey surveyHead(const head3& h, const svc::FaceTables& tables, bool editor);
// Each vertex slot's photo coordinate in [0, 1] ((-1, -1) unset): on each
// pixel of the photo (PW x PH) the nearest vertex seen.
std::vector<vector2<double>> photoCoordinates(const head3& h, const svc::FaceTables& tables, const Camera& camera,
                                              int PW, int PH, bool special);
// Spreads the coordinates to unset vertices from their set neighbours;
// gives each slot's nearest set vertex's coordinate (which the coordinates
// become unless the head is special).
std::vector<vector2<double>> spreadCoordinates(const head3& h, std::vector<vector2<double>>& coord, bool special,
                                               double frontHeight);
// Sets every triangle's texture coordinates and paints the recognised ones'
// layout into W from P.
void paintLayout(head3& h, const svc::FaceTables& tables, const std::vector<vector2<double>>& coord,
                 const CWinBmp& P, CWinBmp& W, bool editor, bool special, bool wideRegisters);
// Holes (alpha 0) take the pixel of the mirrored column.
void mirrorHoles(CWinBmp& W);
// The special head's triangles with unset corners take them from their
// neighbours, then from nearest; all clamped to [0, 1].
void repairSpecialCorners(head3& h, const std::vector<vector2<double>>& nearest, int n);

// Texture_1's stages. The mask: a grey byte a pixel, row by row, 255 clear.
std::vector<uint8_t> layoutMask(head3& h, const svc::FaceTables& tables, int n);
// Greys above 100 cleared, and whole 16 x 16 blocks with few marks; which
// blocks are kept, row of blocks by row.
std::vector<char> clearFaintBlocks(std::vector<uint8_t>& M, int n);
// By column, the last row of the clear run from the top (n when none is
// dark) and the first of the clear run from the bottom.
struct SeenRows {
    std::vector<int> top, bottom;
};
SeenRows seenRows(const std::vector<uint8_t>& M, const std::vector<char>& blockKept, int n);
// Alpha 100 for the pixels between, 0 for the others; the pure-white ones
// seen at least 8 from the border, as y * n + x. With mirror each row first
// takes mirrorHoles; with holes given, the pixels pure white and alpha 0
// afterwards go there, a bit each, row by row (row y's column x at word
// y * words + x / 64, bit x % 64).
std::vector<int> markSeen(CWinBmp& W, const SeenRows& rows, bool mirror = false,
                          std::vector<uint64_t>* holes = nullptr);
// The pure-white ones take the mean of the pixels around them, ten rounds.
void fillSeenWhite(CWinBmp& W, std::vector<int> candidates);

// Texture_2's stages. The holes (pure white, alpha 0) take colour from
// nearby, drawn from the process's random numbers; gives the pixels of alpha
// 50 afterwards, a bit each, column by column (column x's row y at word
// x * words + y / 64, bit y % 64).
// With holes given (as markSeen gives them, taken over) W holds no pixel of
// alpha 50 and they are its holes.
std::vector<uint64_t> fillHoles(CWinBmp& W, bool wideRegisters, std::vector<uint64_t>* holes = nullptr);
// Those pixels smoothed (8 from the border on).
void smoothFilled(CWinBmp& W, const std::vector<uint64_t>& filled, bool wideRegisters);

}  // namespace texstage
