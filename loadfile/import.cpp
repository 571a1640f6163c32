#include "loadfile/import.h"

#include <filesystem>
#include <system_error>

#include "loadfile/paths.h"

namespace mrx {

namespace fs = std::filesystem;

ImportResult import_loadfile(const std::string& source,
                             const std::string& loadfilepath) {
  ImportResult r;
  std::error_code ec;
  const fs::path src(source);
  if (source.empty() || !fs::is_regular_file(src, ec)) {
    r.error = "no such file: " + source;
    return r;
  }
  const std::string name = src.filename().string();
  const std::string target = loadfilepath + kPathSeparator + name;
  if (target.size() > kImportPathLimit) {
    r.error = "target path too long (" + std::to_string(target.size()) +
              " characters, limit " + std::to_string(kImportPathLimit) + ")";
    return r;
  }
  r.target = target;
  const fs::path dst(target);
  if (!fs::is_directory(fs::path(loadfilepath), ec)) {
    r.error = "loadfile folder missing: " + loadfilepath;
    return r;
  }
  if (fs::exists(dst, ec) && fs::equivalent(src, dst, ec)) {
    r.error = "source and target are the same file: " + target;
    return r;
  }
  const fs::path tmp(target + ".import-tmp");
  fs::remove(tmp, ec);
  if (!fs::copy_file(src, tmp, fs::copy_options::overwrite_existing, ec)) {
    r.error = "cannot copy " + source + " to " + tmp.string() + ": " +
              ec.message();
    fs::remove(tmp, ec);
    return r;
  }
  fs::rename(tmp, dst, ec);
  if (ec) {
    r.error = "cannot replace " + target + ": " + ec.message();
    std::error_code ignore;
    fs::remove(tmp, ignore);
    return r;
  }
  r.ok = true;
  return r;
}

}  // namespace mrx
