// mrxcli s0 [--bootloader] FILE: one CreateS0 run on the terminal.
#include <cstdio>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "loadfile/creates0.h"
#include "loadfile/srec.h"

namespace {

class TerminalView : public mrx::CreateS0View {
 public:
  void log(const std::string& line) override { std::printf("%s\n", line.c_str()); }
  void repaint() override { std::fflush(stdout); }
};

struct S0Options {
  std::string path;
  bool bootloader = false;
};

int run_s0(const S0Options& options) {
  mrx::CreateS0Request request;
  request.application = !options.bootloader;
  request.path = options.path;
  request.output_dir = ".";
  TerminalView view;
  const mrx::CreateS0Result result = mrx::create_s0(request, view);
  std::fflush(stdout);
  if (!result.file_found) {
    mrx::cli::print_unreadable_loadfile("s0", options.path, result.error);
    return 2;
  }
  for (const std::string& error : result.write_errors)
    std::fprintf(stderr, "mrxcli s0: urbinary file not written: %s\n", error.c_str());
  if (!result.write_errors.empty()) return 1;
  return result.status == mrx::SR_OK ? 0 : 1;
}

const bool registered = mrx::cli::register_command("s0", [](CLI::App& app) {
  auto options = std::make_shared<S0Options>();
  auto* cmd = app.add_subcommand(
      "s0",
      "Compute the S0 CRC record of a loadfile (the CreateS0 utility).\n"
      "Prints the lines the utility logs: the record count, the CRC held in the\n"
      "loadfile's S0 record, the CRC of the image and the S0 CRC record to put as\n"
      "the first line of the loadfile. The loadfile itself is never changed.\n"
      "\"S0_crc: none\" means the file holds no S0 CRC record yet.\n"
      "With --bootloader the file is read as a boot-loader (0x08000000 to\n"
      "0x08020000) and ub_0.c and ub_1.c are written into the current directory.\n"
      "Exit status: 0 run complete, 1 a line was rejected or a urbinary file\n"
      "could not be written (the reason on stderr), 2 usage error or\n"
      "missing/unreadable file.");
  cmd->add_flag("-b,--bootloader", options->bootloader,
                "read as a boot-loader loadfile and write ub_0.c and ub_1.c");
  cmd->add_option("FILE", options->path, "S-record loadfile (.srec)")->required();
  cmd->callback([options] { mrx::cli::exit_with(run_s0(*options)); });
});

}  // namespace
