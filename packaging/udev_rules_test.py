#!/usr/bin/python3
"""The udev rules, run by the system's udevadm on devices in a umockdev
testbed: udevadm test reads only these rules (bind-mounted over the rules
folders in a mount namespace of its own, with a scratch /run) and reports the
properties, tags and attribute writes each device gets.

  udev_rules_test.py RULES_FILE
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(SOURCE, 'tests', 'e2e'))
from usb_testbed import load_usb_module, usb_ids  # noqa: E402

RULES = None


def udevadm_test(env, rules_file, syspath, action='add'):
    """udevadm test on syspath with rules_file as the only rules: (status, stdout, stderr)."""
    rules_dir = tempfile.mkdtemp(prefix='mrx-rules.')
    empty_dir = tempfile.mkdtemp(prefix='mrx-norules.')
    try:
        shutil.copy(rules_file, os.path.join(rules_dir, os.path.basename(rules_file)))
        script = ('set -e; mount -t tmpfs tmpfs /run; '
                  'for d in /lib/udev/rules.d /usr/lib/udev/rules.d /etc/udev/rules.d; do '
                  '[ -d "$d" ] && mount --bind "$2" "$d"; done; '
                  'mount --bind "$1" /etc/udev/rules.d; '
                  'exec udevadm --debug test --action="$3" "$4"')
        r = subprocess.run(['unshare', '--mount', '--propagation', 'private', 'sh', '-c', script,
                            'sh', rules_dir, empty_dir, action, '/sys' + syspath],
                           env=env, capture_output=True, text=True, timeout=60)
        return r.returncode, r.stdout, r.stderr
    finally:
        shutil.rmtree(rules_dir)
        shutil.rmtree(empty_dir)


def properties(stdout):
    props = {}
    for line in stdout.splitlines():
        if '=' in line and line.split('=', 1)[0].isupper():
            key, value = line.split('=', 1)
            props[key] = value
    return props


def attribute_writes(log):
    """[(attribute file name, value)] that udevadm says the rules write."""
    writes = []
    for line in log.splitlines():
        if ' ATTR ' in line and ' writing ' in line:
            path = line.split(" ATTR '", 1)[1].split("'", 1)[0]
            value = line.rsplit(" writing '", 1)[1].rstrip("'")
            writes.append((os.path.basename(path), value))
    return writes


def rule_complaints(log, rules_name):
    """Lines where udev finds fault with the rules file."""
    words = ('invalid', 'unknown', 'error', 'ignoring', 'failed to', 'unexpected')
    return [line for line in log.splitlines()
            if rules_name in line and any(w in line.lower() for w in words)]


class Rules(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if os.geteuid() != 0:
            raise unittest.SkipTest('needs root for a mount namespace')
        m = load_usb_module()
        cls.m = m
        cls.tb, cls.env = m.new_testbed()
        cls.devices = {}
        # Every id of the tool's list (ports/usb_ids.h) and near misses.
        own, converter = usb_ids()
        cls.ours = set(own) | {converter}
        misses = [(converter[0], 0x6001), (0x8765, 0x1257), (0x36AF, 0x0102)]
        table = []
        for vid, pid in [converter] + own + misses:
            kind = 'ftdi' if vid == converter[0] else 'cdc'
            n = sum(1 for row in table if row[3] == kind)
            tty = ('ttyUSB%d' if kind == 'ftdi' else 'ttyACM%d') % n
            table.append(('%04x-%04x' % (vid, pid), vid, pid, kind, tty))
        for i, (name, vid, pid, kind, tty) in enumerate(table):
            d = m.UsbSerialDevice(cls.tb, vid, pid, kind, port='1-%d' % (i + 1), tty_name=tty,
                                  serial='S%d' % i, latency_timer=16)
            d.plug()
            cls.devices[name] = d

    def run_rules(self, syspath, action='add', rules=None):
        rules = rules or RULES
        rc, out, err = udevadm_test(self.env, rules, syspath, action)
        self.assertEqual(rc, 0, err[-3000:])
        self.assertIn('Reading rules file: /etc/udev/rules.d/' + os.path.basename(rules), err)
        return properties(out), attribute_writes(err), err

    def test_rules_parse_without_complaint(self):
        _, _, log = self.run_rules(self.devices['0403-6015'].tty_path)
        self.assertEqual(rule_complaints(log, os.path.basename(RULES)), [])

    def test_a_broken_rule_is_reported(self):
        # The check above can fail: udev names a rule it cannot parse.
        broken = os.path.join(tempfile.mkdtemp(prefix='mrx-broken.'), '70-mrx5.rules')
        try:
            with open(RULES) as src, open(broken, 'w') as dst:
                dst.write(src.read() + '\nSUBSYSTEM=="tty", ATTRS{idVendor}="36af", BOGUS{x}="1"\n')
            _, _, log = self.run_rules(self.devices['0403-6015'].tty_path, rules=broken)
            self.assertNotEqual(rule_complaints(log, '70-mrx5.rules'), [])
        finally:
            shutil.rmtree(os.path.dirname(broken))

    def test_ports_of_the_instrument_and_others(self):
        # device: (the user may open it, ModemManager leaves it alone)
        for name, d in self.devices.items():
            ours = (d.vid, d.pid) in self.ours
            with self.subTest(device=name):
                props, writes, _ = self.run_rules(d.tty_path)
                self.assertEqual('uaccess' in props.get('TAGS', '').split(':'), ours, props)
                self.assertEqual(props.get('ID_MM_DEVICE_IGNORE') == '1', ours, props)
                self.assertEqual(writes, [])

    def test_usb_devices_are_kept_from_modemmanager(self):
        for name, d in self.devices.items():
            ours = (d.vid, d.pid) in self.ours
            with self.subTest(device=name):
                props, _, _ = self.run_rules(d.usb_path)
                self.assertEqual(props.get('ID_MM_DEVICE_IGNORE') == '1', ours, props)
                self.assertNotIn('uaccess', props.get('TAGS', ''))

    def test_latency_timer_of_the_converter_only(self):
        for name, action, want in (('0403-6015', 'add', [('latency_timer', '1')]),
                                   ('0403-6015', 'bind', [('latency_timer', '1')]),
                                   ('0403-6015', 'remove', []),
                                   ('0403-6001', 'add', [])):
            with self.subTest(device=name, action=action):
                _, writes, _ = self.run_rules(self.devices[name].port_path, action)
                self.assertEqual(writes, want)

    def test_nothing_on_remove(self):
        props, writes, _ = self.run_rules(self.devices['36af-0100'].tty_path, 'remove')
        self.assertNotIn('ID_MM_DEVICE_IGNORE', props)
        self.assertNotIn('uaccess', props.get('TAGS', ''))
        self.assertEqual(writes, [])


if __name__ == '__main__':
    if len(sys.argv) < 2:
        sys.exit('usage: udev_rules_test.py RULES_FILE')
    RULES = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
