// Small widgets of the update window: the result indicator and the hidden
// store of the loadfile lines.
#pragma once

#include <QColor>
#include <QProxyStyle>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace mrx {

// The result indicator: a rounded square with a fill and a border colour.
class ResultShape : public QWidget {
  Q_OBJECT
 public:
  explicit ResultShape(QWidget* parent = nullptr);

  void setColors(const QColor& fill, const QColor& border);
  QColor fill() const { return fill_; }
  QColor border() const { return border_; }

  static QColor successFill() { return QColor(0, 255, 0); }
  static QColor successBorder() { return QColor(0, 128, 0); }
  static QColor failFill() { return QColor(255, 0, 0); }
  static QColor failBorder() { return QColor(128, 0, 0); }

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

// Text lines kept by a widget that is never shown (RichEdit2).
class LineStore : public QWidget {
  Q_OBJECT
 public:
  explicit LineStore(QWidget* parent = nullptr);

  void clear() { lines_.clear(); }
  void setLines(QStringList lines) { lines_ = std::move(lines); }
  const QStringList& lines() const { return lines_; }
  int count() const { return static_cast<int>(lines_.size()); }
  // An index outside the lines gives the empty text.
  QString line(int index) const;

 private:
  QStringList lines_{QString()};
};

// Reads a text file as lines: CR LF, LF and a lone CR each end a line, a
// last line without a line end counts, converted from the system code page.
// False and the reason when the file cannot be read.
bool read_text_lines(const QString& path, QStringList& lines, QString& error);

}  // namespace mrx
