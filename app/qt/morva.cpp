#include "app/qt/morva.h"

#include <QMetaMethod>
#include <QMetaObject>
#include <QString>

#include "app/qt/form1.h"
#include "app/qt/widgets.h"
#include "serial/link.h"
#include "update/sequence.h"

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

morva::morva(bool create_suspended, TForm1* form)
    : QThread(nullptr), form_(form), link_(form->link()), loadfile_(form->loadfile) {
  connect(this, &QThread::finished, this, &QObject::deleteLater);
  if (!create_suspended) start();
}

morva::~morva() = default;

template <typename F>
void morva::sync(F body) {
  if (QThread::currentThread() == form_->thread()) {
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

void morva::run() { run_update(*this, link_, ports_, loadfile_); }

void morva::ShapeHide() {
  sync([this] { form_->ShapeHide(); });
}

void morva::RichEdit1Add(const std::string& line) {
  str = line;
  sync([this] { form_->log_add(QString::fromLocal8Bit(str)); });
}

int morva::RichEdit2Count() {
  sync([this] { val = form_->RichEdit2->count(); });
  return val;
}

std::string morva::RichEdit2String(int index) {
  val = index;
  sync([this] { str = form_->RichEdit2->line(val).toLocal8Bit().toStdString(); });
  return str;
}

void morva::ProgressBar1Max(int max) {
  val = max;
  sync([this] { form_->progress_max(val); });
}

void morva::ProgressBar1Pos(int pos) {
  val = pos;
  sync([this] { form_->progress_pos(val); });
}

void morva::ButtonEnable() {
  sync([this] { form_->ButtonEnable(); });
}

void morva::ScanPorts() {
  sync([this] { form_->Button2Click(); });
}

void morva::SaveToFile() {
  sync([this] { form_->SaveToFile(); });
}

void morva::ShapeSuccess() {
  sync([this] { form_->ShapeSuccess(); });
}

void morva::ShapeFail() {
  sync([this] { form_->ShapeFail(); });
}

std::string morva::Ports::text() {
  std::string r;
  owner_.sync([&] { r = owner_.form_->port_text(); });
  return r;
}

int morva::Ports::selected_index() {
  int r = -1;
  owner_.sync([&] { r = owner_.form_->port_selected_index(); });
  return r;
}

int morva::Ports::count() {
  int r = 0;
  owner_.sync([&] { r = owner_.form_->port_count(); });
  return r;
}

void morva::Ports::select(int index) {
  owner_.sync([&] { owner_.form_->port_select(index); });
}

std::string morva::Ports::selport() {
  std::string r;
  owner_.sync([&] { r = owner_.form_->selport; });
  return r;
}

void morva::Ports::set_selport(const std::string& port) {
  owner_.sync([&] { owner_.form_->selport = port; });
}

}  // namespace mrx
