// How long the simulated instrument takes for what it does, in microseconds.
#pragma once

#include <cstdint>

namespace mrx {

struct SimTiming {
  int64_t reply_us = 2'000;            // an ordinary reply
  int64_t record_us = 1'000;           // programming one record
  int64_t erase_us = 400'000;          // erasing one flash area
  int64_t crc_us = 100'000;            // "si crc auto"
  int64_t restart_delay_us = 20'000;   // from the end of the reply to going away
  int64_t restart_us = 1'500'000;      // away, before the port returns
  int64_t slow_reply_us = 60'000;      // slow-replies: extra delay of a reply
  int64_t slow_gap_us = 3'000;         // slow-replies: between reply bytes
  int64_t slow_ack_gap_us = 5'000;     // slow-replies: between ack bytes
  int64_t babble_gap_us = 87;          // babble without --baud: about 115200 baud
};

}  // namespace mrx
