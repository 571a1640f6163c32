// Paths and the questions the programs put to the file system about them.
//
// A path is 8-bit text in the process's code page: UTF-8 on Linux; on
// Windows the ANSI code page, which the programs' manifests set to UTF-8.
// Every such question goes through here (and the other files of files/), so
// that on Windows a name reaches the wide API whole, with the one conversion
// that knows the code page, and works beyond MAX_PATH.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mrx {

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// What a name stands for; links are followed.
enum class PathType {
  none,    // nothing of that name (or a link that leads nowhere)
  file,    // a regular file
  folder,  // a directory
  other,   // a device, a FIFO, a socket ...
  unknown  // cannot be told (no permission to look, ...): see the error
};

// The type of path; when it is unknown, error says why.
PathType path_type(const std::string& path, std::string* error = nullptr);

inline bool is_file_path(const std::string& path) { return path_type(path) == PathType::file; }
inline bool is_folder_path(const std::string& path) {
  return path_type(path) == PathType::folder;
}

// The current folder, or nothing with the reason in error.
std::optional<std::string> current_folder(std::string& error);

// Whether both names lead to the same file (false when either is missing).
bool same_file(const std::string& a, const std::string& b);

// The size of the file at path, or nothing when it cannot be told.
std::optional<uint64_t> file_size_of(const std::string& path);

// Makes the folder path (its parent must exist). False with the reason in
// error; a folder that is already there is an error too ("File exists").
bool make_folder(const std::string& path, std::string& error);

// The last part of a path ("app.srec" of "C:\\x\\app.srec" or "/x/app.srec");
// on Windows both separators count, and a drive ("C:app.srec") too.
std::string path_file_name(const std::string& path);

// The folder part of a path without its last separator: "" for a bare name,
// the root itself for a name in it ("/" or "C:\\").
std::string path_folder(const std::string& path);

#ifdef _WIN32
// The one conversion between the programs' 8-bit text and the wide text of
// Windows: the ANSI code page of the process (UTF-8 under the manifests).
std::wstring widen(std::string_view text);
std::string narrow(std::wstring_view text);

// A path as the wide file-system functions take it: the name widened, and a
// path that would reach MAX_PATH as a whole (a relative one resolved against
// the current folder) in its extended form "\\?\C:\..." or "\\?\UNC\server\...".
std::wstring native_path(const std::string& path);
#endif

// The extended-length form of a full path (drive or UNC, backslashes, as
// GetFullPathNameW makes it): "\\?\" before a drive path, "\\?\UNC\" in place
// of the leading "\\" of a UNC path; a path in that form already, a device
// path ("\\.\COM5") and anything else stay as they are.
std::wstring extended_path(std::wstring_view full);
// The other way: a path in the extended form as the user knows it
// ("\\?\C:\x" as "C:\x", "\\?\UNC\server\x" as "\\server\x").
std::wstring plain_path(std::wstring_view path);

}  // namespace mrx
