// Showing bytes from outside as text: names with control characters in log
// lines, and the instrument's replies, which are 8-bit text of their own.
#pragma once

#include <string>
#include <string_view>

namespace mrx {

// A file name for a log line: control characters (below 0x20, and 0x7F) are
// shown escaped as \n, \r, \t or \xNN, so that a name cannot start a line
// of its own or hide the rest of one. Other bytes stay as they are.
std::string escaped_name(std::string_view name);

// True when bytes are well-formed UTF-8.
bool is_utf8(std::string_view bytes);

// Text for a UTF-8 display: valid UTF-8 stays as it is; anything else (a
// reply with bytes above 0x7F) is read as Latin-1, byte for byte, so that
// every byte shows as its own character and none is lost or replaced.
std::string display_utf8(std::string_view bytes);

}  // namespace mrx
