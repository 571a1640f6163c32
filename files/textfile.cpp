// Reading a loadfile's text with the standard library only.
#include "files/textfile.h"

#include "files/paths.h"
#include "files/regular_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace mrx {

namespace {

constexpr size_t kChunk = 1 << 15;  // small enough to stay in cache

std::string reason(int err, const char* fallback) {
  return err != 0 ? std::strerror(err) : fallback;
}

}  // namespace

bool read_file_chunks(const std::string& path,
                      const std::function<void(std::string_view)>& sink, std::string& error) {
  std::FILE* file = open_regular_file(path, error);
  if (file == nullptr) return false;
  // Unbuffered: every fread goes straight into the chunk.
  std::setvbuf(file, nullptr, _IONBF, 0);
  const auto buffer = std::make_unique<char[]>(kChunk);
  size_t n;
  try {
    while ((n = std::fread(buffer.get(), 1, kChunk, file)) > 0)
      sink(std::string_view(buffer.get(), n));
  } catch (...) {
    std::fclose(file);
    throw;
  }
  const bool failed = std::ferror(file) != 0;
  const int read_errno = errno;
  std::fclose(file);
  if (failed) {
    error = reason(read_errno, "read error");
    return false;
  }
  return true;
}

bool read_text_file(const std::string& path, std::string& text, std::string& error) {
  text.clear();
  if (const auto size = file_size_of(path); size && *size <= text.max_size())
    text.reserve(static_cast<size_t>(*size));
  if (!read_file_chunks(path, [&](std::string_view chunk) { text.append(chunk); }, error)) {
    text.clear();
    return false;
  }
  return true;
}

}  // namespace mrx
