// The presenters' environment in a program: the platform's registry view and
// serial backend, real time. Header only, so that only the programs that
// make one link the platform registry view (mrx_ports_platform).
#pragma once

#include <memory>

#include "forms/form_env.h"
#include "ports/platform_registry.h"

namespace mrx {

class PlatformFormEnv : public FormEnv {
 public:
  std::unique_ptr<RegistryView> open_registry() override { return make_platform_registry(); }
  SerialBackend& serial() override { return platform_serial_backend(); }
  Clock& clock() override { return real_clock(); }
  UtcTime utc() override { return utc_now(); }
};

}  // namespace mrx
