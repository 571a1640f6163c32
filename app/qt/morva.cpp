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
    : QThread(nullptr), SyncedWorker(job), window_(window) {
  connect(this, &QThread::finished, this, &QObject::deleteLater);
  if (!create_suspended) start();
}

morva::~morva() = default;

void morva::sync(const std::function<void()>& body) {
  if (QThread::currentThread() == window_->thread()) {
    body();
    return;
  }
  pending_ = &body;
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
  (*pending_)();
  MRX_HANDOVER_RELEASE(this);
}

void morva::run() { Execute(); }

}  // namespace mrx
