// Reading a loadfile's text. The file is opened read-only.
#pragma once

#include <string>

namespace mrx {

// Reads the whole file at path into text. On failure returns false and puts
// a short reason (for instance "No such file or directory") into error.
bool read_text_file(const std::string& path, std::string& text, std::string& error);

}  // namespace mrx
