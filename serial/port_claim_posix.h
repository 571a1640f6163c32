// Port claims on POSIX: lock files keyed by the device, and who has a device
// open. Used by serial_posix.cpp and the doctor.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "serial/serial_device.h"

namespace mrx {

// The path a port name opens: a name without a slash is a node in /dev.
std::string posix_device_path(const std::string& name);

// A claim on the device that `name` opens: the name, and the device itself
// (its USB port where it has one, else its resolved path and, while it is
// there, its number); and on `location` when given. Null, with why,
// when another live process (or another claim of this one) holds one of
// these. A lock file that cannot be made or used never refuses the port: the
// claim goes on in the next folder ($XDG_RUNTIME_DIR, then the user's cache
// folder), else without a file (the device's own exclusive open keeps others
// out while it is open), and says so once on stderr.
std::unique_ptr<PortClaim> claim_posix_port(const std::string& name, const std::string& location,
                                            std::string& why);

// True while this process holds a claim on the device `rdev` (opened as
// `path`) that it took over from a process that is gone: whatever that
// process left on the device (an exclusive flag) is stale.
bool claimed_from_a_gone_holder(uint64_t rdev, const std::string& path);

// The lock folders a claim tries, in order.
std::vector<std::string> claim_lock_dirs();

// The other processes that have the character device `rdev` open, as
// "name (process pid)"; nullopt when /proc cannot be read.
std::optional<std::vector<std::string>> device_users(uint64_t rdev);

}  // namespace mrx
