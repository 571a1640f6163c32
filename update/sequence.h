// One firmware update, from the loadfile check to the booted application.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "serial/link.h"
#include "serial/port_selector.h"
#include "update/bindings.h"

namespace mrx {

// Runs the whole sequence; waits go through link.clock(). `loadfile` is the
// loadfile's path, for the log. Returns true after "done: update successful".
bool run_update(UpdateBindings& ui, Link& link, PortSelector& ports,
                const std::string& loadfile);

// Programming gives up when this many records in a row are not
// acknowledged: about 0.8 s of a link that answers nothing. An instrument's
// occasional bad acknowledgement is one record, a burst of line noise a few.
inline constexpr int kUnackedRunLimit = 16;

// "warning: U of N records not acknowledged", logged (and so in the report)
// after programming when U > 0, and when programming stops.
std::string unacked_line(int unacked, int records);
// From an update's log: the records not acknowledged; nothing when the
// update did not get to programming.
std::optional<int> unacknowledged_records(const std::vector<std::string>& log);

}  // namespace mrx
