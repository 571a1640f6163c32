// One firmware update, from the loadfile check to the booted application.
#pragma once

#include <string>

#include "serial/link.h"
#include "serial/port_selector.h"
#include "update/bindings.h"

namespace mrx {

// Runs the whole sequence; waits go through link.clock(). `loadfile` is the
// loadfile's path, for the log. Returns true after "done: update successful".
bool run_update(UpdateBindings& ui, Link& link, PortSelector& ports,
                const std::string& loadfile);

}  // namespace mrx
