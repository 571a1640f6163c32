// One firmware update, from the loadfile check to the booted application.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "serial/link.h"
#include "serial/port_selector.h"
#include "update/bindings.h"
#include "update/stop_request.h"

namespace mrx {

// Runs the whole sequence; waits go through link.clock(). `loadfile` is the
// loadfile's path, for the log. Returns true after "done: update successful".
//
// `stop`, when given, is polled between the steps: before the erase a request
// ends the update at once; once the flash has been touched the first request
// is only noted in the log (stopping then leaves the instrument in its
// bootloader) and the second ends it. A stopped update ends as a failed one,
// its log saying where the instrument was left.
bool run_update(UpdateBindings& ui, Link& link, PortSelector& ports,
                const std::string& loadfile, const StopRequest* stop = nullptr);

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
