#!/usr/bin/python3
"""mrxsim --usb: the simulated instrument as a USB device in a umockdev
testbed, met through the real port scan.

  udev_mrxsim_usb.py BINDIR [unittest options]

Each case runs "mrxsim --usb ... -- <this script> --inside CASE", so the
checks marked "inside" run as the command in the testbed.
"""

import ctypes
import os
import select
import subprocess
import sys
import tempfile
import time
import tty
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
BIN = os.environ.get('MRX_BIN_DIR', '')
sys.path.insert(0, HERE)
from usb_testbed import usb_ids  # noqa: E402


def mrxcli(*args, timeout=120):
    return subprocess.run([os.path.join(BIN, 'mrxcli')] + list(args), capture_output=True,
                          text=True, timeout=timeout)


class Monitor:
    """The udev events of tty devices, through libudev."""

    def __init__(self):
        lib = ctypes.CDLL('libudev.so.1')
        for name, res, args in (
                ('udev_new', ctypes.c_void_p, []),
                ('udev_monitor_new_from_netlink', ctypes.c_void_p, [ctypes.c_void_p, ctypes.c_char_p]),
                ('udev_monitor_filter_add_match_subsystem_devtype', ctypes.c_int,
                 [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p]),
                ('udev_monitor_enable_receiving', ctypes.c_int, [ctypes.c_void_p]),
                ('udev_monitor_get_fd', ctypes.c_int, [ctypes.c_void_p]),
                ('udev_monitor_receive_device', ctypes.c_void_p, [ctypes.c_void_p]),
                ('udev_device_get_action', ctypes.c_char_p, [ctypes.c_void_p]),
                ('udev_device_get_sysname', ctypes.c_char_p, [ctypes.c_void_p]),
                ('udev_device_unref', ctypes.c_void_p, [ctypes.c_void_p])):
            f = getattr(lib, name)
            f.restype, f.argtypes = res, args
        self.lib = lib
        self.udev = lib.udev_new()
        self.mon = lib.udev_monitor_new_from_netlink(self.udev, b'udev')
        lib.udev_monitor_filter_add_match_subsystem_devtype(self.mon, b'tty', None)
        lib.udev_monitor_enable_receiving(self.mon)
        self.fd = lib.udev_monitor_get_fd(self.mon)

    def wait_for(self, action, sysname, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            r, _, _ = select.select([self.fd], [], [], max(0.0, end - time.monotonic()))
            if not r:
                break
            dev = self.lib.udev_monitor_receive_device(self.mon)
            if not dev:
                continue
            got = (self.lib.udev_device_get_action(dev), self.lib.udev_device_get_sysname(dev))
            self.lib.udev_device_unref(dev)
            if got == (action.encode(), sysname.encode()):
                return True
        return False


def exchange(fd, command, seconds=2.0):
    """Sends a command line, returns the reply up to CR, b'<hangup>' when
    the tty hangs up."""
    os.write(fd, command)
    reply = b''
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        r, _, _ = select.select([fd], [], [], 0.05)
        if not r:
            continue
        try:
            data = os.read(fd, 256)
        except OSError:
            return b'<hangup>'
        if not data:
            return b'<hangup>'
        reply += data
        if b'\r' in reply:
            return reply.replace(b'\n', b'').split(b'\r')[0]
    return reply


def hung_up(fd, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        r, _, _ = select.select([fd], [], [], 0.05)
        if r:
            try:
                if not os.read(fd, 256):
                    return True
            except OSError:
                return True
    return False


def open_raw(path):
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
    tty.setraw(fd)
    return fd


def inside_restart():
    """In the testbed: the FTDI port is found, answers, goes away on "bl"
    with a hang-up and a remove event, and comes back running the bootloader."""
    r = mrxcli('ports')
    assert r.stdout == '/dev/ttyUSB0\nselport: /dev/ttyUSB0\n', r
    monitor = Monitor()
    fd = open_raw('/dev/ttyUSB0')
    reply = exchange(fd, b'ver\r')
    assert reply == b'?', reply
    exchange(fd, b'bl\r')  # answered or not, the port goes away
    assert hung_up(fd, 5), 'no hang-up'
    os.close(fd)
    assert monitor.wait_for('remove', 'ttyUSB0', 5), 'no remove event'
    assert not os.path.exists('/sys/class/tty/ttyUSB0'), 'sysfs still there'
    assert not os.path.exists('/dev/ttyUSB0'), 'device node still there'
    r = mrxcli('ports')
    assert r.stdout == 'selport: 0\n', r
    assert monitor.wait_for('add', 'ttyUSB0', 10), 'no add event'
    r = mrxcli('ports')
    assert r.stdout == '/dev/ttyUSB0\nselport: /dev/ttyUSB0\n', r
    fd = open_raw('/dev/ttyUSB0')
    reply = exchange(fd, b'ver\r')
    os.close(fd)
    assert reply not in (b'', b'?', b'<hangup>'), reply  # the bootloader's version
    with open('/sys/bus/usb-serial/devices/ttyUSB0/latency_timer') as f:
        assert f.read().strip() == '1'
    return 0


INSIDE = {'restart': inside_restart}


class MrxsimUsb(unittest.TestCase):
    def mrxsim(self, *args, timeout=120):
        return subprocess.run([os.path.join(BIN, 'mrxsim')] + list(args), capture_output=True,
                              text=True, timeout=timeout)

    def test_restart_unplugs_and_plugs_the_device(self):
        r = self.mrxsim('--usb', '0403:6015', '--restart-ms', '500', '--',
                        sys.executable, os.path.abspath(__file__), '--inside', 'restart')
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

    def test_cdc_interface_is_found_and_answers(self):
        r = self.mrxsim('--usb', '36af:0100', '--', os.path.join(BIN, 'mrxcli'), 'ports')
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, '/dev/ttyACM0\nselport: /dev/ttyACM0\n')
        r = self.mrxsim('--usb', '36af:0100', '--', os.path.join(BIN, 'mrxcli'), 'probe',
                        '--port', '/dev/ttyACM0')
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

    def test_every_id_of_the_list_is_a_port_the_scan_takes(self):
        # The ids of ports/usb_ids.h, each as the device mrxsim --usb makes.
        own, converter = usb_ids()
        for vid, pid in own + [converter]:
            ids = '%04x:%04x' % (vid, pid)
            with self.subTest(ids=ids):
                r = self.mrxsim('--usb', ids, '--', os.path.join(BIN, 'mrxcli'), 'ports')
                self.assertEqual(r.returncode, 0, r.stderr)
                port = '/dev/ttyUSB0' if (vid, pid) == converter else '/dev/ttyACM0'
                self.assertEqual(r.stdout, '%s\nselport: %s\n' % (port, port))

    def test_other_device_is_not_listed(self):
        r = self.mrxsim('--usb', '1234:5678', '--', os.path.join(BIN, 'mrxcli'), 'ports')
        self.assertEqual(r.stdout, 'selport: \n', r.stderr)

    def test_exit_status_is_the_commands(self):
        for code in (0, 7):
            r = self.mrxsim('--usb', '0403:6015', '--', 'sh', '-c', 'exit %d' % code)
            self.assertEqual(r.returncode, code, r.stderr)
        r = self.mrxsim('--usb', '0403:6015', '--', '/nonexistent/program')
        self.assertEqual(r.returncode, 127)

    def test_bad_usb_ids_are_refused(self):
        for bad in ('403:6015', '0403', '0403:60g5', '0403:6015:1'):
            r = self.mrxsim('--usb', bad, '--', 'true')
            self.assertEqual(r.returncode, 2, bad)
            self.assertIn('VID:PID', r.stderr, bad)

    def test_update_through_the_scan(self):
        with tempfile.TemporaryDirectory() as work:
            loadfile = os.path.join(work, 'app.srec')
            subprocess.run([sys.executable, os.path.join(HERE, 'update_make_loadfile.py'),
                            loadfile, '64'], check=True, stdout=subprocess.DEVNULL)
            os.mkdir(os.path.join(work, 'report'))
            r = subprocess.run([os.path.join(BIN, 'mrxsim'), '--usb', '0403:6015',
                                '--restart-ms', '500', '--', os.path.join(BIN, 'mrxcli'),
                                'update', loadfile], capture_output=True, text=True,
                               timeout=240, cwd=work)
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
            self.assertIn('done: update successful', r.stdout)

    def test_latency_timer_of_16_refuses_the_update(self):
        with tempfile.TemporaryDirectory() as work:
            loadfile = os.path.join(work, 'app.srec')
            subprocess.run([sys.executable, os.path.join(HERE, 'update_make_loadfile.py'),
                            loadfile, '4'], check=True, stdout=subprocess.DEVNULL)
            r = self.mrxsim('--usb', '0403:6015', '--latency-timer', '16', '--',
                            os.path.join(BIN, 'mrxcli'), 'update', loadfile)
            self.assertNotEqual(r.returncode, 0)
            self.assertIn("Bad USB Serial Port 'latency timer' value", r.stderr)
            self.assertIn('echo 1 | sudo tee /sys/bus/usb-serial/devices/ttyUSB0/latency_timer',
                          r.stderr)


if __name__ == '__main__':
    if len(sys.argv) >= 3 and sys.argv[1] == '--inside':
        BIN = os.environ['MRX_BIN_DIR']
        sys.exit(INSIDE[sys.argv[2]]())
    if len(sys.argv) < 2:
        sys.exit('usage: udev_mrxsim_usb.py BINDIR')
    BIN = os.path.abspath(sys.argv.pop(1))
    os.environ['MRX_BIN_DIR'] = BIN
    # Port claims in a folder of the test's own, never the system's lock folder.
    import tempfile
    locks = tempfile.TemporaryDirectory(prefix='mrx-locks.')
    os.environ['MRX5_LOCK_DIR'] = locks.name
    unittest.main(verbosity=2)
