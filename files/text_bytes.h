// Showing bytes from outside as text: names with control characters in log
// lines, and the instrument's replies, which are 8-bit text of their own.
#pragma once

#include <string>
#include <string_view>

namespace mrx {

// Bytes from outside (an instrument's reply, a file name) for a log line, the
// terminal or a report: control characters (below 0x20, and 0x7F) are shown
// escaped as \n, \r, \t or \xNN, so that they cannot start a line of their
// own, hide the rest of one, or reach a terminal as an escape sequence. Other
// bytes stay as they are. Escaped text holds no control character, so
// escaping it again changes nothing.
std::string escaped_text(std::string_view bytes);

// The same, for a file name.
inline std::string escaped_name(std::string_view name) { return escaped_text(name); }

// True when bytes are well-formed UTF-8.
bool is_utf8(std::string_view bytes);

// Text for a UTF-8 display: valid UTF-8 stays as it is; anything else (a
// reply with bytes above 0x7F) is read as Latin-1, byte for byte, so that
// every byte shows as its own character and none is lost or replaced.
std::string display_utf8(std::string_view bytes);

}  // namespace mrx
