#!/usr/bin/python3
"""mrxcli doctor in umockdev testbeds: no instrument (and the devices that
come close), the FTDI latency timer at 16 ms, a device node this user may
not open (run as nobody), ModemManager and brltty (stand-in processes of
those names), and the port held by another process.

  udev_doctor.py BINDIR
"""

import os
import stat
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, '..', '..'))
sys.path.insert(0, HERE)
from usb_testbed import load_usb_module  # noqa: E402

BIN = None


M = None


class Bed:
    """A testbed with the given devices plugged in; the test's own hold on
    each pty slave is let go, so only the processes a test starts hold one."""

    def __init__(self, *devices):
        self.tb, self.env = M.new_testbed()
        os.chmod(self.tb.get_root_dir(), 0o755)  # for the runs as nobody
        self.devices = []
        for vid, pid, kind, tty, latency in devices:
            d = M.UsbSerialDevice(self.tb, vid, pid, kind, port='1-%d' % (len(self.devices) + 1),
                                  tty_name=tty, serial='S%d' % len(self.devices),
                                  latency_timer=latency)
            d.plug()
            null = os.open(os.devnull, os.O_RDWR)
            os.dup2(null, d._slave)
            os.close(null)
            self.devices.append(d)
        self.procs = []
        self.tmp = tempfile.mkdtemp(prefix='mrx-doctor.')
        os.chmod(self.tmp, 0o755)
        # The claim the doctor tries: in a lock folder of the test's own.
        locks = os.path.join(self.tmp, 'locks')
        os.mkdir(locks)
        os.chmod(locks, 0o1777)
        self.env['MRX5_LOCK_DIR'] = locks

    def pts(self, i=0):
        return self.devices[i]._pts

    def doctor(self, *args, user=None, env=None):
        cmd = [os.path.join(BIN, 'mrxcli'), 'doctor'] + list(args)
        if user:
            cmd = ['setpriv', '--reuid=' + user, '--regid=' + user, '--clear-groups', '--'] + cmd
            # The doctor opens the port: the testbed's ioctl sockets must let this user in.
            for d, _, files in os.walk(self.tb.get_root_dir()):
                for name in files:
                    path = os.path.join(d, name)
                    if stat.S_ISSOCK(os.lstat(path).st_mode):
                        os.chmod(path, 0o777)
        e = dict(self.env)
        e.update(env or {})
        r = subprocess.run(cmd, env=e, capture_output=True, text=True, timeout=60)
        return r.returncode, r.stdout, r.stderr

    def process_named(self, name, stdin=None):
        """A sleeping process whose name (comm) is name."""
        exe = os.path.join(self.tmp, name)
        shutil.copy('/bin/sleep', exe)
        p = subprocess.Popen([exe, '60'], stdin=stdin)
        self.procs.append(p)
        return p

    def close(self):
        for p in self.procs:
            p.kill()
            p.wait()
        shutil.rmtree(self.tmp)


FTDI, CDC = 'ftdi', 'cdc'


class Doctor(unittest.TestCase):
    def bed(self, *devices):
        b = Bed(*devices)
        self.addCleanup(b.close)
        return b

    def test_no_instrument_names_the_devices_that_come_close(self):
        b = self.bed((0x0403, 0x6001, FTDI, 'ttyUSB0', 1), (0x36AF, 0x0102, CDC, 'ttyACM0', None))
        rc, out, err = b.doctor()
        self.assertEqual(rc, 1, out + err)
        self.assertIn('problem: no instrument port found; USB devices of the instrument\'s '
                      'vendors with other product ids:', out)
        self.assertIn('0403:6001 (FT230X Basic UART)', out)
        self.assertIn('36af:0102 (MRX5)', out)
        self.assertIn('1 problem stands between this PC and an update', out)

    def test_nothing_at_all(self):
        b = self.bed()
        rc, out, _ = b.doctor()
        self.assertEqual(rc, 1)
        self.assertIn('problem: no instrument port found\n  fix: plug in the MRX5', out)

    def test_latency_timer_16(self):
        b = self.bed((0x0403, 0x6015, FTDI, 'ttyUSB0', 16))
        rc, out, _ = b.doctor()
        self.assertEqual(rc, 1, out)
        self.assertIn('ok: port /dev/ttyUSB0 (the first the scan lists)', out)
        self.assertIn('problem: the FTDI latency timer of /dev/ttyUSB0 is 16 ms; an update needs '
                      '1 ms\n  fix: echo 1 | sudo tee /sys/bus/usb-serial/devices/ttyUSB0/'
                      'latency_timer; to keep it for every plug-in, install the mrx5-tools', out)
        # The same port through a link of another name (as /dev/serial/by-id/ has).
        link = os.path.join(b.tmp, 'usb-FTDI_FT230X-if00-port0')
        os.symlink(b.pts(), link)
        rc, out, _ = b.doctor('--port', link)
        self.assertEqual(rc, 1, out)
        self.assertIn('ok: port %s (the scan lists it)' % link, out)
        self.assertIn('problem: the FTDI latency timer of %s is 16 ms' % link, out)
        b.tb.set_attribute('/sys' + b.devices[0].port_path, 'latency_timer', '1')
        rc, out, _ = b.doctor('--port', 'ttyUSB0')
        self.assertEqual(rc, 0, out)
        self.assertIn('ok: the FTDI latency timer of ttyUSB0 is 1 ms', out)
        self.assertIn('ok: port ttyUSB0 (the scan lists it)', out)
        self.assertIn('nothing stands between this PC and an update', out)

    def test_a_clear_instrument_port(self):
        b = self.bed((0x36AF, 0x0100, CDC, 'ttyACM0', None))
        rc, out, _ = b.doctor()
        self.assertEqual(rc, 0, out)
        for want in ('ok: port /dev/ttyACM0', 'ok: /dev/ttyACM0 is readable and writable by root',
                     'ok: no other process holds /dev/ttyACM0'):
            self.assertIn(want, out)
        self.assertNotIn('latency', out)  # not a converter

    def test_device_node_this_user_may_not_open(self):
        b = self.bed((0x36AF, 0x0101, CDC, 'ttyACM0', None))
        os.chmod(b.pts(), 0o600)
        rules = os.path.join(b.tmp, 'rules')
        os.mkdir(rules)
        no_rules = {'MRX5_UDEV_RULES_DIRS': os.path.join(b.tmp, 'none')}
        rc, out, err = b.doctor(user='65534', env=no_rules)
        self.assertEqual(rc, 1, out + err)
        self.assertIn('problem: /dev/ttyACM0 is not readable and writable by nobody (group ', out)
        self.assertIn('the udev rules 70-mrx5.rules are not installed\n  fix: install the '
                      'mrx5-tools package, or: sudo cp packaging/70-mrx5.rules', out)
        shutil.copy(os.path.join(SOURCE, 'packaging', '70-mrx5.rules'), rules)
        rc, out, _ = b.doctor(user='65534', env={'MRX5_UDEV_RULES_DIRS': rules})
        self.assertEqual(rc, 1, out)
        self.assertIn('the udev rules are in %s/70-mrx5.rules but the node has no uaccess tag\n'
                      '  fix: unplug the instrument and plug it in again' % rules, out)
        os.chmod(b.pts(), 0o666)
        rc, out, err = b.doctor(user='65534', env=no_rules)
        self.assertEqual(rc, 0, out + err)
        self.assertIn('ok: /dev/ttyACM0 is readable and writable by nobody', out)

    def test_a_port_name_that_is_no_device(self):
        b = self.bed((0x36AF, 0x0100, CDC, 'ttyACM0', None))
        rc, out, _ = b.doctor('--port', 'ttyACM7')
        self.assertEqual(rc, 1, out)
        self.assertIn('note: port ttyACM7 is not among the instrument ports the scan lists', out)
        self.assertIn('problem: /dev/ttyACM7 does not exist', out)

    def test_modemmanager(self):
        b = self.bed((0x36AF, 0x0100, CDC, 'ttyACM0', None))
        b.process_named('ModemManager')
        rc, out, _ = b.doctor()
        self.assertEqual(rc, 1, out)
        self.assertIn('problem: ModemManager is running and not told to ignore /dev/ttyACM0', out)
        b.tb.set_property('/sys' + b.devices[0].tty_path, 'ID_MM_DEVICE_IGNORE', '1')
        rc, out, _ = b.doctor()
        self.assertEqual(rc, 0, out)
        self.assertIn('ok: ModemManager runs and is told to ignore /dev/ttyACM0', out)

    def test_brltty_with_an_ftdi_device(self):
        b = self.bed((0x0403, 0x6015, FTDI, 'ttyUSB0', 1))
        rc, out, _ = b.doctor()
        self.assertEqual(rc, 0, out)
        b.process_named('brltty')
        rc, out, _ = b.doctor()
        self.assertEqual(rc, 1, out)
        self.assertIn('problem: brltty is running and claims FTDI devices for braille displays, '
                      'which takes the serial port away: 0403:6015', out)
        self.assertIn('fix: sudo systemctl stop brltty-udev.service', out)

    def test_port_held_by_another_process(self):
        b = self.bed((0x8765, 0x1256, CDC, 'ttyACM0', None))
        with open(b.pts(), 'rb', buffering=0) as held:
            p = b.process_named('otherterm', stdin=held)
            rc, out, _ = b.doctor()
        self.assertEqual(rc, 1, out)
        self.assertIn('problem: /dev/ttyACM0 is held by otherterm (process %d)\n'
                      '  fix: close otherterm, or: kill %d' % (p.pid, p.pid), out)


if __name__ == '__main__':
    if len(sys.argv) < 2:
        sys.exit('usage: udev_doctor.py BINDIR')
    BIN = sys.argv.pop(1)
    M = load_usb_module()
    unittest.main(verbosity=2)
