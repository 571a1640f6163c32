// The CreateS0 run: CRCs and the S0 CRC record of a loadfile, and for a
// boot-loader loadfile the urbinary files ub_0.c and ub_1.c.
#include "loadfile/creates0.h"

#include "loadfile/image.h"
#include "files/paths.h"
#include "files/safe_file.h"
#include "loadfile/srec.h"
#include "files/textfile.h"
#include "loadfile/urbinary.h"
#include "files/text_bytes.h"

namespace mrx {

namespace {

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

}  // namespace

CreateS0Result create_s0(const CreateS0Request& request, CreateS0View& view) {
  WindowGuard guard(request.application ? kApplicationWindow : kBootloaderWindow);
  CreateS0Result result;

  if (!load_loadfile(request.path, result.lines, result.error)) {
    result.loadfile.clear();
    // A file that exists but cannot be read is said so, not shown as absent.
    view.log(path_type(request.path) != PathType::none
                 ? "cannot read loadfile " + escaped_name(request.path) + ": " + result.error
                 : std::string("no loadfile .."));
    return result;
  }
  result.file_found = true;
  result.loadfile = request.path;
  view.focus();
  view.log("loadfile: " + escaped_name(result.loadfile));

  Image image = blank_image();
  view.log("rec_cnt: " + std::to_string(result.lines.size()));
  view.repaint();

  const LoadResult load = read_loadfile(result.lines.source(), image,
                                        AddressWindow{load_base_adr, load_end_adr});
  result.status = load.status;
  if (load.status != SR_OK) {
    view.log(status_line(load));
    return result;
  }

  view.log(s0_crc_line(load));
  view.repaint();

  if (!request.application) {
    view.log("create urbinary from " + escaped_name(request.path));
    // A file that cannot be written is skipped; the run goes on.
    for (int part = 0; part < 2; ++part) {
      const std::string name = part == 0 ? "ub_0.c" : "ub_1.c";
      if (auto error = write_file_safely(request.output_dir + kPathSeparator + name,
                                         urbinary_text(image, part)))
        result.write_errors.push_back(name + ": " + *error);
    }
  }

  const uint32_t crc = image_crc(image);
  view.log(calc_crc_line(crc));
  view.repaint();
  view.log(s0_crc_record(crc));
  view.repaint();
  return result;
}

}  // namespace mrx
