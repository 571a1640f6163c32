#include "files/safe_file.h"

#include <cstdio>

#include "files/paths.h"

namespace mrx {

namespace {

// The folder part of a path, with its separator ("" for a bare name).
std::string folder_of(const std::string& path) {
  const size_t slash = path.find_last_of(kPathSeparator == '/' ? "/" : "\\/");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string name_of(const std::string& path) {
  return path.substr(folder_of(path).size());
}

}  // namespace

SafeFile::~SafeFile() { discard(); }

void SafeFile::discard() {
  if (open_) (void)file_backend::close(handle_);
  open_ = false;
  if (!temp_.empty()) file_backend::remove(temp_);
  temp_.clear();
}

std::optional<FileError> SafeFile::create(const std::string& target) {
  discard();
  target_ = target;
  // A dot name beside the target; taken names are skipped, a few times.
  for (int attempt = 0; attempt < 16; ++attempt) {
    char suffix[40];
    std::snprintf(suffix, sizeof suffix, ".%016llx.tmp",
                  static_cast<unsigned long long>(file_backend::random_word()));
    const std::string temp = folder_of(target) + "." + name_of(target) + suffix;
    auto error = file_backend::create_new(temp, handle_);
    if (!error) {
      temp_ = temp;
      open_ = true;
      return std::nullopt;
    }
    if (!error->exists) return error;
  }
  return FileError{true, "no free temporary name"};
}

std::optional<FileError> SafeFile::write(std::string_view data) {
  if (!open_) return FileError{false, "not open"};
  if (auto error = file_backend::write_all(handle_, data)) {
    discard();
    return error;
  }
  return std::nullopt;
}

std::optional<FileError> SafeFile::commit() {
  if (!open_) return FileError{false, "not open"};
  open_ = false;
  if (auto error = file_backend::close(handle_)) {
    discard();
    return error;
  }
  if (auto error = file_backend::rename_replacing(temp_, target_)) {
    discard();
    return error;
  }
  temp_.clear();
  return std::nullopt;
}

std::optional<std::string> write_file_safely(const std::string& target, std::string_view content) {
  SafeFile file;
  std::optional<FileError> error = file.create(target);
  if (!error) error = file.write(content);
  if (!error) error = file.commit();
  if (error) return error->reason;
  return std::nullopt;
}

std::optional<FileError> reserve_file(const std::string& path) {
  intptr_t handle = -1;
  if (auto error = file_backend::create_new(path, handle)) return error;
  if (auto error = file_backend::close(handle)) {
    file_backend::remove(path);
    return error;
  }
  return std::nullopt;
}

void remove_file(const std::string& path) { file_backend::remove(path); }

}  // namespace mrx
