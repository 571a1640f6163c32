// An up-down spinner: two arrow buttons over a signed position with a range.
// Unlike QSpinBox it does not clamp before its handler: a user step proposes
// the position plus or minus 1, which may lie outside the range, and the
// handler decides what it means. Setting the position it already has runs
// nothing; the position starts at -1, below every range, so the first
// position set always counts as a change.
#pragma once

#include <QWidget>
#include <functional>

class QToolButton;

namespace mrx {

class UpDown : public QWidget {
  Q_OBJECT
 public:
  // Runs before the position changes, with the proposed position.
  using Handler = std::function<void(int proposed)>;

  explicit UpDown(QWidget* parent = nullptr);

  void setHandler(Handler handler) { handler_ = std::move(handler); }

  int minimum() const { return min_; }
  int maximum() const { return max_; }
  int position() const { return pos_; }
  void setMinimum(int min) { min_ = min; }
  // Does not move the position.
  void setMaximum(int max) { max_ = max; }

  // A different position runs the handler with it, then is taken (within
  // the range: the control never rests outside it once set). The same
  // position runs nothing.
  void setPosition(int position);
  // What a click on an arrow does: the handler with position + delta (not
  // clamped), then the position is taken within the range.
  void step(int delta);

  QToolButton* upButton() const { return up_; }
  QToolButton* downButton() const { return down_; }

  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void propose(int proposed);
  int bounded(int position) const;

  Handler handler_;
  QToolButton* up_ = nullptr;
  QToolButton* down_ = nullptr;
  int min_ = 0;
  int max_ = 100;
  int pos_ = -1;
};

}  // namespace mrx
