# SPDX-License-Identifier: MIT
"""The C interface of liboneinstance-core (<OneInstance/oneinstance.h>) as ctypes
declarations, and the shared object it is loaded from.

The module is installed apart from the shared object (PREFIX/lib/python3/...
beside PREFIX/lib/<multiarch>/...), so CMake writes _location.py next to it
at install time: the shared object's folder relative to this one, and its
file name with the SONAME's version. That is tried first, then the loader's
own search (LD_LIBRARY_PATH, the ld.so cache), so that a module copied out
of its install still finds a library the system knows.
"""

import ctypes
import os
import sys

try:
    from . import _location
except ImportError:  # the source tree: no install has laid anything out
    _location = None

if sys.platform == "win32":
    _DEFAULT_FILE = "liboneinstance-core.dll"
else:
    _DEFAULT_FILE = "liboneinstance-core.so.2"  # the SONAME (ONEINSTANCE_SOVERSION)


def _load():
    here = os.path.dirname(os.path.abspath(__file__))
    tried = []
    candidates = []
    if _location is not None:
        # os.path.join keeps an absolute LIBRARY_DIR as it is.
        candidates.append(os.path.normpath(os.path.join(here, _location.LIBRARY_DIR, _location.LIBRARY_FILE)))
        candidates.append(_location.LIBRARY_FILE)
    else:
        candidates.append(_DEFAULT_FILE)
    for candidate in candidates:
        try:
            return ctypes.CDLL(candidate), candidate
        except OSError as e:
            tried.append(str(e))
    raise ImportError(
        "oneinstance: cannot load the OneInstance core library ("
        + "; ".join(tried)
        + "). The Python module needs the shared liboneinstance-core installed with it "
        "(a library built with -DBUILD_SHARED_LIBS=ON), or on the loader's path (LD_LIBRARY_PATH)"
    )


lib, path = _load()


class Instance(ctypes.Structure):
    """oneinstance_t, opaque."""


class Request(ctypes.Structure):
    _fields_ = [
        ("arguments", ctypes.POINTER(ctypes.c_char_p)),
        ("argument_count", ctypes.c_size_t),
        ("folder", ctypes.c_char_p),
        ("activation_token", ctypes.c_char_p),
        ("has_command_line", ctypes.c_int),
        ("folder_deleted", ctypes.c_int),
        ("environment", ctypes.POINTER(ctypes.c_char_p)),
        ("environment_count", ctypes.c_size_t),
        ("present", ctypes.c_int),
    ]


class Result(ctypes.Structure):
    _fields_ = [
        ("delivered", ctypes.c_int),
        ("exit_status", ctypes.c_int),
        ("error", ctypes.c_char_p),
        ("active", ctypes.c_int),
    ]


class Options(ctypes.Structure):
    _fields_ = [("timeout_ms", ctypes.c_int), ("send_environment", ctypes.c_int)]


InstanceP = ctypes.POINTER(Instance)
RequestP = ctypes.POINTER(Request)
Handler = ctypes.CFUNCTYPE(ctypes.c_int, RequestP, ctypes.c_void_p)

_PROTOTYPES = {
    "oneinstance_new_with_options": (InstanceP, [ctypes.c_char_p, ctypes.POINTER(Options)]),
    "oneinstance_new_error": (ctypes.c_char_p, []),
    "oneinstance_free": (None, [InstanceP]),
    "oneinstance_get_role": (ctypes.c_int, [InstanceP]),
    "oneinstance_error": (ctypes.c_char_p, [InstanceP]),
    "oneinstance_hand_over": (Result, [InstanceP, ctypes.c_int, ctypes.POINTER(ctypes.c_char_p)]),
    "oneinstance_hand_over_arguments": (
        Result,
        [InstanceP, ctypes.POINTER(ctypes.c_char_p), ctypes.c_size_t, ctypes.c_char_p],
    ),
    "oneinstance_activate": (Result, [InstanceP]),
    "oneinstance_set_present": (None, [InstanceP, ctypes.c_int]),
    "oneinstance_set_capture_output": (None, [InstanceP, ctypes.c_int]),
    "oneinstance_output": (ctypes.c_void_p, [InstanceP, ctypes.POINTER(ctypes.c_size_t)]),
    "oneinstance_error_output": (ctypes.c_void_p, [InstanceP, ctypes.POINTER(ctypes.c_size_t)]),
    "oneinstance_on_request": (None, [InstanceP, Handler, ctypes.c_void_p]),
    "oneinstance_request_print": (None, [RequestP, ctypes.c_char_p, ctypes.c_size_t]),
    "oneinstance_request_print_error": (None, [RequestP, ctypes.c_char_p, ctypes.c_size_t]),
    "oneinstance_request_stdin": (ctypes.c_int, [RequestP]),
    "oneinstance_report_active": (None, [InstanceP]),
    "oneinstance_fd": (ctypes.c_int, [InstanceP]),
    "oneinstance_dispatch": (None, [InstanceP]),
}

for _name, (_restype, _argtypes) in _PROTOTYPES.items():
    try:
        _function = getattr(lib, _name)
    except AttributeError:
        raise ImportError(
            "oneinstance: %s lacks %s: it is older than this module; install the library and the module together"
            % (path, _name)
        ) from None
    _function.restype = _restype
    _function.argtypes = _argtypes
    globals()[_name[len("oneinstance_") :]] = _function
