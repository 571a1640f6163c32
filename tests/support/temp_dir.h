// Temporary folders for tests, made with mkdtemp under $TMPDIR (or /tmp) and
// removed with everything in them; and small text-file helpers.
#pragma once

#include <string>
#include <vector>

namespace mrx::testing {

class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "mrx-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder's canonical path (no links), and a path inside it.
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A temporary folder with report/ and loadfile/ in it, made the current
// folder for the test's lifetime (as the window expects them there).
class WorkDir : public TempDir {
 public:
  WorkDir();
  ~WorkDir();

 private:
  std::string old_;
};

// Writes the lines, each followed by eol; false when the file cannot be written.
bool write_lines(const std::string& path, const std::vector<std::string>& lines,
                 const char* eol = "\r\n");
// The file's lines without their CR LF or LF ends; none when it cannot be read.
std::vector<std::string> read_lines(const std::string& path);
// The whole file; empty when it cannot be read.
std::string read_file(const std::string& path);

}  // namespace mrx::testing
