#!/usr/bin/python3
"""mrxsim --usb VID:PID [--latency-timer MS] [mrxsim options] [-- COMMAND...]

Shows the simulated instrument as a USB device inside a umockdev testbed
and runs COMMAND in that testbed (exit status: COMMAND's).

  VID 0403   an FTDI converter: ttyUSB0 on interface 0, driver ftdi_sio,
             with a latency_timer attribute (--latency-timer, default 1)
  other ids  the instrument's own CDC interface 0 (driver cdc_acm): ttyACM0

The tty is a pseudo-terminal. mrxsim serves the model on a second pty
(mrxsim --fd N --events-fd M) and this script relays between the two. When
the instrument restarts, mrxsim writes "unplug" and the device is removed
(remove uevents, sysfs and /dev node gone, the open tty hangs up); on
"plug" it is added again, with a fresh pty, as a re-enumerating USB device.

Without COMMAND the testbed stays up until interrupted; the environment to
run programs inside it is printed.

mrxsim runs this with /usr/bin/python3 and all its arguments. The module
also serves the udev tests, which build testbeds of several devices.
"""

import errno
import os
import gc
import select
import signal
import subprocess
import sys
import tty

PRELOAD = 'libumockdev-preload.so.0'
USB_ROOT = '/devices/pci0000:00/0000:00:14.0/usb1'


def _umockdev():
    import gi
    gi.require_version('UMockdev', '1.0')
    from gi.repository import UMockdev
    return UMockdev


_passthrough = {}


def _ioctl_passthrough():
    """An ioctl handler that runs every request on the real pty. umockdev
    answers ioctls of its device nodes itself and refuses the ones it does
    not know (TIOCEXCL among them); a serial port needs the real ones. The
    handler runs on a GLib main loop in a thread of its own."""
    if 'handler' not in _passthrough:
        import threading
        from gi.repository import GLib
        UMockdev = _umockdev()

        class Passthrough(UMockdev.IoctlBase):
            def do_handle_ioctl(self, client):
                res, err = client.execute()
                client.complete(res, err)
                return True

        loop = GLib.MainLoop()
        threading.Thread(target=loop.run, name='umockdev-ioctl', daemon=True).start()
        _passthrough['handler'] = Passthrough
    return _passthrough['handler']()


class UsbSerialDevice:
    """One USB serial device in a testbed: an FTDI converter or a CDC ACM
    interface, whose tty node is a pty this object owns."""

    def __init__(self, testbed, vid, pid, kind, port='1-1', tty_name=None,
                 serial=None, latency_timer=1, manufacturer=None, product=None):
        if kind not in ('ftdi', 'cdc'):
            raise ValueError('kind must be ftdi or cdc')
        self.tb = testbed
        self.vid, self.pid, self.kind = vid, pid, kind
        self.tty = tty_name or ('ttyUSB0' if kind == 'ftdi' else 'ttyACM0')
        self.serial = serial
        self.latency_timer = latency_timer
        self.manufacturer = manufacturer or ('FTDI' if kind == 'ftdi' else 'MRX')
        self.product = product or ('FT230X Basic UART' if kind == 'ftdi' else 'MRX5')
        self.usb_path = USB_ROOT + '/' + port
        self.intf_path = self.usb_path + '/' + port + ':1.0'
        # ttyUSB and ttyACM devices: major 188 and 166, minor the tty's number.
        self.minor = int(''.join(c for c in self.tty if c.isdigit()) or 0)
        if kind == 'ftdi':
            self.port_path = self.intf_path + '/' + self.tty
            self.tty_path = self.port_path + '/tty/' + self.tty
            self.major = 188
        else:
            self.port_path = None
            self.tty_path = self.intf_path + '/tty/' + self.tty
            self.major = 166
        self.master = None
        self._slave = None
        self._pts = None
        self._ioctl = None

    @property
    def devnode(self):
        return '/dev/' + self.tty

    @property
    def plugged(self):
        return self.master is not None

    def _link(self, devpath, target):
        return os.path.relpath('/sys' + target, '/sys' + devpath)

    def _records(self):
        vid, pid = '%04x' % self.vid, '%04x' % self.pid
        rec = []
        usb = ['P: ' + self.usb_path, 'E: SUBSYSTEM=usb', 'E: DEVTYPE=usb_device',
               'E: DRIVER=usb', 'E: PRODUCT=%x/%x/100' % (self.vid, self.pid),
               'A: idVendor=' + vid, 'A: idProduct=' + pid,
               'A: manufacturer=' + self.manufacturer, 'A: product=' + self.product,
               'A: bNumInterfaces=' + (' 1' if self.kind == 'ftdi' else ' 2'),
               'A: busnum=1', 'A: devnum=%d' % (2 + len(self.usb_path) % 50),
               'L: driver=' + self._link(self.usb_path, '/bus/usb/drivers/usb')]
        if self.serial is not None:
            usb.append('A: serial=' + self.serial)
        rec.append(usb)
        if self.kind == 'ftdi':
            rec.append(['P: ' + self.intf_path, 'E: SUBSYSTEM=usb', 'E: DEVTYPE=usb_interface',
                        'E: DRIVER=ftdi_sio', 'E: INTERFACE=255/255/255',
                        'A: bInterfaceNumber=00', 'A: bInterfaceClass=ff',
                        'L: driver=' + self._link(self.intf_path, '/bus/usb/drivers/ftdi_sio')])
            port = ['P: ' + self.port_path, 'E: SUBSYSTEM=usb-serial', 'E: DRIVER=ftdi_sio',
                    'A: port_number=0',
                    'L: driver=' + self._link(self.port_path, '/bus/usb-serial/drivers/ftdi_sio')]
            if self.latency_timer is not None:
                port.append('A: latency_timer=%s' % self.latency_timer)
            rec.append(port)
        else:
            rec.append(['P: ' + self.intf_path, 'E: SUBSYSTEM=usb', 'E: DEVTYPE=usb_interface',
                        'E: DRIVER=cdc_acm', 'E: INTERFACE=2/2/1',
                        'A: bInterfaceNumber=00', 'A: bInterfaceClass=02',
                        'L: driver=' + self._link(self.intf_path, '/bus/usb/drivers/cdc_acm')])
        parent = self.port_path or self.intf_path
        rec.append(['P: ' + self.tty_path, 'E: SUBSYSTEM=tty', 'E: DEVNAME=/dev/' + self.tty,
                    'E: MAJOR=%d' % self.major, 'E: MINOR=%d' % self.minor,
                    'A: dev=%d:%d' % (self.major, self.minor),
                    'L: device=' + self._link(self.tty_path, parent)])
        return rec

    def _paths(self):
        return [r[0][3:] for r in self._records()]

    def plug(self):
        """Adds the device with a fresh pty; returns the pty master."""
        if self.plugged:
            return self.master
        master, slave = os.openpty()
        tty.setraw(slave)
        self.master, self._slave = master, slave
        self._pts = os.ttyname(slave)
        devdir = os.path.join(self.tb.get_root_dir(), 'dev')
        # umockdev records the device numbers of DEVNAME itself (dev/.node);
        # a stale record from an earlier plug would stop it.
        self._unlink(os.path.join(devdir, '.node', self.tty))
        for rec in self._records():
            self.tb.add_from_string('\n'.join(rec) + '\n')
        # The node as umockdev makes it for a tty: a link to the pty, which
        # reports the device's numbers.
        os.makedirs(os.path.join(devdir, '.ptymap'), exist_ok=True)
        self._symlink(self._pts, os.path.join(devdir, self.tty))
        self._symlink('%d:%d' % (self.major, self.minor),
                      os.path.join(devdir, '.ptymap', self._pts.replace('/', '_')))
        self._ioctl = _ioctl_passthrough()
        self.tb.attach_ioctl(self.devnode, self._ioctl)
        return master

    @staticmethod
    def _unlink(path):
        try:
            os.unlink(path)
        except FileNotFoundError:
            pass

    @classmethod
    def _symlink(cls, target, path):
        cls._unlink(path)
        os.symlink(target, path)

    def unplug(self):
        """Removes the device (children first, with remove uevents) and hangs
        up its tty."""
        if not self.plugged:
            return
        self.tb.detach_ioctl(self.devnode)
        self._ioctl = None
        for path in reversed(self._paths()):
            sys_path = '/sys' + path
            if os.path.exists(self.tb.get_root_dir() + sys_path):
                self.tb.uevent(sys_path, 'remove')
                self.tb.remove_device(sys_path)
        devdir = os.path.join(self.tb.get_root_dir(), 'dev')
        for path in (os.path.join(devdir, self.tty), os.path.join(devdir, '.node', self.tty),
                     os.path.join(devdir, '.ptymap', self._pts.replace('/', '_'))):
            self._unlink(path)
        os.close(self.master)
        os.close(self._slave)
        self.master = self._slave = self._pts = None


def new_testbed():
    """A fresh testbed; returns it and the environment to run programs in it."""
    tb = _umockdev().Testbed.new()
    env = dict(os.environ)
    env['UMOCKDEV_DIR'] = tb.get_root_dir()
    # The testbed's devices are not the machine's: their port claims are kept
    # apart from those of the real /dev/ttyUSB0 and of other testbeds.
    env['MRX5_LOCK_DIR'] = tb.get_root_dir()
    preload = env.get('LD_PRELOAD', '')
    if PRELOAD not in preload:
        env['LD_PRELOAD'] = PRELOAD + ((':' + preload) if preload else '')
    return tb, env


def parse_args(argv):
    """Splits mrxsim's arguments into the USB id, the latency timer, the
    options for mrxsim and the command."""
    if '--' in argv:
        i = argv.index('--')
        opts, command = argv[:i], argv[i + 1:]
    else:
        opts, command = argv, []
    usb, latency, rest = None, 1, []
    i = 0
    while i < len(opts):
        a = opts[i]
        if a in ('--usb', '--latency-timer'):
            if i + 1 >= len(opts):
                raise ValueError(a + ' needs a value')
            value = opts[i + 1]
            i += 2
        elif a.startswith('--usb=') or a.startswith('--latency-timer='):
            a, value = a.split('=', 1)
            i += 1
        else:
            rest.append(a)
            i += 1
            continue
        if a == '--usb':
            usb = value
        else:
            if not value.isdigit() or int(value) > 255:
                raise ValueError('--latency-timer takes 0 to 255 (ms)')
            latency = int(value)
    if usb is None:
        raise ValueError('--usb VID:PID is required')
    parts = usb.split(':')
    if (len(parts) != 2 or any(len(p) != 4 for p in parts)
            or any(c not in '0123456789abcdefABCDEF' for c in ''.join(parts))):
        raise ValueError('--usb takes VID:PID, four hexadecimal digits each, e.g. 0403:6015')
    return int(parts[0], 16), int(parts[1], 16), latency, rest, command


class Relay:
    """Copies bytes between mrxsim's pty and the device's pty while the
    device is plugged; drops them while it is not."""

    def __init__(self, sim_side, device):
        self.sim_side = sim_side
        self.device = device

    def fds(self):
        return [self.sim_side] + ([self.device.master] if self.device.plugged else [])

    def pump(self, fd):
        try:
            data = os.read(fd, 4096)
        except OSError as e:
            if e.errno in (errno.EIO, errno.EAGAIN):
                return
            raise
        if fd == self.sim_side:
            if self.device.plugged and data:
                self._write(self.device.master, data)
        elif data:
            self._write(self.sim_side, data)

    @staticmethod
    def _write(fd, data):
        while data:
            try:
                n = os.write(fd, data)
            except OSError as e:
                if e.errno == errno.EIO:
                    return
                raise
            data = data[n:]


def main(argv):
    try:
        vid, pid, latency, sim_opts, command = parse_args(argv)
    except ValueError as e:
        sys.stderr.write('mrxsim --usb: %s\n' % e)
        return 2
    # mrxsim names itself when it starts this helper; run by hand, the
    # helper takes the mrxsim beside it.
    mrxsim = os.environ.get('MRXSIM_PROGRAM') or os.path.join(
        os.path.dirname(os.path.abspath(__file__)), 'mrxsim')
    if not os.access(mrxsim, os.X_OK):
        sys.stderr.write('mrxsim --usb: %s not found (run mrxsim --usb)\n' % mrxsim)
        return 2
    if PRELOAD not in os.environ.get('LD_PRELOAD', ''):
        # The testbed's uevents are sent through the preload library.
        try:
            os.execvp('umockdev-wrapper', ['umockdev-wrapper', sys.executable,
                                           os.path.abspath(__file__)] + argv)
        except OSError as e:
            sys.stderr.write('mrxsim --usb: cannot run umockdev-wrapper (%s); '
                             'install umockdev\n' % e.strerror)
            return 2
    try:
        tb, env = new_testbed()
    except Exception as e:  # no umockdev typelib
        sys.stderr.write('mrxsim --usb: umockdev is not available (%s); '
                         'install umockdev and gir1.2-umockdev-1.0\n' % e)
        return 2

    kind = 'ftdi' if vid == 0x0403 else 'cdc'
    device = UsbSerialDevice(tb, vid, pid, kind, serial='FT1234A' if kind == 'ftdi' else 'MRX5-0001',
                             latency_timer=latency)
    device.plug()

    # mrxsim's side: a pty of our own, so the device's pty can come and go.
    sim_master, sim_slave = os.openpty()
    tty.setraw(sim_slave)
    events_r, events_w = os.pipe()
    sim_env = {k: v for k, v in os.environ.items() if k not in ('LD_PRELOAD', 'UMOCKDEV_DIR')}
    sim = subprocess.Popen([mrxsim, '--fd', str(sim_master), '--events-fd', str(events_w)] + sim_opts,
                           pass_fds=(sim_master, events_w), env=sim_env, stdout=subprocess.DEVNULL)
    os.close(sim_master)
    os.close(events_w)
    relay = Relay(sim_slave, device)

    stop = {'signal': None}

    def on_signal(signum, _frame):
        stop['signal'] = signum

    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGINT, on_signal)

    child = None
    if command:
        try:
            child = subprocess.Popen(command, env=env)
        except OSError as e:
            sys.stderr.write('mrxsim --usb: cannot run %s: %s\n' % (command[0], e.strerror))
            sim.terminate()
            sim.wait()
            device.unplug()
            del device, tb  # the testbed's finalizer removes its folder
            gc.collect()
            return 127
    else:
        print('mrxsim --usb: %04x:%04x on %s; run programs in the testbed with\n'
              '  UMOCKDEV_DIR=%s LD_PRELOAD=%s' % (vid, pid, device.devnode, env['UMOCKDEV_DIR'],
                                                  env['LD_PRELOAD'].strip(':')), flush=True)

    events = b''
    status = 0
    sim_running = True

    def exit_status(code):
        return code if code >= 0 else 128 - code

    while True:
        if stop['signal'] is not None:
            status = 128 + stop['signal']
            if child and child.poll() is None:
                child.send_signal(stop['signal'])
                status = exit_status(child.wait())
            break
        if child and child.poll() is not None:
            status = exit_status(child.returncode)
            break
        if sim_running and sim.poll() is not None:
            sim_running = False
            sys.stderr.write('mrxsim --usb: mrxsim ended (status %d); device unplugged\n'
                             % sim.returncode)
            device.unplug()
            if not child:
                status = 1
                break
        watch = relay.fds() if sim_running else []
        if events_r is not None:
            watch.append(events_r)
        try:
            ready, _, _ = select.select(watch, [], [], 0.05)
        except InterruptedError:
            continue
        for fd in ready:
            if fd == events_r:
                data = os.read(events_r, 256)
                if not data:
                    os.close(events_r)
                    events_r = None
                    continue
                events += data
                while b'\n' in events:
                    line, events = events.split(b'\n', 1)
                    word = line.strip()
                    if word == b'unplug':
                        device.unplug()
                    elif word == b'plug':
                        device.plug()
            elif fd == device.master or fd == sim_slave:
                relay.pump(fd)

    if sim.poll() is None:
        sim.terminate()
        try:
            sim.wait(timeout=5)
        except subprocess.TimeoutExpired:
            sim.kill()
            sim.wait()
    device.unplug()
    os.close(sim_slave)
    del relay, device, tb  # the testbed's finalizer removes its folder
    gc.collect()
    return status


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
