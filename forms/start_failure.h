// The text shown when a program cannot start or stops on an error that no
// handler caught: which step failed, why, and what the user can do about it.
// The window programs show it in their error box, mrxcli on stderr.
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace mrx {

// program: "mrxtool"; step: what was being done, such as "creating the
// update window"; error: the exception caught (std::current_exception()).
std::string start_failure_text(std::string_view program, std::string_view step,
                               std::exception_ptr error);

}  // namespace mrx
