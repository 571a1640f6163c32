#include "cli/progress.h"

#include <cstdio>

namespace mrx::cli {

std::string progress_text(int sent, int records, double secs, int width) {
  const double rate = secs > 0 ? sent / secs : 0;
  const int filled =
      records > 0 ? static_cast<int>(static_cast<long long>(sent) * width / records) : 0;
  std::string bar(static_cast<size_t>(filled > width ? width : filled), '#');
  bar.resize(static_cast<size_t>(width), '.');
  char left[32] = "--:--";
  if (rate > 0) {
    const long rest = static_cast<long>((records - sent) / rate);
    std::snprintf(left, sizeof left, "%ld:%02ld", rest / 60, rest % 60);
  }
  char text[160];
  std::snprintf(text, sizeof text, "[%s] %d of %d records  %.0f rec/s  %s left", bar.c_str(), sent,
                records, rate, left);
  return text;
}

}  // namespace mrx::cli
