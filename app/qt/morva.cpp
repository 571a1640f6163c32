#include "app/qt/morva.h"

#include <QMetaMethod>
#include <QMetaObject>


// The blocking queued call hands over through Qt's own semaphore, which the
// thread sanitizer does not see; tell it about the hand-over so that the
// slots read on the other side are not reported as races.
#if defined(__SANITIZE_THREAD__)
#define MRX_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define MRX_TSAN 1
#endif
#endif
#ifdef MRX_TSAN
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#define MRX_HANDOVER_RELEASE(p) __tsan_release(p)
#define MRX_HANDOVER_ACQUIRE(p) __tsan_acquire(p)
#else
#define MRX_HANDOVER_RELEASE(p) ((void)(p))
#define MRX_HANDOVER_ACQUIRE(p) ((void)(p))
#endif

namespace mrx {

morva::morva(bool create_suspended, QObject* window, const UpdateJob& job)
    : QThread(nullptr), window_(window), job_(job) {
  connect(this, &QThread::finished, this, &QObject::deleteLater);
  if (!create_suspended) start();
}

morva::~morva() = default;

template <typename F>
void morva::sync(F body) {
  if (QThread::currentThread() == window_->thread()) {
    body();
    return;
  }
  pending_ = [](void* b) { (*static_cast<F*>(b))(); };
  pending_body_ = &body;
  // Invoked by name, so the call that Qt queues holds nothing written by this
  // thread after the hand-over (a functor would be built after it).
  static const QMetaMethod run_pending_method =
      staticMetaObject.method(staticMetaObject.indexOfMethod("run_pending()"));
  MRX_HANDOVER_RELEASE(this);
  run_pending_method.invoke(this, Qt::BlockingQueuedConnection);
  MRX_HANDOVER_ACQUIRE(this);
}

void morva::run_pending() {
  MRX_HANDOVER_ACQUIRE(this);
  pending_(pending_body_);
  MRX_HANDOVER_RELEASE(this);
}

void morva::run() { job_.run(*this, ports_); }

void morva::ShapeHide() {
  sync([this] { job_.window_bindings.ShapeHide(); });
}

void morva::RichEdit1Add(const std::string& line) {
  str = line;
  sync([this] { job_.window_bindings.RichEdit1Add(str); });
}

int morva::RichEdit2Count() {
  sync([this] { val = job_.window_bindings.RichEdit2Count(); });
  return val;
}

std::string morva::RichEdit2String(int index) {
  val = index;
  sync([this] { str = job_.window_bindings.RichEdit2String(val); });
  return str;
}

void morva::ProgressBar1Max(int max) {
  val = max;
  sync([this] { job_.window_bindings.ProgressBar1Max(val); });
}

void morva::ProgressBar1Pos(int pos) {
  val = pos;
  sync([this] { job_.window_bindings.ProgressBar1Pos(val); });
}

void morva::ButtonEnable() {
  sync([this] { job_.window_bindings.ButtonEnable(); });
}

void morva::ScanPorts() {
  sync([this] { job_.window_bindings.ScanPorts(); });
}

void morva::SaveToFile() {
  sync([this] { job_.window_bindings.SaveToFile(); });
}

void morva::ShapeSuccess() {
  sync([this] { job_.window_bindings.ShapeSuccess(); });
}

void morva::ShapeFail() {
  sync([this] { job_.window_bindings.ShapeFail(); });
}

std::string morva::Ports::text() {
  std::string r;
  owner_.sync([&] { r = owner_.job_.window_ports.text(); });
  return r;
}

int morva::Ports::selected_index() {
  int r = -1;
  owner_.sync([&] { r = owner_.job_.window_ports.selected_index(); });
  return r;
}

int morva::Ports::count() {
  int r = 0;
  owner_.sync([&] { r = owner_.job_.window_ports.count(); });
  return r;
}

void morva::Ports::select(int index) {
  owner_.sync([&] { owner_.job_.window_ports.select(index); });
}

std::string morva::Ports::selport() {
  std::string r;
  owner_.sync([&] { r = owner_.job_.window_ports.selport(); });
  return r;
}

void morva::Ports::set_selport(const std::string& port) {
  owner_.sync([&] { owner_.job_.window_ports.set_selport(port); });
}

}  // namespace mrx
