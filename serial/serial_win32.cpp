// Win32 serial ports: CreateFileW on "//./NAME", the link's device control
// block and time-outs, synchronous ReadFile/WriteFile.
#include <windows.h>

#include <string>

#include "serial/serial_device.h"

namespace mrx {
namespace {

static_assert(sizeof(DCB) == 28, "DCBlength must be 28");

constexpr size_t kMaxPath = 1024;  // wide characters, NUL included

class Win32SerialDevice : public SerialDevice {
 public:
  explicit Win32SerialDevice(HANDLE h) : h_(h) {}
  ~Win32SerialDevice() override { CloseHandle(h_); }

  int read(uint8_t* buf, size_t n) override {
    if (dead_) return -1;
    if (n == 0) return 0;
    DWORD got = 0;
    const DWORD want = n > 0xFFFF ? 0xFFFF : static_cast<DWORD>(n);
    if (!ReadFile(h_, buf, want, &got, nullptr)) return -1;
    return static_cast<int>(got);
  }

  // The port's write time-outs bound each WriteFile: one that returns with
  // fewer bytes than asked has timed out.
  bool write(const uint8_t* data, size_t n) override {
    if (dead_) return false;
    size_t done = 0;
    while (done < n) {
      const size_t left = n - done;
      const DWORD chunk = left > 0x10000 ? 0x10000 : static_cast<DWORD>(left);
      DWORD wrote = 0;
      if (!WriteFile(h_, data + done, chunk, &wrote, nullptr) || wrote < chunk) {
        dead_ = true;
        return false;
      }
      done += wrote;
    }
    return true;
  }

 private:
  HANDLE h_;
  bool dead_ = false;
};

// "//./" + name as wide text in the system code page; empty when the name
// does not fit or could name anything but a device in the device namespace.
std::wstring device_path(const std::string& name) {
  if (name.empty() || name.find_first_of("/\\:") != std::string::npos) return {};
  const int len = MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()),
                                      nullptr, 0);
  if (len <= 0 || static_cast<size_t>(len) + 4 >= kMaxPath) return {};
  std::wstring wide(static_cast<size_t>(len), L'\0');
  MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), wide.data(), len);
  return L"//./" + wide;
}

// A claim is a named mutex of the session, "Local\mrx5-port-COM5": it exists
// while a handle to it is open, and ends with the process however it ends.
class MutexClaim : public PortClaim {
 public:
  explicit MutexClaim(HANDLE h) : h_(h) {}
  ~MutexClaim() override {
    CloseHandle(h_);
    if (location_) CloseHandle(location_);
  }
  // The instrument's USB location as well: "Local\mrx5-usb-<location>".
  bool add_location(const std::string& location) {
    std::wstring key = L"Local\\mrx5-usb-";
    for (unsigned char c : location)  // backslashes are not allowed in the name
      key += c == '\\' ? L'_' : static_cast<wchar_t>(c);
    HANDLE h = CreateMutexW(nullptr, FALSE, key.c_str());
    if (h == nullptr) return true;  // no name to hold: the port's own claim stands
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
      CloseHandle(h);
      return false;
    }
    location_ = h;
    return true;
  }

 private:
  HANDLE h_;
  HANDLE location_ = nullptr;
};

class Win32SerialBackend : public SerialBackend {
 public:
  std::unique_ptr<PortClaim> claim(const std::string& name) override {
    const std::wstring path = device_path(name);
    if (path.empty()) return nullptr;
    std::wstring port = path.substr(4);  // without "//./"
    for (wchar_t& c : port)
      if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    const std::wstring key = L"Local\\mrx5-port-" + port;
    HANDLE h = CreateMutexW(nullptr, FALSE, key.c_str());
    if (h == nullptr) return nullptr;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
      CloseHandle(h);
      return nullptr;
    }
    return std::make_unique<MutexClaim>(h);
  }

  std::unique_ptr<PortClaim> claim_device(const std::string& name, const std::string& location,
                                          std::string& why) override {
    auto c = claim(name);
    if (!c) {
      why = name + " is in use by another update or program";
      return nullptr;
    }
    if (!location.empty() && !static_cast<MutexClaim&>(*c).add_location(location)) {
      why = "the instrument on " + name + " is in use by another update";
      return nullptr;
    }
    return c;
  }

  std::unique_ptr<SerialDevice> open_device(const std::string& name, std::string& why) override {
    DWORD error = ERROR_SUCCESS;
    auto dev = open_with(name, error);
    if (dev) return dev;
    switch (error) {
      case ERROR_ACCESS_DENIED:
      case ERROR_SHARING_VIOLATION:
        why = name + " is in use by another program";
        break;
      case ERROR_FILE_NOT_FOUND:
      case ERROR_PATH_NOT_FOUND:
        why = name + " is not there: check the cable, or mrxcli ports for the port's name";
        break;
      case ERROR_SUCCESS:
        why = name + " is not a serial port (its line settings cannot be set)";
        break;
      default:
        why = "cannot open " + name + " (Windows error " + std::to_string(error) + ")";
    }
    return nullptr;
  }

  std::unique_ptr<SerialDevice> open(const std::string& name) override {
    DWORD error = ERROR_SUCCESS;
    return open_with(name, error);
  }

 private:
  // error: why CreateFile failed (ERROR_SUCCESS: the handle opened, the
  // settings did not take).
  std::unique_ptr<SerialDevice> open_with(const std::string& name, DWORD& error) {
    const std::wstring path = device_path(name);
    HANDLE h = INVALID_HANDLE_VALUE;
    if (!path.empty())
      h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                      nullptr);
    error = path.empty() ? ERROR_INVALID_NAME
            : h == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;

    // Every step runs; on an invalid handle its call simply fails.
    DCB dcb{};
    dcb.DCBlength = sizeof(DCB);
    GetCommState(h, &dcb);
    dcb.BaudRate = 115200;
    dcb.fBinary = 1;
    dcb.fParity = 0;
    dcb.fOutxCtsFlow = 1;
    dcb.fOutxDsrFlow = 0;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fDsrSensitivity = 0;
    dcb.fTXContinueOnXoff = 0;
    dcb.fOutX = 0;
    dcb.fInX = 0;
    dcb.fErrorChar = 0;
    dcb.fNull = 0;
    dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
    dcb.fAbortOnError = 0;
    dcb.XonLim = 2048;
    dcb.XoffLim = 512;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.XonChar = 0;
    dcb.XoffChar = 0;
    dcb.ErrorChar = 0;
    dcb.EvtChar = 0;
    dcb.EofChar = 13;
    SetCommState(h, &dcb);

    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = kReadTimeoutMs;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = kReadTimeoutMs;
    // Writes are bounded too, so that a stopped peer or CTS held low fails
    // the write instead of hanging it.
    timeouts.WriteTotalTimeoutMultiplier = kWriteTimeoutPerByteMs;
    timeouts.WriteTotalTimeoutConstant = kWriteTimeoutConstantMs;
    const bool ok = SetCommTimeouts(h, &timeouts) != 0;

    if (!ok) {
      // Not a usable port: do not keep it locked.
      if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
      return nullptr;
    }
    return std::make_unique<Win32SerialDevice>(h);
  }
};

}  // namespace

SerialBackend& platform_serial_backend() {
  static Win32SerialBackend backend;
  return backend;
}

}  // namespace mrx
