// The serial link: framing and timing of the command protocol. Every wait is
// a 25 ms device read or a clock sleep, so the same code runs in virtual time.
#include "serial/link.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace mrx {

namespace {

constexpr char kDefaultAccessCode[] = "HoppaLopp";
constexpr uint8_t kLF = 0x0A;
constexpr uint8_t kCR = 0x0D;
constexpr size_t kReplyMax = sizeof(Link::cmd_reply) - 1;  // room for the NUL

}  // namespace

std::string access_code() {
  const char* env = std::getenv("MRX5_ACCESS_CODE");
  if (env == nullptr) return kDefaultAccessCode;
  return env;
}

std::string access_code_problem() {
  const std::string code = access_code();
  if (code.empty()) return "MRX5_ACCESS_CODE is set but empty";
  if (code.size() > kAccessCodeMax)
    return "MRX5_ACCESS_CODE is longer than " + std::to_string(kAccessCodeMax) +
           " characters, too long for the command";
  for (const char ch : code) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == ' ') return "MRX5_ACCESS_CODE holds a space";
    if (c < 0x20 || c == 0x7F)
      return "MRX5_ACCESS_CODE holds a control character (CR, LF, tab ...)";
    if (c > 0x7F) return "MRX5_ACCESS_CODE holds a character outside ASCII";
  }
  return {};
}

std::string op_mach_command() {
  if (!access_code_problem().empty()) return {};
  return "op " + access_code() + " mach\r";
}

std::string hide_access_code(std::string_view text) {
  const std::string code = access_code();
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    const size_t end = std::min(text.find(' ', i), text.size());
    const std::string_view word = text.substr(i, end - i);
    out += !code.empty() && word == code ? std::string_view("*****") : word;
    if (end < text.size()) out += ' ';
    i = end + 1;
  }
  return out;
}

Link::Link(SerialBackend& backend, Clock& clock) : backend_(backend), clock_(clock) {}

Link::~Link() { CloseCom(); }

int Link::OpenCom(const std::string& name, const std::string& location) {
  // Replacing a held port without closing it would leak it and keep it locked.
  CloseCom();
  open_error_.clear();
  if (name.empty() || name == "0") open_error_ = "no instrument port was found";
  const std::string key = claim_key(name, location);
  auto claim = claims_.find(key);
  if (claim == claims_.end() && holding_ && last_claim_) {
    // A new name while the update holds its port: the instrument back under
    // another node. The claim it holds takes it on, unless someone else
    // holds that device.
    std::string why;
    if (last_claim_->take_on(name, why)) claim = claims_.emplace(key, last_claim_).first;
  }
  if (claim == claims_.end()) {
    std::string why;
    std::unique_ptr<PortClaim> c = backend_.claim_device(name, location, why);
    if (!c) {  // another update or program has the device
      if (!why.empty()) open_error_ = why;
      return 0;
    }
    claim = claims_.emplace(key, std::move(c)).first;
  }
  std::string why;
  hCom = backend_.open_device(name, why);
  // The device now open may be one the claim does not cover yet (it was
  // away when claimed, or came back under another name).
  if (hCom && !claim->second->extend(name, why)) hCom.reset();
  if (!hCom) {
    if (!why.empty()) open_error_ = why;
    if (!holding_) claims_.erase(claim);
    return 0;
  }
  open_key_ = key;
  if (holding_) last_claim_ = claim->second;
  return 1;
}

int Link::CloseCom() {
  const bool was_open = hCom != nullptr;
  hCom.reset();
  open_key_.clear();
  if (!holding_) claims_.clear();
  return was_open ? 1 : 0;
}

void Link::hold_claims(bool on) {
  holding_ = on;
  if (on) return;
  last_claim_.reset();
  for (auto it = claims_.begin(); it != claims_.end();) {
    if (hCom && it->first == open_key_)
      ++it;
    else
      it = claims_.erase(it);
  }
}

namespace {

// One read of up to n bytes; a link without a port fails at once.
int device_read(SerialDevice* dev, uint8_t* buf, size_t n) {
  return dev ? dev->read(buf, n) : -1;
}

// False when there is no port or the write did not complete in its time.
bool device_write(SerialDevice* dev, const char* text) {
  return dev && dev->write(reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}

}  // namespace

bool Link::drain() {
  SerialDevice* dev = hCom.get();
  const int64_t start = clock_.now_ms();
  size_t bytes = 0;
  uint8_t byte;
  while (device_read(dev, &byte, 1) > 0) {
    // A port that never falls silent (a floating line, another device).
    if (++bytes > kDrainMaxBytes || clock_.now_ms() - start > kDrainMaxMs) return false;
  }
  return true;
}

const char* Link::mrx_cmd(const char* cmd, int wait) {
  std::memset(cmd_reply, 0, sizeof cmd_reply);
  reply_len_ = 0;
  reply_noise_ = false;
  if (wait <= 0) wait = 1;
  SerialDevice* dev = hCom.get();

  if (!drain()) {  // nothing is sent into a port that babbles
    reply_noise_ = true;
    return cmd_reply;
  }
  if (!device_write(dev, cmd ? cmd : "") && dev) return cmd_reply;
  clock_.sleep_ms(10);

  const int64_t start = clock_.now_ms();
  const int64_t max_ms = reply_max_ms(wait);
  size_t len = 0;
  size_t bytes = 0;
  int empty = 0;
  for (;;) {
    uint8_t byte;
    if (device_read(dev, &byte, 1) <= 0) {
      // The tally runs over the whole reply: the read numbered wait + 1 ends it.
      if (empty >= wait) break;
      ++empty;
      continue;
    }
    if (++bytes > kReplyMaxBytes || clock_.now_ms() - start > max_ms) {
      // Bytes that never end in a CR: the exchange fails.
      std::memset(cmd_reply, 0, sizeof cmd_reply);
      len = 0;
      reply_noise_ = true;
      break;
    }
    if (byte == kLF) continue;
    if (byte == kCR) break;
    // Characters past 255 are dropped; the reply still ends at its CR.
    if (len < kReplyMax) cmd_reply[len++] = static_cast<char>(byte);
  }
  reply_len_ = len;
  return cmd_reply;
}

int Link::rec_cmd(const char* line) {
  std::memset(rec_ack, 0, sizeof rec_ack);
  rec_babbled_ = false;
  SerialDevice* dev = hCom.get();
  if (!device_write(dev, line ? line : "")) return 1;
  const int got = device_read(dev, reinterpret_cast<uint8_t*>(rec_ack), 4);
  if (got == 4 && std::memcmp(rec_ack, "ok\n\r", 4) == 0) return 0;
  rec_babbled_ = !drain();
  return 1;
}

int Link::open_port(PortSelector& ports) {
  // Never sent with a code that could split or cut the command.
  const std::string op = op_mach_command();
  if (op.empty()) return 1;
  const std::string port = ports.selport();
  // Where the selected instrument sits: the claim held across its restarts
  // follows it there, whatever name it comes back under.
  std::string location;
  for (int i = 0; i < ports.count(); ++i) {
    if (ports.entry(i) == port) {
      location = ports.identity(i).location;
      break;
    }
  }
  if (OpenCom(port, location)) {
    mrx_cmd(op.c_str(), 2);
    if (mrx_cmd("balle\r", 2)[0] != '\0') return 0;
  }
  CloseCom();

  const int count = ports.count();
  if (count >= 1 && ports.text() == port) {
    const int selected = ports.selected_index();
    const int next = (selected < 0 || selected + 1 >= count) ? 0 : selected + 1;
    ports.select(next);
    ports.set_selport(ports.text());
  }
  return 1;
}

}  // namespace mrx
