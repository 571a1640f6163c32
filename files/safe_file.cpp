#include "files/safe_file.h"

#include <cstdio>
#include <utility>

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

// The start of the target's name for the temporary name: short, so that a
// target whose name is near the system's limit can still be written, and
// plain ASCII, so that no character is cut in half.
std::string temp_stem(const std::string& name) {
  constexpr size_t kStem = 32;
  std::string stem;
  for (char c : name) {
    if (stem.size() == kStem || static_cast<unsigned char>(c) >= 0x80) break;
    stem += c;
  }
  return stem;
}

// Links followed before giving up, as the systems themselves do.
constexpr int kLinkHops = 40;

}  // namespace

WriteTarget resolve_write_target(const std::string& target) {
  using file_backend::Kind;
  WriteTarget r{target, std::nullopt};
  for (int hop = 0;; ++hop) {
    const file_backend::Entry entry = file_backend::inspect(r.path);
    if (entry.error) {
      r.error = entry.error;
      return r;
    }
    switch (entry.kind) {
      case Kind::absent:
        return r;
      case Kind::regular:
        if (entry.read_only)
          r.error = FileError{true, "the file is read-only (left as it is; make it writable to replace it)"};
        return r;
      case Kind::folder:
        r.error = FileError{true, "a folder of that name is in the way"};
        return r;
      case Kind::other:
        r.error = FileError{true, "not a regular file (a FIFO, a socket or a device), left as it is"};
        return r;
      case Kind::link: {
        if (hop == kLinkHops) {
          r.error = FileError{true, "too many levels of links"};
          return r;
        }
        std::string text;
        if (auto error = file_backend::read_link(r.path, text)) {
          r.error = error;
          return r;
        }
        if (text.empty()) {
          r.error = FileError{true, "an empty link"};
          return r;
        }
        // A relative link names a file relative to the link's own folder.
        r.path = file_backend::is_absolute(text) ? text : folder_of(r.path) + text;
        break;
      }
    }
  }
}

SafeFile::~SafeFile() { discard(); }

void SafeFile::discard() {
  if (open_) (void)file_backend::close(handle_);
  open_ = false;
  if (!temp_.empty()) file_backend::remove(temp_);
  temp_.clear();
}

std::optional<FileError> SafeFile::create(const std::string& target) {
  discard();
  WriteTarget resolved = resolve_write_target(target);
  if (resolved.error) return resolved.error;
  target_ = std::move(resolved.path);
  // A dot name beside the file written; taken names are skipped, a few times.
  const std::string prefix = folder_of(target_) + "." + temp_stem(name_of(target_));
  for (int attempt = 0; attempt < 16; ++attempt) {
    char suffix[40];
    std::snprintf(suffix, sizeof suffix, ".%016llx.tmp",
                  static_cast<unsigned long long>(file_backend::random_word()));
    const std::string temp = prefix + suffix;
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
  // On the disk before the rename: a power cut then leaves the old file or the
  // new one, never an empty one under the target's name.
  if (auto error = file_backend::sync(handle_)) {
    discard();
    return error;
  }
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
  const std::string folder = folder_of(target_);
  if (auto error = file_backend::sync_folder(folder.empty() ? std::string(".") : folder))
    return FileError{false, "written, but the folder could not be flushed to disk: " + error->reason};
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
