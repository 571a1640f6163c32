// Small widgets of the update window: the result indicator, the port
// selector's style, the window font.
#pragma once

#include <QColor>
#include <QProxyStyle>
#include <QWidget>

#include "forms/form1_view.h"

namespace mrx {

// The result indicator: a rounded square with a fill and a border colour.
class ResultShape : public QWidget {
  Q_OBJECT
 public:
  explicit ResultShape(QWidget* parent = nullptr);

  void setColors(const QColor& fill, const QColor& border);
  QColor fill() const { return fill_; }
  QColor border() const { return border_; }

  // Fill and border of an indicator state (forms/form1_view.h).
  void setColors(const IndicatorColours& colours) {
    setColors(QColor::fromRgb(colours.fill), QColor::fromRgb(colours.border));
  }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor fill_ = Qt::white;
  QColor border_ = Qt::black;
};

// The port selector's style: a narrower drop-down button, so that a device
// path such as /dev/ttyUSB0 fits the selector's 89 pixels.
class NarrowComboStyle : public QProxyStyle {
  Q_OBJECT
 public:
  using QProxyStyle::QProxyStyle;
  QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                       SubControl sub, const QWidget* widget) const override;
};

// The window's font: Tahoma 11 pixels, or the closest sans font there is.
QFont window_font();

}  // namespace mrx
