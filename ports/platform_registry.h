// The registry view of the platform: the real registry on Windows (read
// only), on Linux the same keys built from udev (see registry_udev.cpp).
//
// The Linux view is a snapshot of the devices present when it was made:
// make a fresh one for each scan. Throws RegistryError when the device list
// cannot be read at all.
#pragma once

#include <memory>

#include "ports/registry_view.h"

namespace mrx {

std::unique_ptr<RegistryView> make_platform_registry();

}  // namespace mrx
