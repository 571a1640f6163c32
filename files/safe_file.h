// Writing a file so that a reader never sees half of it and nothing outside
// the target is touched: the content goes to a temporary file with a unique
// name in the target's folder, created exclusively (never through a link),
// which is then renamed onto the target. On any failure the temporary file is
// removed and the reason returned. Every file the tools write goes this way
// (reports, urbinary files, imports, settings files).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mrx {

// Why a file could not be made.
struct FileError {
  bool exists = false;  // the name is taken (by a file, a folder or a link)
  std::string reason;   // short text, for instance "Permission denied"
};

// A file being written. create() makes the temporary file; write() appends;
// commit() closes it and renames it onto the target. Destroyed before a
// successful commit(), it removes the temporary file.
class SafeFile {
 public:
  SafeFile() = default;
  ~SafeFile();
  SafeFile(const SafeFile&) = delete;
  SafeFile& operator=(const SafeFile&) = delete;

  std::optional<FileError> create(const std::string& target);
  std::optional<FileError> write(std::string_view data);
  std::optional<FileError> commit();
  const std::string& temp_path() const { return temp_; }

 private:
  void discard();

  std::string target_;
  std::string temp_;
  intptr_t handle_ = -1;
  bool open_ = false;
};

// The whole of SafeFile for content held in memory; the reason on failure.
std::optional<std::string> write_file_safely(const std::string& target, std::string_view content);

// Creates path as a new empty file, only when no file, folder or link of that
// name exists (O_EXCL / CREATE_NEW), so that the name is ours alone.
std::optional<FileError> reserve_file(const std::string& path);

// Removes a file (not a folder); quietly does nothing when it is absent.
void remove_file(const std::string& path);

// A write past the process's file size limit fails with its error (EFBIG)
// instead of ending the process by SIGXFSZ. Programs call this at start.
void ignore_file_size_signal();

// Backend primitives (one file per platform).
namespace file_backend {
std::optional<FileError> create_new(const std::string& path, intptr_t& handle);
std::optional<FileError> write_all(intptr_t handle, std::string_view data);
std::optional<FileError> close(intptr_t handle);
std::optional<FileError> rename_replacing(const std::string& from, const std::string& to);
void remove(const std::string& path);
uint64_t random_word();
}  // namespace file_backend

}  // namespace mrx
