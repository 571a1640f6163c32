// The CreateS0 run: CRCs and the S0 CRC record of a loadfile, and for a
// boot-loader loadfile the urbinary files ub_0.c and ub_1.c.
#include "loadfile/creates0.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>

#include "loadfile/image.h"
#include "loadfile/srec.h"
#include "loadfile/textfile.h"
#include "loadfile/urbinary.h"

namespace mrx {

namespace {

namespace fs = std::filesystem;

// Sets the process-wide address window for one run and puts the application
// window back however the run ends.
class WindowGuard {
 public:
  explicit WindowGuard(AddressWindow window) {
    load_base_adr = window.base;
    load_end_adr = window.end;
  }
  ~WindowGuard() {
    load_base_adr = kApplicationWindow.base;
    load_end_adr = kApplicationWindow.end;
  }
  WindowGuard(const WindowGuard&) = delete;
  WindowGuard& operator=(const WindowGuard&) = delete;
};

std::string hex_line(const char* format, uint32_t value) {
  char text[64];
  std::snprintf(text, sizeof text, format, static_cast<unsigned>(value));
  return text;
}

}  // namespace

bool write_file_replacing(const std::string& dir, const std::string& name,
                          const std::string& content) {
  std::error_code ec;
  const fs::path target = fs::path(dir) / name;
  std::random_device rd;
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".tmp%08x", static_cast<unsigned>(rd()));
  const fs::path temp = fs::path(dir) / (name + suffix);
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.close();
    if (!out) {
      fs::remove(temp, ec);
      return false;
    }
  }
  fs::rename(temp, target, ec);
  if (ec) {
    // Some platforms refuse to rename over an existing file.
    std::error_code ec2;
    if (fs::is_regular_file(target, ec2)) {
      fs::remove(target, ec2);
      ec.clear();
      fs::rename(temp, target, ec);
    }
  }
  if (ec) {
    fs::remove(temp, ec);
    return false;
  }
  return true;
}

CreateS0Result create_s0(const CreateS0Request& request, CreateS0View& view) {
  WindowGuard guard(request.application ? kApplicationWindow : kBootloaderWindow);
  CreateS0Result result;

  std::error_code ec;
  if (!fs::exists(request.path, ec)) {
    result.loadfile.clear();
    view.log("no loadfile ..");
    return result;
  }
  std::string text, error;
  if (!read_text_file(request.path, text, error)) {
    // It exists but cannot be read: say so rather than show an empty run.
    result.loadfile.clear();
    view.log("cannot read loadfile " + request.path + ": " + error);
    return result;
  }
  result.file_found = true;
  result.lines = split_lines(text);
  text.clear();
  text.shrink_to_fit();
  result.loadfile = request.path;
  view.log("loadfile: " + result.loadfile);

  Image image = blank_image();
  view.log("rec_cnt: " + std::to_string(result.lines.size()));
  view.repaint();

  const LoadResult load = read_loadfile(result.lines, image);
  result.status = load.status;
  if (load.status != SR_OK) {
    view.log(std::string(load_status_name(load.status)) + " (" +
             std::to_string(load.failing_line) + ")");
    return result;
  }

  view.log(load.stored_crc ? hex_line("S0_crc: 0x%08x", *load.stored_crc)
                           : std::string("S0_crc: none"));
  view.repaint();

  if (!request.application) {
    view.log("create urbinary from " + request.path);
    // A file that cannot be written is skipped; the run goes on.
    write_file_replacing(request.output_dir, "ub_0.c", urbinary_text(image, 0));
    write_file_replacing(request.output_dir, "ub_1.c", urbinary_text(image, 1));
  }

  const uint32_t crc = image_crc(image);
  view.log(hex_line("calc_loadfile_crc: 0x%08x", crc));
  view.repaint();
  view.log(s0_crc_record(crc));
  view.repaint();
  return result;
}

}  // namespace mrx
