#!/usr/bin/python3
"""The Linux registry view and mrxcli ports in a umockdev testbed, checked
against pyserial's port listing.

Run inside umockdev-wrapper: udev_ports.py BINDIR
"""

import os
import re
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, '..', '..'))
sys.path.insert(0, HERE)
from usb_testbed import load_usb_module, usb_ids  # noqa: E402

BIN = None


def parse_dump(text):
    """The registry text of mrxcli ports --dump as {key: {name: data}}."""
    keys, current = {}, None
    for line in text.splitlines():
        if line.startswith('['):
            current = line[1:-1]
            keys.setdefault(current, {})
        else:
            m = re.match(r'^"((?:[^"\\]|\\.)*)"=(.*)$', line)
            assert m and current is not None, 'odd dump line: %r' % line
            name = m.group(1).replace('\\\\', '\\')
            data = m.group(2)
            if data.startswith('"'):
                data = data[1:-1].replace('\\\\', '\\').replace('\\"', '"')
            keys[current][name] = data
    return keys


def pyserial_ports(env):
    """{device: (vid, pid, serial)} of the USB ports pyserial lists."""
    out = subprocess.run(['/usr/bin/python3', '-m', 'serial.tools.list_ports', '-v'], env=env,
                         capture_output=True, text=True, timeout=60, check=True).stdout
    ports, device = {}, None
    for line in out.splitlines():
        if line and not line.startswith(' '):
            device = line.split()[0]
        m = re.search(r'hwid: USB VID:PID=([0-9A-F]{4}):([0-9A-F]{4})(?: SER=(\S+))?', line)
        if m and device:
            ports[device] = (m.group(1), m.group(2), m.group(3))
    return ports


USB = 'SYSTEM\\CurrentControlSet\\Enum\\USB\\'
FTDI = 'SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS\\'
SERIALCOMM = 'HARDWARE\\DEVICEMAP\\SERIALCOMM\\'


class UdevView(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        m = load_usb_module()
        cls.tb, cls.env = m.new_testbed()
        cls.devices = [
            m.UsbSerialDevice(cls.tb, 0x0403, 0x6015, 'ftdi', port='1-1', tty_name='ttyUSB0',
                              serial='FT1234A', latency_timer=16),
            m.UsbSerialDevice(cls.tb, 0x0403, 0x6001, 'ftdi', port='1-2', tty_name='ttyUSB1',
                              serial='A9XYZ', latency_timer=1),
            m.UsbSerialDevice(cls.tb, 0x36AF, 0x0100, 'cdc', port='1-3', tty_name='ttyACM0',
                              serial='MRX5-0001'),
        ]
        for d in cls.devices:
            d.plug()
        # A board serial port (a parent device, no USB) and a virtual console
        # (no parent device: not a serial port).
        cls.tb.add_from_string('P: /devices/platform/serial8250\nE: SUBSYSTEM=platform\n'
                               'E: DRIVER=serial8250\n')
        cls.tb.add_from_string('P: /devices/platform/serial8250/tty/ttyS0\nN: ttyS0\n'
                               'E: SUBSYSTEM=tty\nE: DEVNAME=/dev/ttyS0\nA: dev=4:64\n')
        cls.tb.add_from_string('P: /devices/virtual/tty/tty0\nN: tty0\nE: SUBSYSTEM=tty\n'
                               'E: DEVNAME=/dev/tty0\nA: dev=4:0\n')

    @classmethod
    def tearDownClass(cls):
        for d in cls.devices:
            d.unplug()

    def mrxcli(self, *args):
        return subprocess.run([os.path.join(BIN, 'mrxcli'), 'ports'] + list(args), env=self.env,
                              capture_output=True, text=True, timeout=60)

    def dump(self):
        r = self.mrxcli('--dump')
        self.assertEqual(r.returncode, 0, r.stderr)
        return parse_dump(r.stdout)

    def test_scan_lists_the_instrument_ports(self):
        r = self.mrxcli()
        self.assertEqual(r.returncode, 0, r.stderr)
        # ttyUSB0 through the FTDI 0403:6015, ttyACM0 through 36AF:0100 interface 0.
        self.assertEqual(r.stdout, '/dev/ttyACM0\n/dev/ttyUSB0\nselport: /dev/ttyACM0\n')

    def test_verbose_tells_why(self):
        r = self.mrxcli('--verbose')
        self.assertEqual(r.returncode, 0, r.stderr)
        for want in ('candidate "/dev/ttyUSB1"',
                     'found 1 latency 1 vid 403 pid 6001 kind 0: not taken',
                     'found 1 latency 16 vid 403 pid 6015 kind 0: taken',
                     'candidate "/dev/ttyS0"'):
            self.assertIn(want, r.stderr)

    def test_serial_port_map(self):
        keys = self.dump()
        self.assertEqual(keys[SERIALCOMM], {
            '\\Device\\ttyUSB0': '/dev/ttyUSB0', '\\Device\\ttyUSB1': '/dev/ttyUSB1',
            '\\Device\\ttyACM0': '/dev/ttyACM0', '\\Device\\ttyS0': '/dev/ttyS0'})

    def test_usb_and_ftdi_keys(self):
        keys = self.dump()
        params = {k: v for k, v in keys.items() if k.endswith('\\Device Parameters\\')}
        self.assertEqual(params, {
            USB + 'VID_0403&PID_6015\\FT1234A\\Device Parameters\\': {'PortName': '/dev/ttyUSB0'},
            USB + 'VID_0403&PID_6015&MI_00\\1-1:1.0\\Device Parameters\\': {'PortName': '/dev/ttyUSB0'},
            USB + 'VID_0403&PID_6001\\A9XYZ\\Device Parameters\\': {'PortName': '/dev/ttyUSB1'},
            USB + 'VID_0403&PID_6001&MI_00\\1-2:1.0\\Device Parameters\\': {'PortName': '/dev/ttyUSB1'},
            USB + 'VID_36AF&PID_0100\\MRX5-0001\\Device Parameters\\': {'PortName': '/dev/ttyACM0'},
            USB + 'VID_36AF&PID_0100&MI_00\\1-3:1.0\\Device Parameters\\': {'PortName': '/dev/ttyACM0'},
            FTDI + 'VID_0403+PID_6015+FT1234AA\\0000\\Device Parameters\\':
                {'PortName': '/dev/ttyUSB0', 'LatencyTimer': 'dword:16'},
            FTDI + 'VID_0403+PID_6001+A9XYZA\\0000\\Device Parameters\\':
                {'PortName': '/dev/ttyUSB1', 'LatencyTimer': 'dword:1'},
        })

    def test_agrees_with_pyserial(self):
        listed = pyserial_ports(self.env)
        keys = self.dump()
        ours = {}
        for key, values in keys.items():
            m = re.match(r'^' + re.escape(USB) + r'VID_([0-9A-F]{4})&PID_([0-9A-F]{4})\\([^\\]+)\\Device Parameters\\$', key)
            if m:
                ours[values['PortName']] = (m.group(1), m.group(2), m.group(3))
        self.assertEqual(ours, listed)
        for key, values in keys.items():
            m = re.match(r'^' + re.escape(FTDI) + r'VID_([0-9A-F]{4})\+PID_([0-9A-F]{4})\+', key)
            if m and 'PortName' in values:
                self.assertEqual(listed[values['PortName']][:2], (m.group(1), m.group(2)))

    def test_latency_change_is_seen_by_the_next_scan(self):
        path = self.devices[0].port_path
        self.tb.set_attribute('/sys' + path, 'latency_timer', '1')
        try:
            keys = self.dump()
            self.assertEqual(keys[FTDI + 'VID_0403+PID_6015+FT1234AA\\0000\\Device Parameters\\']
                             ['LatencyTimer'], 'dword:1')
        finally:
            self.tb.set_attribute('/sys' + path, 'latency_timer', '16')

    def test_latency_timer_that_is_no_number_is_a_registry_error(self):
        path = self.devices[1].port_path
        self.tb.set_attribute('/sys' + path, 'latency_timer', '1\x01; rm -rf /')
        try:
            r = self.mrxcli()
            self.assertEqual(r.returncode, 2)
            self.assertEqual(r.stdout, '')
            self.assertIn('registry error', r.stderr)
            self.assertIn(path + '/latency_timer', r.stderr)
        finally:
            self.tb.set_attribute('/sys' + path, 'latency_timer', '1')

    def test_odd_udev_values_are_bounded(self):
        m = load_usb_module()
        odd = m.UsbSerialDevice(self.tb, 0x36AF, 0x0101, 'cdc', port='1-4', tty_name='ttyACM1',
                                serial='X')
        odd.plug()
        self.tb.set_attribute('/sys' + odd.usb_path, 'serial', 'a\\b' * 200)
        bad_ids = m.UsbSerialDevice(self.tb, 0x36AF, 0x0101, 'cdc', port='1-5', tty_name='ttyACM2',
                                    serial='X')
        bad_ids.plug()
        self.tb.set_attribute('/sys' + bad_ids.usb_path, 'idVendor', '36AFF\n')
        try:
            keys = self.dump()
            odd_keys = [k for k in keys if k.startswith(USB + 'VID_36AF&PID_0101\\')
                        and k.endswith('\\Device Parameters\\')]
            self.assertEqual(len(odd_keys), 1, odd_keys)
            instance = odd_keys[0][len(USB + 'VID_36AF&PID_0101\\'):-len('\\Device Parameters\\')]
            self.assertEqual(instance, ('a_b' * 22)[:64])  # bounded, no separators
            self.assertEqual(keys[odd_keys[0]], {'PortName': '/dev/ttyACM1'})
            # Unreadable ids: a serial port, but no USB key.
            self.assertEqual(keys[SERIALCOMM]['\\Device\\ttyACM2'], '/dev/ttyACM2')
            self.assertFalse([k for k in keys if 'PortName' in keys[k] and keys[k]['PortName'] ==
                              '/dev/ttyACM2' and k.startswith(USB)])
            r = self.mrxcli()
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(r.stdout, '/dev/ttyACM0\n/dev/ttyACM1\n/dev/ttyUSB0\nselport: /dev/ttyACM0\n')
        finally:
            odd.unplug()
            bad_ids.unplug()

    def test_every_id_of_the_list_is_taken_and_no_other(self):
        # The ids of ports/usb_ids.h, each as the device the helper makes of
        # it, and a product id next to each vendor's.
        m = load_usb_module()
        own, converter = usb_ids()
        extra, want = [], []
        for i, (vid, pid) in enumerate(own + [converter] + [(v, p + 0x40) for v, p in own]):
            kind = 'ftdi' if (vid, pid) == converter else 'cdc'
            tty = ('ttyUSB%d' if kind == 'ftdi' else 'ttyACM%d') % (20 + i)
            d = m.UsbSerialDevice(self.tb, vid, pid, kind, port='2-%d' % (i + 1), tty_name=tty,
                                  serial='ID%d' % i, latency_timer=1)
            d.plug()
            extra.append(d)
            if (vid, pid) in own or (vid, pid) == converter:
                want.append('/dev/' + tty)
        try:
            r = self.mrxcli()
            self.assertEqual(r.returncode, 0, r.stderr)
            listed = r.stdout.splitlines()[:-1]
            self.assertEqual(sorted(p for p in listed if p.startswith('/dev/tty') and
                                    int(re.sub(r'\D', '', p)) >= 20), sorted(want))
        finally:
            for d in extra:
                d.unplug()

    def test_unplugged_device_is_gone_from_the_scan(self):
        d = self.devices[2]
        d.unplug()
        try:
            r = self.mrxcli()
            self.assertEqual(r.stdout, '/dev/ttyUSB0\nselport: /dev/ttyUSB0\n')
            self.assertNotIn('\\Device\\ttyACM0', self.dump()[SERIALCOMM])
        finally:
            d.plug()
        self.assertEqual(self.mrxcli().stdout, '/dev/ttyACM0\n/dev/ttyUSB0\nselport: /dev/ttyACM0\n')


if __name__ == '__main__':
    if len(sys.argv) < 2:
        sys.exit('usage: udev_ports.py BINDIR (inside umockdev-wrapper)')
    BIN = sys.argv.pop(1)
    if 'libumockdev-preload' not in os.environ.get('LD_PRELOAD', ''):
        sys.exit('udev_ports.py: run inside umockdev-wrapper')
    unittest.main(verbosity=2)
