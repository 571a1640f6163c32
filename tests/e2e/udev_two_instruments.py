#!/usr/bin/python3
"""Two simulated instruments as FTDI USB devices in one umockdev testbed,
each coming back under a new node name at every restart (ttyUSB1 becomes
ttyUSB2), with the other instrument listed first: every update ends on the
instrument it started on and never sends a line to the other; without
--port nothing is guessed.

  udev_two_instruments.py BINDIR [unittest options]

Run it under umockdev-wrapper (the testbed's uevents go through its
preload library).
"""

import gc
import json
import os
import select
import signal
import subprocess
import sys
import tempfile
import time
import tty
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from usb_testbed import load_usb_module  # noqa: E402

usb = load_usb_module()
BIN = ''


class Instrument:
    """One mrxsim behind a USB device of the testbed; its trace (every line
    it received) goes to a file."""

    def __init__(self, bench, port, tty_name, serial, trace_path, sim_args=()):
        self.bench = bench
        self.port, self.serial = port, serial
        self.device = self._device(tty_name)
        self.device.plug()
        sim_master, self.sim_slave = os.openpty()
        tty.setraw(self.sim_slave)
        self.events_r, events_w = os.pipe()
        self.trace_path = trace_path
        self.trace = open(trace_path, 'w')
        env = {k: v for k, v in os.environ.items() if k not in ('LD_PRELOAD', 'UMOCKDEV_DIR')}
        self.sim = subprocess.Popen(
            [os.path.join(BIN, 'mrxsim'), '--fd', str(sim_master), '--events-fd', str(events_w),
             '--restart-ms', '300', '--trace'] + list(sim_args),
            pass_fds=(sim_master, events_w), env=env, stdout=subprocess.DEVNULL,
            stderr=self.trace)
        os.close(sim_master)
        os.close(events_w)
        self.relay = usb.Relay(self.sim_slave, self.device)
        self.events = b''

    def _device(self, tty_name):
        return usb.UsbSerialDevice(self.bench.tb, 0x0403, 0x6015, 'ftdi', port=self.port,
                                   tty_name=tty_name, serial=self.serial, latency_timer=1)

    @property
    def node(self):
        return self.device.devnode

    def fds(self):
        return self.relay.fds() + [self.events_r]

    def handle(self, fd):
        if fd != self.events_r:
            self.relay.pump(fd)
            return
        data = os.read(self.events_r, 256)
        self.events += data
        while b'\n' in self.events:
            line, self.events = self.events.split(b'\n', 1)
            if line.strip() == b'unplug':
                self.device.unplug()
            elif line.strip() == b'plug':
                # Back with the next free node number, as the kernel gives it.
                self.device = self._device(self.bench.next_tty())
                self.device.plug()
                self.relay.device = self.device

    def received(self):
        self.trace.flush()
        with open(self.trace_path) as f:
            return [line[len('mrxsim: < '):].rstrip('\n') for line in f
                    if line.startswith('mrxsim: < ')]

    def replug(self):
        """Unplugged, and plugged in again under the next node name."""
        self.device.unplug()
        self.device = self._device(self.bench.next_tty())
        self.device.plug()
        self.relay.device = self.device

    def close(self):
        if self.sim.poll() is None:
            self.sim.terminate()
            self.sim.wait(timeout=10)
        self.device.unplug()
        os.close(self.sim_slave)
        os.close(self.events_r)
        self.trace.close()


class Bench:
    """A testbed with instrument B on ttyUSB0 (listed first) and A on ttyUSB1."""

    def __init__(self, work):
        self.tb, self.env = usb.new_testbed()
        self.number = 2
        self.b = Instrument(self, '1-1', 'ttyUSB0', 'FTB0000B', os.path.join(work, 'b.trace'))
        self.a = Instrument(self, '1-2', 'ttyUSB1', 'FTA0000A', os.path.join(work, 'a.trace'))

    def next_tty(self):
        name = 'ttyUSB%d' % self.number
        self.number += 1
        return name

    def run(self, args, cwd, seconds=180):
        """Runs mrxcli ARGS in the testbed while relaying for both
        instruments; returns the completed process."""
        with tempfile.TemporaryFile(mode='w+') as out, tempfile.TemporaryFile(mode='w+') as err:
            child = subprocess.Popen([os.path.join(BIN, 'mrxcli')] + args, env=self.env,
                                     cwd=cwd, stdout=out, stderr=err)
            end = time.monotonic() + seconds
            while child.poll() is None and time.monotonic() < end:
                owners = {}
                for inst in (self.a, self.b):
                    for fd in inst.fds():
                        owners[fd] = inst
                ready, _, _ = select.select(list(owners), [], [], 0.05)
                for fd in ready:
                    owners[fd].handle(fd)
            if child.poll() is None:
                child.kill()
            child.wait()
            out.seek(0)
            err.seek(0)
            return subprocess.CompletedProcess(args, child.returncode, out.read(), err.read())

    def close(self):
        self.a.close()
        self.b.close()
        del self.tb
        gc.collect()


def make_loadfile(work, records):
    path = os.path.join(work, 'app.srec')
    subprocess.run([sys.executable, os.path.join(HERE, 'update_make_loadfile.py'), path,
                    str(records)], check=True, stdout=subprocess.DEVNULL)
    return path


class TwoInstruments(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp()
        os.mkdir(os.path.join(self.work, 'report'))
        self.bench = Bench(self.work)

    def tearDown(self):
        self.bench.close()
        subprocess.run(['rm', '-rf', self.work])

    def test_each_update_keeps_to_its_instrument(self):
        loadfile = make_loadfile(self.work, 24)
        bench = self.bench
        for mine, other in ((bench.a, bench.b), (bench.b, bench.a)):
            before = len(mine.received())
            other_before = len(other.received())
            node = mine.node
            r = bench.run(['update', '--port', node, loadfile], self.work)
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
            self.assertIn('done: update successful', r.stdout)
            self.assertNotEqual(mine.node, node, 'no new node name after the restarts')
            sent = mine.received()[before:]
            for command in ('bl', 'ef 5', 'ef 11', 'si crc auto', 'bt', 'sd imp'):
                self.assertIn(command, sent)
            self.assertEqual(other.received()[other_before:], [],
                             'lines reached the other instrument')

    def test_all_updates_both_at_once(self):
        loadfile = make_loadfile(self.work, 12)
        r = self.bench.run(['update', '--all', loadfile], self.work)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        for node in ('ttyUSB0', 'ttyUSB1'):
            self.assertIn('[%s] done: update successful' % node, r.stdout)
        self.assertIn('all 2 updates successful', r.stdout)
        self.assertRegex(r.stdout, r'/dev/ttyUSB1 +1-2:1.0 +MRX5-020417 +success +/')
        for inst in (self.bench.a, self.bench.b):
            self.assertEqual(inst.received().count('bl'), 1)
            self.assertEqual(inst.received().count('bt'), 1)
        self.assertEqual(len(os.listdir(os.path.join(self.work, 'report'))), 2)

    def test_without_port_nothing_is_guessed(self):
        loadfile = make_loadfile(self.work, 4)
        r = self.bench.run(['update', loadfile], self.work)
        self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
        self.assertIn('2 instrument ports are listed', r.stderr)
        self.assertIn('/dev/ttyUSB0 (location 1-1:1.0, serial number FTB0000B)', r.stderr)
        self.assertIn('/dev/ttyUSB1 (location 1-2:1.0, serial number FTA0000A)', r.stderr)
        self.assertIn('name one with --port', r.stderr)
        r = self.bench.run(['settings', 'show'], self.work)
        self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
        self.assertIn('name one with --port', r.stderr)
        self.assertEqual(self.bench.a.received() + self.bench.b.received(), [])
        r = self.bench.run(['doctor'], self.work)
        self.assertIn('problem: 2 instrument ports are listed (/dev/ttyUSB0, /dev/ttyUSB1)', r.stdout)
        self.assertIn('fix: name one with --port', r.stdout)
        r = self.bench.run(['ports', '--json'], self.work)
        self.assertIn('"location":"1-2:1.0"', r.stdout)


class StationBench:
    """An empty testbed to plug instruments into while mrxcli station runs."""

    def __init__(self, work):
        self.work = work
        self.tb, self.env = usb.new_testbed()
        self.number = 0
        self.instruments = {}

    def next_tty(self):
        name = 'ttyUSB%d' % self.number
        self.number += 1
        return name

    def plug(self, name, port, sn, *sim_args):
        self.instruments[name] = Instrument(
            self, port, self.next_tty(), 'FT' + name, os.path.join(self.work, name + '.trace'),
            ['--serial-number', sn] + list(sim_args))
        return self.instruments[name]

    def pump(self, until, seconds):
        """Relays for every instrument until until() holds; False on time-out."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if until():
                return True
            owners = {}
            for inst in self.instruments.values():
                for fd in inst.fds():
                    owners[fd] = inst
            ready, _, _ = select.select(list(owners), [], [], 0.05)
            for fd in ready:
                owners[fd].handle(fd)
        return until()

    def close(self):
        for inst in self.instruments.values():
            inst.close()
        del self.tb
        gc.collect()


class Station(unittest.TestCase):
    def test_plugged_in_one_after_another_and_two_at_once(self):
        work = tempfile.mkdtemp()
        os.mkdir(os.path.join(work, 'report'))
        bench = StationBench(work)
        loadfile = make_loadfile(work, 8)
        production = os.path.join(work, 'production.jsonl')
        with open(production, 'w') as f:
            f.write('{"earlier": "line"}\n')  # appended to, never replaced
        out_path = os.path.join(work, 'out.txt')

        def printed():
            with open(out_path) as f:
                return f.read()
        with open(out_path, 'w') as out:
            station = subprocess.Popen([os.path.join(BIN, 'mrxcli'), 'station', '--log', production,
                                        loadfile], env=bench.env, cwd=work, stdout=out,
                                       stderr=subprocess.STDOUT)

            def said(text, count=1):
                return printed().count(text) >= count
            try:
                self.assertTrue(bench.pump(lambda: said('waiting for instruments'), 20))
                a = bench.plug('a', '1-1', 'MRX5-00000A')
                self.assertTrue(bench.pump(lambda: said('[ttyUSB0] result: success'), 90),
                                printed())
                bench.plug('b', '1-2', 'MRX5-00000B')
                bench.plug('c', '1-3', 'MRX5-00000C', '--fault', 'refuse-erase=7')
                self.assertTrue(bench.pump(lambda: said('] result: ', 3), 90), printed())
                a.replug()
                self.assertTrue(bench.pump(
                    lambda: said('already updated in this run (serial number MRX5-00000A)'), 30),
                    printed())
            finally:
                station.send_signal(signal.SIGINT)
                bench.pump(lambda: station.poll() is not None, 30)
                if station.poll() is None:
                    station.kill()
                station.wait()
        text = printed()
        self.assertEqual(station.returncode, 1, text)  # c failed
        self.assertRegex(text, r'ttyUSB0 +1-1:1.0 +MRX5-00000A +success')
        self.assertRegex(text, r'1-3:1.0 +MRX5-00000C +failed')
        with open(production) as f:
            lines = [json.loads(line) for line in f]
        self.assertEqual(lines[0], {'earlier': 'line'})
        results = sorted((l['serial_number'], l['result']) for l in lines[1:])
        self.assertEqual(results, [('MRX5-00000A', 'success'), ('MRX5-00000B', 'success'),
                                   ('MRX5-00000C', 'failed')])
        for line in lines[1:]:
            self.assertEqual(line['version_before'], 'MRX5 app 3.14')
            self.assertTrue(line['date'].endswith('Z'))
        self.assertEqual(bench.instruments['a'].received().count('bl'), 1)
        bench.close()
        subprocess.run(['rm', '-rf', work])


if __name__ == '__main__':
    if len(sys.argv) < 2:
        sys.exit('usage: udev_two_instruments.py BINDIR')
    BIN = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
