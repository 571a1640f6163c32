#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include <unistd.h>

namespace mrx::testing {

namespace fs = std::filesystem;

TempDir::TempDir(const std::string& prefix) {
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + ".XXXXXX";
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed for " + tmpl);
  std::error_code ec;
  const fs::path canonical = fs::canonical(tmpl, ec);
  path_ = ec ? tmpl : canonical.string();
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

WorkDir::WorkDir() : TempDir("mrx-work") {
  std::error_code ec;
  old_ = fs::current_path(ec).string();
  fs::create_directory(file("report"), ec);
  fs::create_directory(file("loadfile"), ec);
  fs::current_path(path(), ec);
}

WorkDir::~WorkDir() {
  std::error_code ec;
  fs::current_path(old_, ec);
}

bool write_lines(const std::string& path, const std::vector<std::string>& lines,
                 const char* eol) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  for (const std::string& l : lines) out << l << eol;
  return static_cast<bool>(out.flush());
}

std::vector<std::string> read_lines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> out;
  if (!in) return out;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace mrx::testing
