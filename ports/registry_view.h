// RegistryView: a read-only view of HKEY_LOCAL_MACHINE.
//
// Paths are relative to the root and used exactly as the callers write them,
// trailing backslash included ("HARDWARE\\DEVICEMAP\\SERIALCOMM\\"); an
// implementation treats a trailing backslash as naming the same key.
// Listing a key that cannot be opened yields no names. read_text reads any
// value as text without checking its type; read_dword throws RegistryError
// for a value that exists but is not a 32-bit integer.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace mrx {

class RegistryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class RegistryView {
 public:
  virtual ~RegistryView() = default;
  virtual bool key_exists(const std::string& path) = 0;
  virtual std::vector<std::string> subkeys(const std::string& path) = 0;
  virtual std::vector<std::string> value_names(const std::string& path) = 0;
  virtual std::optional<std::string> read_text(const std::string& path,
                                               const std::string& name) = 0;
  virtual std::optional<uint32_t> read_dword(const std::string& path,
                                             const std::string& name) = 0;
};

}  // namespace mrx
