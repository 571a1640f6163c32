#include "loadfile/import.h"

#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "files/paths.h"
#include "files/regular_file.h"
#include "files/safe_file.h"

namespace mrx {

ImportResult import_loadfile(const std::string& source,
                             const std::string& loadfilepath) {
  ImportResult r;
  if (source.empty() || !is_file_path(source)) {
    r.error = "no such file: " + source;
    return r;
  }
  const std::string name = path_file_name(source);
  const std::string target = loadfilepath + kPathSeparator + name;
  if (target.size() > kImportPathLimit) {
    r.error = "target path too long (" + std::to_string(target.size()) +
              " characters, limit " + std::to_string(kImportPathLimit) + ")";
    return r;
  }
  r.target = target;
  if (!is_folder_path(loadfilepath)) {
    r.error = "loadfile folder missing: " + loadfilepath;
    return r;
  }
  // The file is in the folder already (chosen there, or linked to it): the
  // wish is met, and a copy onto itself would only risk it.
  if (same_file(source, target)) {
    r.ok = true;
    return r;
  }
  std::string why;
  std::FILE* in = open_regular_file(source, why);
  if (in == nullptr) {
    r.error = "cannot read " + source + ": " + why;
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
