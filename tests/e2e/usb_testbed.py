"""sim/mrxsim-usb.py, the testbed helper of mrxsim --usb, as a module for the
tests that build umockdev testbeds of their own (its file name has a hyphen,
so it is loaded from its path)."""

import importlib.machinery
import os
import re
import types

SOURCE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..'))


def load_usb_module():
    loader = importlib.machinery.SourceFileLoader('mrxsim_usb',
                                                  os.path.join(SOURCE, 'sim', 'mrxsim-usb.py'))
    module = types.ModuleType(loader.name)
    loader.exec_module(module)
    return module


def usb_ids():
    """The USB ids the tool takes, read from ports/usb_ids.h (the one list):
    ([(vid, pid)] of the instrument's own interface, (vid, pid) of the FTDI
    converter)."""
    with open(os.path.join(SOURCE, 'ports', 'usb_ids.h')) as f:
        text = f.read()
    pair = r'\{0x([0-9A-Fa-f]{4}), 0x([0-9A-Fa-f]{4})\}'
    own = re.search(r'kInstrumentUsbIds = \{\{(.*?)\}\};', text, re.S)
    converter = re.search(r'kFtdiConverterUsbId = ' + pair, text)
    if not own or not converter:
        raise ValueError('ports/usb_ids.h: the id lists are not where they were')
    ids = [(int(v, 16), int(p, 16)) for v, p in re.findall(pair, own.group(1))]
    if not ids:
        raise ValueError('ports/usb_ids.h: no instrument ids')
    return ids, (int(converter.group(1), 16), int(converter.group(2), 16))
