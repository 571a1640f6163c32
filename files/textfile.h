// Reading a loadfile's text. The file is opened read-only and must be a
// regular file (see regular_file.h).
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace mrx {

// Reads the whole file at path into text. On failure returns false and puts
// a short reason (for instance "No such file or directory") into error.
bool read_text_file(const std::string& path, std::string& text, std::string& error);

// Reads the file at path in chunks, handing each to sink in order. On failure
// returns false with a short reason in error (chunks may have been handed).
bool read_file_chunks(const std::string& path,
                      const std::function<void(std::string_view)>& sink, std::string& error);

}  // namespace mrx
