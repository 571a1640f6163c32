// The update worker: runs one update (forms/form1_view.h, UpdateJob) on a
// thread of its own. Every binding and port list operation runs on the
// window thread, against the presenter's side of the job, through
// SendMessage while the worker waits; the `str` and `val` slots carry what
// goes in and comes back.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "forms/form1_view.h"
#include "serial/port_selector.h"
#include "update/bindings.h"

namespace mrx::win {

class morva : public UpdateBindings {
 public:
  // Starts a worker for the job; window receives the synchronised calls and,
  // when the thread ends, kWorkerDoneMessage. The object deletes itself at
  // the end; the window keeps no reference to it.
  static void start(HWND window, const UpdateJob& job);

  std::string str;
  int val = 0;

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

 private:
  morva(HWND window, const UpdateJob& job) : window_(window), job_(job) {}
  void Execute() { job_.run(*this, ports_); }
  // Runs body on the window thread and waits for it to finish.
  void sync(const std::function<void()>& body);

  class Ports : public PortSelector {
   public:
    explicit Ports(morva& owner) : owner_(owner) {}
    std::string text() override;
    int selected_index() override;
    int count() override;
    void select(int index) override;
    std::string selport() override;
    void set_selport(const std::string& port) override;

   private:
    morva& owner_;
  };

  HWND window_;
  UpdateJob job_;
  Ports ports_{*this};
};

}  // namespace mrx::win
