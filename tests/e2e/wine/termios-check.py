#!/usr/bin/python3
# termios-check.py set|check TTY: "set" puts the tty into settings the link
# never uses (9600 7E2, no flow control, cooked), "check" verifies the link's
# settings are there (115200 8N1, RTS/CTS, raw). The tty keeps its settings
# while the pty master is open, so "check" sees what the last opener set.
import os
import sys
import termios

mode, path = sys.argv[1], sys.argv[2]
fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
iflag, oflag, cflag, lflag, ispeed, ospeed, cc = termios.tcgetattr(fd)

if mode == "set":
    cflag &= ~(termios.CSIZE | termios.CRTSCTS | termios.CBAUD)
    cflag |= termios.CS7 | termios.PARENB | termios.CSTOPB | termios.B9600
    lflag |= termios.ICANON | termios.ECHO
    iflag |= termios.IXON | termios.ICRNL
    termios.tcsetattr(fd, termios.TCSANOW,
                      [iflag, oflag, cflag, lflag, termios.B9600, termios.B9600, cc])
    sys.exit(0)

problems = []
def want(ok, what):
    if not ok:
        problems.append(what)

want(ispeed == termios.B115200 and ospeed == termios.B115200, "115200 baud")
want(cflag & termios.CSIZE == termios.CS8, "8 data bits")
want(not cflag & termios.PARENB, "no parity")
want(not cflag & termios.CSTOPB, "1 stop bit")
want(cflag & termios.CRTSCTS, "RTS/CTS flow control")
want(cflag & termios.CREAD, "receiver on")
want(not lflag & (termios.ICANON | termios.ECHO), "raw input, no echo")
want(not iflag & (termios.IXON | termios.IXOFF), "no XON/XOFF")
if problems:
    print("termios-check: %s lacks: %s (iflag=%#o cflag=%#o lflag=%#o speed=%d/%d)"
          % (path, ", ".join(problems), iflag, cflag, lflag, ispeed, ospeed), file=sys.stderr)
    sys.exit(1)
print("line settings ok: 115200 8N1, RTS/CTS, raw")
