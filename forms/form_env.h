// What a window presenter takes from outside besides its view: the registry,
// the serial backend and clock for the port, and the UTC time of a report.
// Programs use the platform's (forms/platform_env.h); tests plug in a
// registry fixture and the in-process instrument in virtual time.
#pragma once

#include <memory>

#include "ports/registry_view.h"
#include "serial/clock.h"
#include "serial/serial_device.h"
#include "update/report.h"

namespace mrx {

class FormEnv {
 public:
  virtual ~FormEnv() = default;
  // A fresh view for each scan or lookup (the platform view is a snapshot).
  virtual std::unique_ptr<RegistryView> open_registry() = 0;
  virtual SerialBackend& serial() = 0;
  virtual Clock& clock() = 0;
  virtual UtcTime utc() = 0;
};

}  // namespace mrx
