// The registry fixture writer (the reader is MemoryRegistry::parse).
#include <string>
#include <vector>

#include "ports/registry_memory.h"

namespace mrx {

namespace {

std::string quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

void write_key(RegistryView& reg, const std::string& path, int depth, std::string& out) {
  if (depth > 16 || !reg.key_exists(path)) return;
  out += "[" + path + "]\n";
  for (const auto& name : reg.value_names(path)) {
    std::string data;
    try {
      auto v = reg.read_dword(path, name);
      data = v ? "dword:" + std::to_string(*v) : std::string();
    } catch (const RegistryError&) {
      data = quote(reg.read_text(path, name).value_or(""));
    }
    if (!data.empty()) out += (name.empty() ? std::string("@") : quote(name)) + "=" + data + "\n";
  }
  std::string base = path;
  if (!base.empty() && base.back() != '\\') base += '\\';
  for (const auto& sub : reg.subkeys(path)) write_key(reg, base + sub + "\\", depth + 1, out);
}

}  // namespace

std::string write_registry_fixture(RegistryView& reg, const std::vector<std::string>& roots) {
  std::string out;
  for (const std::string& root : roots) write_key(reg, root, 0, out);
  return out;
}

}  // namespace mrx
