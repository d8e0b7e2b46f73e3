/*
 * Wraps the plain POINT, SIZE and RECT structs in classes that add arithmetic, comparison and
 * rectangle operations, all inline. A point minus a point gives a size, and a point plus or minus
 * a size gives a point, so offsets and positions keep separate types. CRect can be built from
 * edges, from a corner and a size, or from two corners. CRect keeps no invariant of its own: edges
 * may be reversed until NormalizeRect is called.
 */
#pragma once
// Points, sizes and rectangles in signed 32-bit integers, with the
// framework's rules (a rectangle holds its left and top edges, not its right
// and bottom ones).
#include <utility>

#include "framework/wintypes.h"

struct POINT {
  LONG x, y;
};
struct SIZE {
  LONG cx, cy;
};
struct RECT {
  LONG left, top, right, bottom;
};

class CSize : public SIZE {
 public:
  CSize() : SIZE{0, 0} {}
  CSize(int cx_, int cy_) : SIZE{cx_, cy_} {}
  CSize(SIZE s) : SIZE(s) {}
  bool operator==(const SIZE& o) const { return cx == o.cx && cy == o.cy; }
  // Exact, so that C++20's reversed candidate is no tie for two CSizes.
  bool operator==(const CSize& o) const { return *this == static_cast<const SIZE&>(o); }
  CSize operator+(SIZE o) const { return CSize(cx + o.cx, cy + o.cy); }
  CSize operator-(SIZE o) const { return CSize(cx - o.cx, cy - o.cy); }
};

class CPoint : public POINT {
 public:
  CPoint() : POINT{0, 0} {}
  CPoint(int x_, int y_) : POINT{x_, y_} {}
  CPoint(POINT p) : POINT(p) {}
  void Offset(int dx, int dy) { x += dx, y += dy; }
  bool operator==(const POINT& o) const { return x == o.x && y == o.y; }
  bool operator==(const CPoint& o) const { return *this == static_cast<const POINT&>(o); }
  CPoint operator+(SIZE s) const { return CPoint(x + s.cx, y + s.cy); }
  CPoint operator-(SIZE s) const { return CPoint(x - s.cx, y - s.cy); }
  // Subtracting a POINT gives the offset as a CSize, while subtracting a SIZE moves the point. For
  // example, (5,7) minus point (2,3) is size (3,4).
  CSize operator-(POINT p) const { return CSize(x - p.x, y - p.y); }
  CPoint operator-() const { return CPoint(-x, -y); }
  CPoint& operator+=(SIZE s) { return x += s.cx, y += s.cy, *this; }
  CPoint& operator-=(SIZE s) { return x -= s.cx, y -= s.cy, *this; }
};

class CRect : public RECT {
 public:
  CRect() : RECT{0, 0, 0, 0} {}
  CRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
  CRect(RECT r) : RECT(r) {}
  // The size is added to the corner, so corner (10,20) and size (5,3) give right 15 and bottom 23,
  // and Width() gives back 5.
  CRect(POINT topLeft, SIZE size) : RECT{topLeft.x, topLeft.y, topLeft.x + size.cx, topLeft.y + size.cy} {}
  CRect(POINT topLeft, POINT bottomRight) : RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y} {}

  // Width and Height are negative when the edges are reversed, for example left 8 and right 2 give
  // -6, until NormalizeRect swaps them.
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  CSize Size() const { return CSize(Width(), Height()); }
  CPoint TopLeft() const { return CPoint(left, top); }
  CPoint BottomRight() const { return CPoint(right, bottom); }
  // Integer division truncates toward zero, so left 0 and right 5 give 2, and left -5 and right 0
  // give -2.
  CPoint CenterPoint() const { return CPoint((left + right) / 2, (top + bottom) / 2); }
  void SetRect(int l, int t, int r, int b) { left = l, top = t, right = r, bottom = b; }
  void SetRectEmpty() { SetRect(0, 0, 0, 0); }
  // Zero or negative width or height counts as empty, so (0,0,0,10) is empty and PtInRect is false
  // for every point in it.
  BOOL IsRectEmpty() const { return right <= left || bottom <= top; }
  // Inside: left <= x < right and top <= y < bottom.
  BOOL PtInRect(POINT p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  void OffsetRect(int dx, int dy) { left += dx, right += dx, top += dy, bottom += dy; }
  // Each side moves outward, so Width grows by 2*dx. Negative values shrink the rectangle, which
  // is how DeflateRect works.
  void InflateRect(int dx, int dy) { left -= dx, right += dx, top -= dy, bottom += dy; }
  void DeflateRect(int dx, int dy) { InflateRect(-dx, -dy); }
  // Swaps only the reversed pairs, so (10,0,2,5) becomes (2,0,10,5) and the top and bottom are
  // left alone.
  void NormalizeRect() {
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
  }
  bool operator==(const RECT& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }
  bool operator==(const CRect& o) const { return *this == static_cast<const RECT&>(o); }
  // Lets a CRect be passed where a RECT pointer is expected. The pointer is this object, so writes
  // through it change the CRect.
  operator RECT*() { return this; }
  operator const RECT*() const { return this; }
};
