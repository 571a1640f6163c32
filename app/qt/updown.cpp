#include "app/qt/updown.h"

#include <QKeyEvent>
#include <QResizeEvent>
#include <QToolButton>

namespace mrx {

UpDown::UpDown(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
  auto make = [this](Qt::ArrowType arrow, int delta) {
    auto* b = new QToolButton(this);
    b->setArrowType(arrow);
    b->setAutoRepeat(true);
    b->setFocusPolicy(Qt::NoFocus);
    connect(b, &QToolButton::clicked, this, [this, delta] { step(delta); });
    return b;
  };
  up_ = make(Qt::UpArrow, +1);
  down_ = make(Qt::DownArrow, -1);
}

QSize UpDown::sizeHint() const { return QSize(17, 21); }

void UpDown::showState(int minimum, int maximum, int position) {
  min_ = minimum;
  max_ = maximum;
  pos_ = position;
}

void UpDown::step(int delta) {
  if (handler_) handler_(pos_ + delta);
}

void UpDown::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int h = height() / 2;
  up_->setGeometry(0, 0, width(), h);
  down_->setGeometry(0, h, width(), height() - h);
}

void UpDown::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Up:
      step(+1);
      return;
    case Qt::Key_Down:
      step(-1);
      return;
    default:
      QWidget::keyPressEvent(event);
  }
}

}  // namespace mrx
