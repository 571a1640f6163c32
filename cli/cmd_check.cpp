// mrxcli check FILE: tests a loadfile as the update does.
#include <cstdio>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "loadfile/image.h"
#include "loadfile/srec.h"
#include "loadfile/textfile.h"

namespace {

int run_check(const std::string& path) {
  mrx::Image image;
  // The update always reads with the application window. The file is read in
  // chunks, so even a huge one needs little memory.
  mrx::LoadfileReader reader(image, mrx::kApplicationWindow);
  std::string error;
  if (!mrx::read_file_chunks(path, [&](std::string_view chunk) { reader.feed(chunk); }, error)) {
    mrx::cli::print_unreadable_loadfile("check", path, error);
    return 2;
  }
  const mrx::LoadResult load = reader.finish();
  std::printf("loadfile: %s\n", path.c_str());
  std::printf("rec_cnt: %zu\n", reader.line_count());
  if (load.status != mrx::SR_OK) {
    std::printf("%s\n", mrx::status_line(load).c_str());
    return 1;
  }
  std::printf("%s\n", mrx::s0_crc_line(load).c_str());
  const uint32_t crc = mrx::image_crc(image);
  std::printf("%s\n", mrx::calc_crc_line(crc).c_str());
  const bool ok = mrx::loadfile_accepted(load, crc);
  std::printf("%s\n", ok ? "loadfile ok" : "bad loadfile crc");
  return ok ? 0 : 1;
}

const bool registered = mrx::cli::register_command("check", [](CLI::App& app) {
  auto* cmd = app.add_subcommand(
      "check",
      "Test a loadfile as the firmware update does, without an instrument.\n"
      "Reads the S-records with the application window (0x08020000 to 0x08100000),\n"
      "prints the record count, the CRC held in the S0 record and the CRC of the\n"
      "image, and whether the update would accept the file (\"loadfile ok\" or\n"
      "\"bad loadfile crc\"). \"S0_crc: none\" means the file holds no S0 CRC record.\n"
      "Exit status: 0 accepted, 1 refused (rejected line or CRC mismatch),\n"
      "2 usage error or unreadable file.");
  auto path = std::make_shared<std::string>();
  cmd->add_option("FILE", *path, "S-record loadfile (.srec) to test")->required();
  cmd->callback([path] { mrx::cli::exit_with(run_check(*path)); });
});

}  // namespace
