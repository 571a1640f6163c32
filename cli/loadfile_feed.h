// What every command-line update's bindings share: the loadfile's lines,
// read once before the update, and the progress line of its programming.
#pragma once

#include <chrono>
#include <string>

#include "cli/progress.h"
#include "loadfile/loadfile_text.h"
#include "update/bindings.h"

namespace mrx::cli {

class LoadfileFeed : public UpdateBindings {
 public:
  explicit LoadfileFeed(const LoadfileText& lines) : lines_(lines) {}

  int RichEdit2Count() override { return static_cast<int>(lines_.size()); }
  std::string RichEdit2String(int index) override {
    if (index < 0 || static_cast<size_t>(index) >= lines_.size()) return {};
    return std::string(lines_.line(static_cast<size_t>(index)));
  }
  // The first and the last line are not sent.
  void ProgressBar1Max(int max) override {
    records_ = max > 2 ? max - 2 : 0;
    start_ = std::chrono::steady_clock::now();
  }

 protected:
  // Whether programming has records to show progress for.
  bool programming() const { return records_ > 0; }
  // The progress line for sent records, its bar width characters wide.
  std::string progress(int sent, int width) const {
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    return progress_text(sent, records_, secs, width);
  }

 private:
  const LoadfileText& lines_;
  int records_ = 0;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace mrx::cli
