// UpdateBindings: what the update sequence needs of the update window.
//
// In the window each binding runs on the window thread while the worker
// waits for it (forms/synced_worker.h); mrxcli drives a terminal; tests
// record the calls.
#pragma once

#include <string>

namespace mrx {

class UpdateBindings {
 public:
  virtual ~UpdateBindings() = default;
  virtual void ShapeHide() = 0;
  virtual void RichEdit1Add(const std::string& line) = 0;  // one log line
  virtual int RichEdit2Count() = 0;                        // loadfile lines
  virtual std::string RichEdit2String(int index) = 0;      // line index, from 0
  virtual void ProgressBar1Max(int max) = 0;
  virtual void ProgressBar1Pos(int pos) = 0;
  virtual void ButtonEnable() = 0;
  virtual void ScanPorts() = 0;   // rescan; the first entry becomes selport
  virtual void SaveToFile() = 0;  // the update report
  virtual void ShapeSuccess() = 0;
  virtual void ShapeFail() = 0;
};

}  // namespace mrx
