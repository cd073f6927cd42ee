// DialogUnits: dialog units to pixels for a font, as a dialog template's sizes are meant to be read.
//
// A horizontal unit is a quarter of the font's average character width, a
// vertical unit an eighth of its height, so a page grows with its font.
// Threading: a value; the GUI thread makes it (it reads font metrics).
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

namespace riviz::designer {

class DialogUnits {
 public:
  explicit DialogUnits(const QFont& font);

  int X(int units) const { return (units * base_x_ + 2) / 4; }
  int Y(int units) const { return (units * base_y_ + 4) / 8; }
  QSize Size(int width, int height) const { return {X(width), Y(height)}; }
  QRect Rect(int x, int y, int width, int height) const {
    return {X(x), Y(y), X(width), Y(height)};
  }

 private:
  int base_x_;
  int base_y_;
};

}  // namespace riviz::designer
