// Writing a file so that a reader never sees half of it and nothing outside
// the target is touched: the content goes to a temporary file with a unique
// short name in the target's folder, created exclusively (never through a
// link), flushed to disk, and then renamed onto the target; the folder is
// flushed after the rename, so a file reported as written survives a power
// cut. On any failure the temporary file is removed and the reason returned.
// Every file the tools write goes this way (reports, urbinary files, imports,
// settings files).
//
// The target is checked first: a link is followed to the file it names (the
// temporary file goes beside that file and is renamed there, so the link
// stays); a target that exists and is not a regular file (a folder, a FIFO, a
// socket, a device) or is read-only is refused and left as it is.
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
  // The file the content lands in: the target, or the file a link names.
  const std::string& final_path() const { return target_; }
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

// Where content for target would land (links followed), or why target cannot
// be written: a folder, a FIFO, a socket or a device of that name, a
// read-only file, a link loop. A missing folder is found only when writing.
// Callers that must not start long work for nothing ask this first.
struct WriteTarget {
  std::string path;  // the file written: target, or what its links name
  std::optional<FileError> error;
};
WriteTarget resolve_write_target(const std::string& target);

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

// What a name is, without following a link at the name itself.
enum class Kind { absent, regular, folder, link, other };
struct Entry {
  Kind kind = Kind::absent;
  bool read_only = false;             // a regular file that may not be written
  std::optional<FileError> error;     // the name could not be examined
};
Entry inspect(const std::string& path);
// The text of a link (what it names, as stored), or an error.
std::optional<FileError> read_link(const std::string& path, std::string& text);
bool is_absolute(const std::string& path);

std::optional<FileError> create_new(const std::string& path, intptr_t& handle);
std::optional<FileError> write_all(intptr_t handle, std::string_view data);
// Flushes what was written to the disk.
std::optional<FileError> sync(intptr_t handle);
// Flushes the folder's entries (a rename in it) to the disk.
std::optional<FileError> sync_folder(const std::string& folder);
std::optional<FileError> close(intptr_t handle);
std::optional<FileError> rename_replacing(const std::string& from, const std::string& to);
void remove(const std::string& path);
uint64_t random_word();
}  // namespace file_backend

}  // namespace mrx
