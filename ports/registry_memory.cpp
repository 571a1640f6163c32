#include "ports/registry_memory.h"

#include <cstdio>
#include <cstring>

#include "files/regular_file.h"

namespace mrx {

namespace {

enum class Type { kText, kDword, kBinary };

struct Value {
  std::string name;
  Type type;
  std::string data;  // text, or the raw bytes (a dword little-endian)
};

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Splits a key path; a trailing backslash names the same key. Empty parts
// (a leading or doubled backslash) make the path invalid.
bool split_path(const std::string& path, std::vector<std::string>& parts) {
  parts.clear();
  std::string p = path;
  if (!p.empty() && p.back() == '\\') p.pop_back();
  if (p.empty()) return true;  // the root
  size_t start = 0;
  while (true) {
    size_t end = p.find('\\', start);
    std::string part = p.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (part.empty()) return false;
    parts.push_back(part);
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

std::string dword_bytes(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xff);
  return s;
}

}  // namespace

struct MemoryRegistry::Key {
  std::string name;
  std::vector<std::unique_ptr<Key>> children;
  std::vector<Value> values;

  Key* child(const std::string& n) const {
    for (const auto& c : children) {
      if (same_name(c->name, n)) return c.get();
    }
    return nullptr;
  }
  Value* value(const std::string& n) {
    for (auto& v : values) {
      if (same_name(v.name, n)) return &v;
    }
    return nullptr;
  }
  void set(const std::string& n, Type t, std::string data) {
    if (Value* v = value(n)) {
      v->type = t;
      v->data = std::move(data);
    } else {
      values.push_back({n, t, std::move(data)});
    }
  }
};

MemoryRegistry::MemoryRegistry() : root_(std::make_unique<Key>()) {}
MemoryRegistry::~MemoryRegistry() = default;
MemoryRegistry::MemoryRegistry(MemoryRegistry&&) noexcept = default;
MemoryRegistry& MemoryRegistry::operator=(MemoryRegistry&&) noexcept = default;

MemoryRegistry::Key* MemoryRegistry::find(const std::string& path) const {
  std::vector<std::string> parts;
  if (!split_path(path, parts)) return nullptr;
  Key* k = root_.get();
  for (const auto& part : parts) {
    k = k->child(part);
    if (!k) return nullptr;
  }
  return k;
}

MemoryRegistry::Key& MemoryRegistry::make(const std::string& path) {
  std::vector<std::string> parts;
  if (!split_path(path, parts) || parts.empty()) {
    throw RegistryError("invalid registry key path \"" + path + "\"");
  }
  Key* k = root_.get();
  for (const auto& part : parts) {
    Key* next = k->child(part);
    if (!next) {
      k->children.push_back(std::make_unique<Key>());
      next = k->children.back().get();
      next->name = part;
    }
    k = next;
  }
  return *k;
}

void MemoryRegistry::add_key(const std::string& path) { make(path); }

void MemoryRegistry::set_text(const std::string& path, const std::string& name,
                              const std::string& data) {
  make(path).set(name, Type::kText, data);
}

void MemoryRegistry::set_dword(const std::string& path, const std::string& name, uint32_t data) {
  make(path).set(name, Type::kDword, dword_bytes(data));
}

void MemoryRegistry::set_binary(const std::string& path, const std::string& name,
                                const std::string& bytes) {
  make(path).set(name, Type::kBinary, bytes);
}

bool MemoryRegistry::key_exists(const std::string& path) { return find(path) != nullptr; }

std::vector<std::string> MemoryRegistry::subkeys(const std::string& path) {
  std::vector<std::string> out;
  if (Key* k = find(path)) {
    for (const auto& c : k->children) out.push_back(c->name);
  }
  return out;
}

std::vector<std::string> MemoryRegistry::value_names(const std::string& path) {
  std::vector<std::string> out;
  if (Key* k = find(path)) {
    for (const auto& v : k->values) out.push_back(v.name);
  }
  return out;
}

std::optional<std::string> MemoryRegistry::read_text(const std::string& path,
                                                     const std::string& name) {
  Key* k = find(path);
  Value* v = k ? k->value(name) : nullptr;
  if (!v) return std::nullopt;
  // The data as it stands, up to its first NUL, whatever its type.
  return v->data.substr(0, v->data.find('\0'));
}

std::optional<uint32_t> MemoryRegistry::read_dword(const std::string& path,
                                                   const std::string& name) {
  Key* k = find(path);
  Value* v = k ? k->value(name) : nullptr;
  if (!v) return std::nullopt;
  if (v->type != Type::kDword) {
    std::string key = path;
    if (!key.empty() && key.back() == '\\') key.pop_back();
    throw RegistryError("Invalid data type for '" + name + "' in HKEY_LOCAL_MACHINE\\" + key +
                        ": not a 32-bit integer");
  }
  uint32_t out = 0;
  for (int i = 3; i >= 0; --i) out = (out << 8) | static_cast<unsigned char>(v->data[static_cast<size_t>(i)]);
  return out;
}

// ---- fixture text ----

namespace {

class LineError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A quoted string at s[pos] ('"' ... '"', with \\ and \" escapes).
std::string quoted(const std::string& s, size_t& pos) {
  if (pos >= s.size() || s[pos] != '"') throw LineError("expected '\"'");
  ++pos;
  std::string out;
  while (true) {
    if (pos >= s.size()) throw LineError("unterminated quoted text");
    char c = s[pos++];
    if (c == '"') return out;
    if (c == '\\') {
      if (pos >= s.size() || (s[pos] != '\\' && s[pos] != '"')) {
        throw LineError("unknown escape in quoted text (use \\\\ or \\\")");
      }
      c = s[pos++];
    }
    out += c;
  }
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

uint32_t parse_dword(const std::string& t) {
  if (t.empty()) throw LineError("dword without a number");
  int base = 10;
  std::string digits = t;
  if (t.size() > 2 && t[0] == '0' && lower(t[1]) == 'x') {
    base = 16;
    digits = t.substr(2);
  } else if (t.size() == 8) {
    base = 16;  // regedit's eight-digit form
  }
  uint64_t v = 0;
  for (char c : digits) {
    int d = hex_digit(c);
    if (d < 0 || d >= base) throw LineError("bad dword number \"" + t + "\"");
    v = v * static_cast<unsigned>(base) + static_cast<unsigned>(d);
    if (v > 0xffffffffull) throw LineError("dword number out of range \"" + t + "\"");
  }
  return static_cast<uint32_t>(v);
}

std::string parse_hex_bytes(const std::string& t) {
  std::string out;
  size_t pos = 0;
  while (pos < t.size()) {
    if (pos + 2 > t.size() || hex_digit(t[pos]) < 0 || hex_digit(t[pos + 1]) < 0) {
      throw LineError("bad hex bytes \"" + t + "\" (write them as 31,36,00)");
    }
    out += static_cast<char>(hex_digit(t[pos]) * 16 + hex_digit(t[pos + 1]));
    pos += 2;
    if (pos < t.size()) {
      if (t[pos] != ',' || pos + 1 == t.size()) throw LineError("bad hex bytes \"" + t + "\"");
      ++pos;
    }
  }
  return out;
}

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

bool starts_with_nocase(const std::string& s, const std::string& prefix) {
  return s.size() >= prefix.size() && same_name(s.substr(0, prefix.size()), prefix);
}

}  // namespace

MemoryRegistry MemoryRegistry::parse(std::string_view text, const std::string& source) {
  MemoryRegistry reg;
  std::string current;  // the key of the latest key line
  bool have_key = false;
  size_t line_no = 0;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string raw(text.substr(start, end - start));
    start = end + 1;
    ++line_no;
    const std::string line = trim(raw);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line_no == 1 && (line == "Windows Registry Editor Version 5.00" || line == "REGEDIT4")) {
      continue;
    }
    try {
      if (line[0] == '[') {
        if (line.back() != ']') throw LineError("key line without closing ']'");
        std::string key = line.substr(1, line.size() - 2);
        if (!key.empty() && key[0] == '-') throw LineError("key removal is not supported");
        for (const char* root : {"HKEY_LOCAL_MACHINE\\", "HKLM\\"}) {
          if (starts_with_nocase(key, root)) key = key.substr(std::strlen(root));
        }
        std::vector<std::string> parts;
        if (!split_path(key, parts) || parts.empty()) throw LineError("bad key path");
        reg.make(key);
        current = key;
        have_key = true;
      } else if (line[0] == '"' || line[0] == '@') {
        if (!have_key) throw LineError("value line before any key line");
        size_t pos = 0;
        std::string name;
        if (line[0] == '@') {
          pos = 1;
        } else {
          name = quoted(line, pos);
        }
        if (pos >= line.size() || line[pos] != '=') throw LineError("expected '=' after the value name");
        ++pos;
        const std::string data = line.substr(pos);
        if (!data.empty() && data[0] == '"') {
          size_t p = 0;
          std::string value = quoted(data, p);
          if (p != data.size()) throw LineError("text after the closing '\"'");
          reg.set_text(current, name, value);
        } else if (starts_with_nocase(data, "dword:")) {
          reg.set_dword(current, name, parse_dword(data.substr(6)));
        } else if (starts_with_nocase(data, "hex:")) {
          reg.set_binary(current, name, parse_hex_bytes(data.substr(4)));
        } else if (starts_with_nocase(data, "hex(")) {
          size_t close = data.find("):");
          if (close == std::string::npos) throw LineError("bad hex(n): value");
          reg.set_binary(current, name, parse_hex_bytes(data.substr(close + 2)));
        } else {
          throw LineError("unknown value data (use \"text\", dword:N or hex:..)");
        }
      } else {
        throw LineError("neither a [key] line nor a \"name\"=value line");
      }
    } catch (const LineError& e) {
      std::string shown = line.size() > 80 ? line.substr(0, 80) + "..." : line;
      throw FixtureError(source + ":" + std::to_string(line_no) + ": " + e.what() + ": " + shown);
    } catch (const RegistryError& e) {
      throw FixtureError(source + ":" + std::to_string(line_no) + ": " + e.what());
    }
    if (end == text.size()) break;
  }
  return reg;
}

MemoryRegistry MemoryRegistry::load(const std::string& path) {
  std::string error;
  std::FILE* file = open_regular_file(path, error);
  if (file == nullptr) throw FixtureError("cannot read registry file " + path + ": " + error);
  std::string text;
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, n);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) throw FixtureError("cannot read registry file " + path);
  return parse(text, path);
}

}  // namespace mrx
