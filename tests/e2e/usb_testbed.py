"""sim/mrxsim-usb.py, the testbed helper of mrxsim --usb, as a module for the
tests that build umockdev testbeds of their own (its file name has a hyphen,
so it is loaded from its path)."""

import importlib.machinery
import os
import types

SOURCE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..'))


def load_usb_module():
    loader = importlib.machinery.SourceFileLoader('mrxsim_usb',
                                                  os.path.join(SOURCE, 'sim', 'mrxsim-usb.py'))
    module = types.ModuleType(loader.name)
    loader.exec_module(module)
    return module
