#include "app/qt/widgets.h"

#include <QFont>
#include <QStyleOptionComplex>
#include <QPainter>
#include <QPen>
#include <algorithm>

namespace mrx {

ResultShape::ResultShape(QWidget* parent) : QWidget(parent) {}

void ResultShape::setColors(const QColor& fill, const QColor& border) {
  fill_ = fill;
  border_ = border;
  update();
}

void ResultShape::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // A square centred in the widget, corners rounded by a quarter of its side.
  const int side = std::min(width(), height()) - 1;
  if (side <= 0) return;
  const QRectF r((width() - side) / 2.0 + 0.5, (height() - side) / 2.0 + 0.5, side - 1.0,
                 side - 1.0);
  QPen pen(border_);
  pen.setWidth(1);
  p.setPen(pen);
  p.setBrush(fill_);
  p.drawRoundedRect(r, side / 4.0, side / 4.0);
}

QRect NarrowComboStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                       SubControl sub, const QWidget* widget) const {
  QRect r = QProxyStyle::subControlRect(control, option, sub, widget);
  if (control != CC_ComboBox) return r;
  constexpr int kArrow = 15;
  if (sub == SC_ComboBoxArrow) r.setLeft(option->rect.right() - kArrow + 1);
  if (sub == SC_ComboBoxEditField) {
    r.setLeft(option->rect.left() + 2);
    r.setRight(option->rect.right() - kArrow);
  }
  return r;
}

QFont window_font() {
  QFont font(QStringLiteral("Tahoma"));
  // DejaVu Sans Condensed is about as wide as Tahoma; DejaVu Sans is wider.
  font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans Condensed"),
                    QStringLiteral("DejaVu Sans")});
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(11);
  return font;
}

}  // namespace mrx
