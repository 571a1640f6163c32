// The worker side of one update (a view's morva): the bindings and the port
// list of open_port, each call carried over to the window thread by the
// view's synchronous call and run there against the presenter's side of the
// job, with the worker's `str` and `val` slots for what goes in and comes
// back. A view derives from it, runs Execute on a thread of its own and
// supplies sync.
#pragma once

#include <functional>
#include <string>

#include "forms/form1_view.h"
#include "serial/port_selector.h"
#include "update/bindings.h"

namespace mrx {

class SyncedWorker : public UpdateBindings {
 public:
  explicit SyncedWorker(const UpdateJob& job) : job_(job) {}

  std::string str;
  int val = 0;

  // The update (morva's Execute), on the worker thread. True on success.
  bool Execute() { return job_.run(*this, ports_); }

  // UpdateBindings, called on the worker thread.
  void ShapeHide() override;
  void RichEdit1Add(const std::string& line) override;
  int RichEdit2Count() override;
  std::string RichEdit2String(int index) override;
  void ProgressBar1Max(int max) override;
  void ProgressBar1Pos(int pos) override;
  void ButtonEnable() override;
  void ScanPorts() override;
  void SaveToFile() override;
  void ShapeSuccess() override;
  void ShapeFail() override;

 protected:
  // Runs body on the window thread and returns once it has run there.
  virtual void sync(const std::function<void()>& body) = 0;

 private:
  class Ports : public PortSelector {
   public:
    explicit Ports(SyncedWorker& owner) : owner_(owner) {}
    std::string text() override;
    int selected_index() override;
    int count() override;
    void select(int index) override;
    std::string selport() override;
    void set_selport(const std::string& port) override;
    std::string entry(int index) override;
    PortIdentity identity(int index) override;
    void set_text(const std::string& text) override;

   private:
    SyncedWorker& owner_;
  };

  UpdateJob job_;
  Ports ports_{*this};
};

}  // namespace mrx
