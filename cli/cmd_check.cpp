// mrxcli check [--json] FILE: tests a loadfile as the update does.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/json_out.h"
#include "loadfile/image.h"
#include "loadfile/srec.h"
#include "loadfile/loadfile_text.h"
#include "loadfile/sendable.h"
#include "files/text_bytes.h"
#include "files/textfile.h"

namespace {

struct CheckOptions {
  std::string path;
  bool json = false;
};

// Thrown by the reading sink to stop at the size bound, or once the reader
// needs the image (the file is read again).
struct TooLarge {};
struct NeedsImage {};

// Streams the file through a fixed buffer into the reader, which judges
// while the lines go by whether they can be sent as they stand: nothing holds
// the whole text. False, with the message printed, when it cannot be read.
bool read_into(const std::string& path, mrx::LoadfileReader& reader, mrx::SendCheck& sendable) {
  reader.watch_sending(sendable);
  std::string error;
  size_t bytes = 0;
  try {
    const bool read = mrx::read_file_chunks(
        path,
        [&](std::string_view chunk) {
          bytes += chunk.size();
          if (bytes > mrx::kMaxLoadfileBytes) throw TooLarge{};
          reader.feed(chunk);
          if (reader.needs_image()) throw NeedsImage{};
        },
        error);
    if (!read) {
      mrx::cli::print_unreadable_loadfile("check", path, error);
      return false;
    }
  } catch (const TooLarge&) {
    mrx::cli::print_unreadable_loadfile("check", path, mrx::too_large_reason());
    return false;
  } catch (const NeedsImage&) {
  }
  return true;
}

// The result lines of the check and its exit status. The update always reads
// with the application window. Records in address order, as tools write
// them, are read without the image; others are read again into one.
int check_lines(const std::string& path, std::vector<std::string>& lines) {
  mrx::Image image;
  auto reader = std::make_unique<mrx::LoadfileReader>(mrx::kApplicationWindow);
  auto sendable = std::make_unique<mrx::SendCheck>();
  if (!read_into(path, *reader, *sendable)) return 2;
  mrx::LoadResult load = reader->finish();
  if (load.needs_image) {
    reader = std::make_unique<mrx::LoadfileReader>(image, mrx::kApplicationWindow);
    sendable = std::make_unique<mrx::SendCheck>();
    if (!read_into(path, *reader, *sendable)) return 2;
    load = reader->finish();
  }
  sendable->finish(reader->line_count());
  lines.push_back("loadfile: " + mrx::escaped_name(path));
  lines.push_back("rec_cnt: " + std::to_string(reader->line_count()));
  if (load.status != mrx::SR_OK) {
    lines.push_back(mrx::status_line(load));
    return 1;
  }
  lines.push_back(mrx::s0_crc_line(load));
  const uint32_t crc = image.empty() ? reader->crc() : mrx::image_crc(image);
  lines.push_back(mrx::calc_crc_line(crc));
  if (!mrx::loadfile_accepted(load, crc)) {
    lines.push_back("bad loadfile crc");
    return 1;
  }
  if (const auto overlap = mrx::overlap_problem(load)) {
    lines.push_back(*overlap);
    return 1;
  }
  if (sendable->problem()) {
    lines.push_back(*sendable->problem());
    return 1;
  }
  lines.push_back("loadfile ok");
  return 0;
}

int run_check(const CheckOptions& options) {
  std::vector<std::string> lines;
  const int status = check_lines(options.path, lines);
  if (!options.json) {
    for (const std::string& line : lines) std::printf("%s\n", line.c_str());
    return status;
  }
  nlohmann::json out;
  out["command"] = "check";
  mrx::cli::add_result_fields(out, lines);
  if (!lines.empty() && lines.size() > 2) out["result"] = mrx::display_utf8(lines.back());
  if (status == 2) out["result"] = "unreadable loadfile";
  out["exit_status"] = status;
  mrx::cli::print_json(out);
  return status;
}

const bool registered = mrx::cli::register_command("check", [](CLI::App& app) {
  auto options = std::make_shared<CheckOptions>();
  auto* cmd = app.add_subcommand(
      "check",
      "Test a loadfile as the firmware update does, without an instrument.\n"
      "Reads the S-records with the application window (0x08020000 to 0x08100000),\n"
      "prints the record count, the CRC held in the S0 record and the CRC of the\n"
      "image, and whether the update would accept the file (\"loadfile ok\" or\n"
      "\"bad loadfile crc\"). \"S0_crc: none\" means the file holds no S0 CRC record.\n"
      "A file the update could not send as it stands is refused too: a data record\n"
      "on the first or last line (never sent), a line too long for the sr command,\n"
      "a byte that is not printable ASCII in a sent line, an 'x' in a sent record's\n"
      "fields (the reader skips it, the bootloader would not), and records that\n"
      "overlap with different bytes (flash is programmed from the erased state).\n"
      "Lines are counted from 0.\n"
      "Files above 32 MiB are refused as unreadable.\n"
      "With --json stdout holds one JSON object instead: loadfile, rec_cnt, S0_crc,\n"
      "calc_loadfile_crc, result (the last line) and exit_status.\n"
      "Exit status: 0 accepted, 1 refused (rejected line or CRC mismatch),\n"
      "2 usage error or unreadable file.");
  cmd->add_option("FILE", options->path, "S-record loadfile (.srec) to test")->required();
  cmd->add_flag("--json", options->json, "print one JSON object on stdout at the end");
  cmd->callback([options] { mrx::cli::exit_with(run_check(*options)); });
});

}  // namespace
