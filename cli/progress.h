// The progress line of an update on a terminal.
#pragma once

#include <string>

namespace mrx::cli {

// "[####......] 120 of 400 records  95 rec/s  0:03 left": a bar of width
// characters for sent of records, the rate over secs and the time left.
std::string progress_text(int sent, int records, double secs, int width);

}  // namespace mrx::cli
