// An up-down spinner: two arrow buttons beside a value field. It shows the
// minimum, maximum and position it is given and hands each user step to its
// handler as position + 1 or - 1, unclamped: the step may lie outside the
// range, and the handler (the window's logic) decides what it means and
// shows the position it takes. The position starts at -1, below every range.
#pragma once

#include <QWidget>
#include <functional>

class QToolButton;

namespace mrx {

class UpDown : public QWidget {
  Q_OBJECT
 public:
  using Handler = std::function<void(int proposed)>;

  explicit UpDown(QWidget* parent = nullptr);

  void setHandler(Handler handler) { handler_ = std::move(handler); }

  // Shows a state; runs nothing.
  void showState(int minimum, int maximum, int position);
  int minimum() const { return min_; }
  int maximum() const { return max_; }
  int position() const { return pos_; }

  // A click on an arrow or an arrow key: the handler with position + delta.
  void step(int delta);

  QToolButton* upButton() const { return up_; }
  QToolButton* downButton() const { return down_; }

  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  Handler handler_;
  QToolButton* up_ = nullptr;
  QToolButton* down_ = nullptr;
  int min_ = 0;
  int max_ = 0;
  int pos_ = -1;
};

}  // namespace mrx
