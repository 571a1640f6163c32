// The registry view on Windows: HKEY_LOCAL_MACHINE, opened with KEY_READ
// only, names and texts in the ANSI code page.
//
// A device instance key (SYSTEM\CurrentControlSet\Enum\<bus>\<device>\<instance>)
// also shows "LocationPaths" and "LocationInformation" where the registry
// holds none: the device's location path and location information as the
// configuration manager knows them, for devices present now.
#include <windows.h>
// windows.h first: cfgmgr32.h needs its types.
#include <cfgmgr32.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ports/platform_registry.h"

namespace mrx {
namespace {

constexpr DWORD kMaxValueBytes = 1u << 20;  // larger values are read cut short

// The key path without its trailing backslash, as the registry functions take it.
std::string key_name(const std::string& path) {
  if (!path.empty() && path.back() == '\\') return path.substr(0, path.size() - 1);
  return path;
}

class OpenKey {
 public:
  explicit OpenKey(const std::string& path) {
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key_name(path).c_str(), 0, KEY_READ, &h_) !=
        ERROR_SUCCESS)
      h_ = nullptr;
  }
  ~OpenKey() {
    if (h_) RegCloseKey(h_);
  }
  OpenKey(const OpenKey&) = delete;
  OpenKey& operator=(const OpenKey&) = delete;
  HKEY get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }

 private:
  HKEY h_ = nullptr;
};

constexpr const char* kEnumKey = "SYSTEM\\CurrentControlSet\\Enum\\";

bool same_ascii(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return (x >= 'A' && x <= 'Z' ? x - 'A' + 'a' : x) == (y >= 'A' && y <= 'Z' ? y - 'A' + 'a' : y);
         });
}

// "<bus>\<device>\<instance>" for a device instance key, else empty.
std::string instance_id(const std::string& path) {
  const std::string key = key_name(path);
  const size_t enum_len = std::char_traits<char>::length(kEnumKey);
  if (key.size() <= enum_len || !same_ascii(key.substr(0, enum_len), kEnumKey)) return {};
  const std::string id = key.substr(enum_len);
  if (std::count(id.begin(), id.end(), '\\') != 2 || id.find("\\\\") != std::string::npos ||
      id.front() == '\\')
    return {};
  return id;
}

// The device property for a value name, or 0 when it is none of them.
ULONG location_property(const std::string& name) {
  if (same_ascii(name, "LocationPaths")) return CM_DRP_LOCATION_PATHS;
  if (same_ascii(name, "LocationInformation")) return CM_DRP_LOCATION_INFORMATION;
  return 0;
}

// The property of a device present now; the first string of a list.
std::optional<std::string> device_location(const std::string& id, ULONG property) {
  std::string mutable_id = id;
  DEVINST devinst = 0;
  if (CM_Locate_DevNodeA(&devinst, mutable_id.data(), CM_LOCATE_DEVNODE_NORMAL) != CR_SUCCESS)
    return std::nullopt;
  char data[1024] = {};
  ULONG len = sizeof data - 2;
  ULONG type = 0;
  if (CM_Get_DevNode_Registry_PropertyA(devinst, property, &type, data, &len, 0) != CR_SUCCESS)
    return std::nullopt;
  const std::string text(data, strnlen(data, sizeof data - 2));
  if (text.empty()) return std::nullopt;
  return text;
}

std::string shown_path(const std::string& path) { return "HKEY_LOCAL_MACHINE\\" + key_name(path); }

RegistryError not_a_dword(const std::string& name, const std::string& path) {
  return RegistryError("Invalid data type for '" + name + "' in " + shown_path(path) +
                       ": not a 32-bit integer");
}

class Win32Registry : public RegistryView {
 public:
  bool key_exists(const std::string& path) override { return static_cast<bool>(OpenKey(path)); }

  std::vector<std::string> subkeys(const std::string& path) override {
    std::vector<std::string> out;
    OpenKey key(path);
    if (!key) return out;
    std::vector<char> name(256);
    for (DWORD i = 0;; ++i) {
      DWORD len = static_cast<DWORD>(name.size());
      LONG rc = RegEnumKeyExA(key.get(), i, name.data(), &len, nullptr, nullptr, nullptr, nullptr);
      if (rc == ERROR_MORE_DATA && name.size() < 32768) {
        name.resize(name.size() * 4);
        --i;
        continue;
      }
      if (rc != ERROR_SUCCESS) break;
      out.emplace_back(name.data(), len < name.size() ? len : name.size());
    }
    return out;
  }

  std::vector<std::string> value_names(const std::string& path) override {
    std::vector<std::string> out = stored_value_names(path);
    const std::string id = instance_id(path);
    if (id.empty()) return out;
    for (const char* name : {"LocationPaths", "LocationInformation"}) {
      const bool stored = std::any_of(out.begin(), out.end(),
                                      [&](const std::string& n) { return same_ascii(n, name); });
      if (!stored && device_location(id, location_property(name))) out.emplace_back(name);
    }
    return out;
  }

  std::optional<std::string> read_text(const std::string& path, const std::string& name) override {
    std::optional<std::string> stored = stored_text(path, name);
    if (stored || !location_property(name)) return stored;
    const std::string id = instance_id(path);
    if (id.empty()) return std::nullopt;
    return device_location(id, location_property(name));
  }

 private:
  std::vector<std::string> stored_value_names(const std::string& path) {
    std::vector<std::string> out;
    OpenKey key(path);
    if (!key) return out;
    std::vector<char> name(16384);  // the registry's limit for value names, plus NUL
    for (DWORD i = 0;; ++i) {
      DWORD len = static_cast<DWORD>(name.size());
      LONG rc = RegEnumValueA(key.get(), i, name.data(), &len, nullptr, nullptr, nullptr, nullptr);
      if (rc != ERROR_SUCCESS) break;
      out.emplace_back(name.data(), len < name.size() ? len : name.size());
    }
    return out;
  }

  std::optional<std::string> stored_text(const std::string& path, const std::string& name) {
    OpenKey key(path);
    if (!key) return std::nullopt;
    for (int attempt = 0; attempt < 4; ++attempt) {
      DWORD type = 0;
      DWORD size = 0;
      LONG rc = RegQueryValueExA(key.get(), name.c_str(), nullptr, &type, nullptr, &size);
      if (rc != ERROR_SUCCESS) return std::nullopt;
      if (size > kMaxValueBytes) size = kMaxValueBytes;
      std::vector<char> data(static_cast<size_t>(size) + 2, '\0');
      DWORD got = size;
      rc = RegQueryValueExA(key.get(), name.c_str(), nullptr, &type,
                            reinterpret_cast<BYTE*>(data.data()), &got);
      if (rc == ERROR_MORE_DATA && size == kMaxValueBytes) got = size;  // cut short
      else if (rc == ERROR_MORE_DATA) continue;  // grew meanwhile
      else if (rc != ERROR_SUCCESS) return std::nullopt;
      if (got > size) got = size;
      // Whatever the type: the bytes up to the first NUL.
      std::string text(data.data(), got);
      return text.substr(0, text.find('\0'));
    }
    return std::nullopt;
  }


 public:
  std::optional<uint32_t> read_dword(const std::string& path, const std::string& name) override {
    OpenKey key(path);
    if (!key) return std::nullopt;
    DWORD type = 0;
    DWORD size = 0;
    LONG rc = RegQueryValueExA(key.get(), name.c_str(), nullptr, &type, nullptr, &size);
    if (rc == ERROR_FILE_NOT_FOUND) return std::nullopt;
    if (rc != ERROR_SUCCESS) {
      throw RegistryError("Cannot read '" + name + "' in " + shown_path(path) + " (error " +
                          std::to_string(rc) + ")");
    }
    if (type != REG_DWORD || size != sizeof(DWORD)) throw not_a_dword(name, path);
    DWORD value = 0;
    DWORD got = sizeof value;
    rc = RegQueryValueExA(key.get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value),
                          &got);
    if (rc != ERROR_SUCCESS || type != REG_DWORD || got != sizeof value)
      throw not_a_dword(name, path);
    return static_cast<uint32_t>(value);
  }
};

}  // namespace

std::unique_ptr<RegistryView> make_platform_registry() { return std::make_unique<Win32Registry>(); }

}  // namespace mrx
