// The update worker: runs one update on a thread of its own. Every binding
// runs on the window thread through SendMessage while the worker waits; the
// `str` and `val` slots carry what goes in and comes back.
#pragma once

#include <functional>
#include <string>

#include "serial/port_selector.h"
#include "update/bindings.h"

namespace mrx {
class Link;
}

namespace mrx::win {

class TForm1;

class morva : public UpdateBindings {
 public:
  // Starts a worker for the loadfile the window holds. The object deletes
  // itself when the update has ended; the window keeps no reference to it.
  static void start(TForm1& form);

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
  explicit morva(TForm1& form);
  void Execute();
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

  TForm1& form_;
  Link& link_;
  std::string loadfile_;
  Ports ports_{*this};
};

}  // namespace mrx::win
