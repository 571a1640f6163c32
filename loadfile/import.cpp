#include "loadfile/import.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>
#include <system_error>

#include "files/paths.h"
#include "files/safe_file.h"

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
  // The file is in the folder already (chosen there, or linked to it): the
  // wish is met, and a copy onto itself would only risk it.
  if (fs::exists(dst, ec) && fs::equivalent(src, dst, ec)) {
    r.ok = true;
    return r;
  }
  std::FILE* in = std::fopen(source.c_str(), "rb");
  if (in == nullptr) {
    r.error = "cannot read " + source;
    return r;
  }
  // Into a new temporary file beside the target, renamed over it at the end:
  // a failed copy leaves the folder as it was.
  SafeFile out;
  std::optional<FileError> error = out.create(target);
  std::vector<char> buffer(1 << 16);
  while (!error) {
    const size_t n = std::fread(buffer.data(), 1, buffer.size(), in);
    if (n == 0) break;
    error = out.write(std::string_view(buffer.data(), n));
  }
  const bool read_failed = std::ferror(in) != 0;
  std::fclose(in);
  if (!error && read_failed) error = FileError{false, "read error on " + source};
  if (!error) error = out.commit();
  if (error) {
    r.error = "cannot write " + target + ": " + error->reason;
    return r;
  }
  r.ok = true;
  return r;
}

}  // namespace mrx
