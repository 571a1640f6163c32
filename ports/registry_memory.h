// A registry view held in memory: the fixtures of the tests and mrxcli
// --registry, and the tree the udev view builds.
//
// Keys and value names are looked up without regard to ASCII letter case,
// as in the Windows registry; listings give the names as they were written,
// in the order they were first added. Adding a key adds its parents.
//
// Fixture text, one item per line:
//   [SYSTEM\CurrentControlSet\Enum\FTDIBUS\VID_0403+PID_6015+FT1\0000\Device Parameters\]
//   "PortName"="COM7"          text value (\\ and \" escapes)
//   "LatencyTimer"=dword:16    32-bit integer, decimal, or hex as dword:0x10
//   "Other"=hex:31,36          binary data (not an integer, reads as text)
// Blank lines and lines starting with ';' or '#' are skipped; a leading
// "HKEY_LOCAL_MACHINE\" in a key line is dropped. A value line belongs to
// the key line above it. Malformed lines throw FixtureError naming the line.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ports/registry_view.h"

namespace mrx {

class FixtureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class MemoryRegistry : public RegistryView {
 public:
  MemoryRegistry();
  ~MemoryRegistry() override;
  MemoryRegistry(MemoryRegistry&&) noexcept;
  MemoryRegistry& operator=(MemoryRegistry&&) noexcept;

  // source names the text in error messages ("fixture.reg:3: ...").
  static MemoryRegistry parse(std::string_view text, const std::string& source = "registry");
  // Reads and parses a fixture file; FixtureError when it cannot be read.
  static MemoryRegistry load(const std::string& path);

  void add_key(const std::string& path);
  // Each setter adds the key when needed and replaces a value of that name.
  void set_text(const std::string& path, const std::string& name, const std::string& data);
  void set_dword(const std::string& path, const std::string& name, uint32_t data);
  void set_binary(const std::string& path, const std::string& name, const std::string& bytes);

  bool key_exists(const std::string& path) override;
  std::vector<std::string> subkeys(const std::string& path) override;
  std::vector<std::string> value_names(const std::string& path) override;
  std::optional<std::string> read_text(const std::string& path, const std::string& name) override;
  std::optional<uint32_t> read_dword(const std::string& path, const std::string& name) override;

 private:
  struct Key;
  Key* find(const std::string& path) const;
  Key& make(const std::string& path);
  std::unique_ptr<Key> root_;
};

// The fixture writer: the keys at roots and everything below them (16
// levels at most), in the fixture text above, so that a view seen on one
// machine can be replayed with MemoryRegistry::parse. A value that reads as
// a 32-bit integer is written as dword:N, any other as text. Keys that do
// not exist are left out. A RegistryError of the view reaches the caller
// only from reading text (read_dword's type error means "not an integer").
std::string write_registry_fixture(RegistryView& reg, const std::vector<std::string>& roots);

}  // namespace mrx
