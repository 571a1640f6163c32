// Splitting a file's text into lines, as the loadfile reader and the
// window read them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mrx {

// Splits a file's text into lines at LF, CR LF and CR; a final line break adds
// no empty line.
std::vector<std::string> split_lines(std::string_view text);
// The number of lines split_lines would give, without making them.
size_t count_lines(std::string_view text);
// The first LF or CR in [p, end), or end; sixteen bytes at a time with SSE2,
// else eight.
const char* find_line_break(const char* p, const char* end);

}  // namespace mrx
