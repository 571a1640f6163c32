// The registry view on Windows: HKEY_LOCAL_MACHINE, opened with KEY_READ
// only, names and texts in the ANSI code page.
#include <windows.h>

#include <memory>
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

  std::optional<std::string> read_text(const std::string& path, const std::string& name) override {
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
