// What the tests of the program under an X server share: a photo with its
// marks to play the steps on, and the screen as the server has it. Include
// it after Qt's headers (Xlib's macros clash with Qt's names).
#pragma once

#include <QImage>

#include <cmath>
#include <cstdint>
#include <cstddef>
#include <fstream>
#include <string>

#include "model/featuretables.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace programx11 {

// A photo (base.jpg) with a face's few features where the marks say, the
// marks of every point a page may ask for (base.marks) and their rows in the
// point table (base.rows).
inline void WritePhoto(const std::string& base) {
  QImage photo(1024, 768, QImage::Format_RGB32);
  for (int y = 0; y < photo.height(); ++y)
    for (int x = 0; x < photo.width(); ++x) photo.setPixel(x, y, qRgb(180 + x % 50, 150 + y % 60, 130));
  ASSERT_TRUE(photo.save(QString::fromStdString(base + ".jpg"), "JPEG", 95));
  std::ofstream marks(base + ".marks"), rows(base + ".rows");
  CString code;
  for (int i = 0; GetFeaturePointInfo(i, &code); ++i) {
    std::string name(code.View());
    // A face about the middle: eyes above, the nose, the mouth below.
    double x = 512, y = 390;
    bool left = name.find("left_eye") != std::string::npos, right = name.find("right_eye") != std::string::npos;
    if (left || right) {
      x = left ? 430 : 594;
      y = 330;
      if (name.find("left_corner") != std::string::npos) x -= 30;
      if (name.find("right_corner") != std::string::npos) x += 30;
    } else if (name.find("mouth") != std::string::npos) {
      y = 500;
      if (name.find("left_corner") != std::string::npos) x -= 50;
      if (name.find("right_corner") != std::string::npos) x += 50;
    } else if (name.find("nose") != std::string::npos) {
      y = 420;
    } else {
      // Any other point on a ring about the face, by its row.
      x = 512 + 150 * std::cos(i * 0.7);
      y = 400 + 190 * std::sin(i * 0.7);
    }
    marks << name << " " << x << " " << y << "\n";
    rows << i << " " << name << "\n";
  }
}

// The screen as the X server has it (a null picture when it cannot be read).
inline QImage GrabRoot(Display* d) {
  Window root = DefaultRootWindow(d);
  XWindowAttributes a;
  XGetWindowAttributes(d, root, &a);
  XImage* x = XGetImage(d, root, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (!x) return {};
  QImage out(a.width, a.height, QImage::Format_RGB32);
  for (int y = 0; y < a.height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    if (x->bits_per_pixel == 32) {
      const auto* in = reinterpret_cast<const uint32_t*>(x->data + static_cast<size_t>(y) * x->bytes_per_line);
      for (int i = 0; i < a.width; ++i) line[i] = in[i] | 0xFF000000u;
    } else {
      for (int i = 0; i < a.width; ++i) line[i] = static_cast<QRgb>(XGetPixel(x, i, y)) | 0xFF000000u;
    }
  }
  XDestroyImage(x);
  return out;
}

}  // namespace programx11
