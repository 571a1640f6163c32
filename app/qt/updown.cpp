#include "app/qt/updown.h"

#include <QKeyEvent>
#include <QResizeEvent>
#include <QToolButton>
#include <algorithm>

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

int UpDown::bounded(int position) const {
  if (position < min_) return min_;
  return std::min(position, std::max(min_, max_));
}

void UpDown::propose(int proposed) {
  if (handler_) handler_(proposed);
}

void UpDown::setPosition(int position) {
  if (position == pos_) return;
  propose(position);
  pos_ = bounded(position);
}

void UpDown::step(int delta) {
  const int proposed = pos_ + delta;
  propose(proposed);
  pos_ = bounded(proposed);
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
