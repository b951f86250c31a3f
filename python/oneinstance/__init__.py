# SPDX-License-Identifier: MIT
"""One running copy of a program per user and name, for Python programs.

The first copy of a program (the primary) takes the name; every later copy
(a secondary) hands its command line to it and ends with the exit status
that the primary's handler returns. What the handler prints goes to the
later copy's own terminal. It is the OneInstance library's C interface,
loaded with ctypes from the shared liboneinstance-core installed beside this
module: no compiler is needed.

    import select, sys, oneinstance

    instance = oneinstance.Instance("org.example.Player")
    if instance.role is oneinstance.Role.SECONDARY:
        result = instance.hand_over(sys.argv[1:])
        if not result.delivered:
            print("player:", result.error, file=sys.stderr)
        sys.exit(result.exit_status if result.delivered else 1)

    @instance.on_request
    def handle(request):
        request.print("playing %s\\n" % request.arguments)
        return 0

    while True:
        select.select([instance], [], [])
        instance.dispatch()

The primary polls fileno() in its own loop and calls dispatch() when it is
readable, which runs the handler:

    # asyncio
    loop.add_reader(instance.fileno(), instance.dispatch)
    # GLib (PyGObject)
    GLib.unix_fd_add_full(GLib.PRIORITY_DEFAULT, instance.fileno(), GLib.IOCondition.IN,
                          lambda *_: instance.dispatch() or True)
    # Qt (PySide, PyQt): keep the notifier as long as the instance
    notifier = QSocketNotifier(instance.fileno(), QSocketNotifier.Type.Read)
    notifier.activated.connect(lambda *_: instance.dispatch())

Strings: arguments, folders and the environment travel as the OS's bytes.
They are given to the handler as str decoded by os.fsdecode() (so that
os.fsencode() gives the bytes back, even when they are not UTF-8), and str
passed in is encoded by os.fsencode(); bytes are taken as they are.

A handler that raises an exception does not end the primary: its traceback
goes to the primary's standard error, the later copy gets the exception's
text on its standard error and HANDLER_FAILED (70) as its exit status, and
the primary goes on serving. KeyboardInterrupt and SystemExit answer the
later copy the same way, then go on from dispatch() in the primary.

Every call is made on the thread that made the instance.
"""

import dataclasses
import enum
import math
import numbers
import os
import sys
import threading
import traceback
import weakref

from . import _capi

__all__ = ["Instance", "Request", "Result", "Role", "HANDLER_FAILED"]

HANDLER_FAILED = 70
"""The later copy's exit status when the handler raised, or returned no exit status (EX_SOFTWARE)."""

_IS_WINDOWS = sys.platform == "win32"
# A day stands for "for ever", as in the library, and keeps the milliseconds an int.
_LONGEST_MS = 24 * 3600 * 1000


class Role(enum.Enum):
    """What this copy is, decided when the Instance is made.

    PRIMARY: the first copy: it holds the name and takes the later copies' requests.
    SECONDARY: another copy holds the name: hand over (hand_over(), activate()) and end.
    UNGUARDED: the guard could not decide (Instance.error says why); the copy runs alone.
    """

    PRIMARY = 0
    SECONDARY = 1
    UNGUARDED = 2


@dataclasses.dataclass(frozen=True)
class Result:
    """What a later copy learns of its request (Instance.hand_over(), activate()).

    delivered: the primary took the request and its handler returned exit_status.
    exit_status: the handler's return value, when delivered; 0 otherwise.
    error: why it was not delivered (or, when it was, what else went wrong,
        such as output cut past 8 MiB); "" when nothing did.
    active: the primary reported its window active before this copy stopped waiting.
    output, error_output: what the handler printed with Request.print() and
        Request.print_error(), as bytes, with capture_output=True; b"" otherwise.
    """

    delivered: bool
    exit_status: int
    error: str
    active: bool
    output: bytes = b""
    error_output: bytes = b""


def _encode(value, what):
    """str (os.fsencode), bytes or a path as the C interface's bytes, checked."""
    if isinstance(value, (bytes, bytearray, memoryview)):
        data = bytes(value)
    elif isinstance(value, (str, os.PathLike)):
        data = os.fsencode(value)
        if not isinstance(data, bytes):  # a PathLike that gives something else
            raise TypeError("%s must be str, bytes or a path, not %s" % (what, type(value).__name__))
    else:
        raise TypeError("%s must be str, bytes or a path, not %s" % (what, type(value).__name__))
    if b"\0" in data:
        raise ValueError("%s holds a NUL character: %r" % (what, value))
    return data


def _text(value, what):
    """What a handler prints: str (encoded as os.fsencode does) or bytes."""
    if isinstance(value, str):
        return value.encode(sys.getfilesystemencoding(), sys.getfilesystemencodeerrors())
    if isinstance(value, (bytes, bytearray, memoryview)):
        return bytes(value)
    raise TypeError("%s takes str or bytes, not %s" % (what, type(value).__name__))


def _decode(data):
    return os.fsdecode(data) if data else ""


class Request:
    """What a later copy hands to the primary: the argument of the handler
    given to Instance.on_request(). It is valid during the handler only:
    print(), print_error() and standard_input() raise RuntimeError after it.

    arguments: the later copy's arguments without the program, list of str
        (os.fsdecode: os.fsencode gives their bytes back).
    folder: its working folder, absolute, str.
    folder_deleted: its working folder was deleted; folder is where it was.
    environment: its environment as a dict of str, when it sent it
        (send_environment=True); {} otherwise.
    present: False when it asked not to be presented (present=False).
    has_command_line: False when it only asked to come to the front
        (activate()): arguments and folder are empty then.
    activation_token: its activation rights for the desktop; "" when it had none.
    """

    def __init__(self, view):
        v = view.contents
        self._view = view
        self._input = None
        self.arguments = [_decode(v.arguments[i]) for i in range(v.argument_count)]
        self.folder = _decode(v.folder)
        self.folder_deleted = bool(v.folder_deleted)
        self.has_command_line = bool(v.has_command_line)
        self.activation_token = _decode(v.activation_token)
        self.present = bool(v.present)
        environment = {}
        for i in range(v.environment_count):
            name, _, value = _decode(v.environment[i]).partition("=")
            environment.setdefault(name, value)  # the first one wins, as with getenv()
        self.environment = environment

    def __repr__(self):
        return "<oneinstance.Request arguments=%r folder=%r present=%r>" % (self.arguments, self.folder, self.present)

    def _live(self, call):
        if self._view is None:
            raise RuntimeError("Request.%s: the handler has returned, and the later copy has its answer" % call)
        return self._view

    def print(self, text):
        """Writes text (str or bytes) to the later copy's standard output, as
        it is: no newline is added. The later copy writes it before it ends
        with the handler's exit status (or keeps it in Result.output, with
        capture_output=True). Dropped when the later copy has gone."""
        data = _text(text, "Request.print()")
        _capi.request_print(self._live("print()"), data, len(data))

    def print_error(self, text):
        """As print(), to the later copy's standard error (Result.error_output)."""
        data = _text(text, "Request.print_error()")
        _capi.request_print_error(self._live("print_error()"), data, len(data))

    def standard_input(self):
        """The later copy's standard input as a binary file (read() it, or wrap
        it in io.TextIOWrapper), valid during the handler; None when the later
        copy had none to give (and on Windows). The same file on each call."""
        view = self._live("standard_input()")
        if self._input is None:
            fd = _capi.request_stdin(view)
            if fd < 0:
                return None
            # The library owns the descriptor, and closes it when the handler returns.
            self._input = open(fd, "rb", closefd=False)
        return self._input

    def _end(self):
        self._view = None
        if self._input is not None:
            self._input.close()

    def _answer_failure(self, error):
        text = "".join(traceback.format_exception_only(type(error), error))
        how = "failed" if isinstance(error, Exception) else "was interrupted"
        self.print_error("the first copy's request handler %s: %s" % (how, text))


def _serve(instance_ref, view):
    """The C handler: runs the Python one, and lets nothing unwind into C."""
    try:
        instance = instance_ref()
        request = Request(view)
        try:
            handler = instance._handler if instance is not None else None
            if handler is None:
                raise RuntimeError("the first copy takes no requests now")
            status = handler(request)
            if status is None:
                return 0
            if not isinstance(status, numbers.Integral):
                raise TypeError("the request handler returned %s, not an exit status (int)" % type(status).__name__)
            if not -(2**31) <= status < 2**31:
                raise ValueError("the request handler returned %d, which is no exit status" % status)
            return int(status)
        except Exception as e:
            try:
                traceback.print_exc()
                sys.stderr.flush()
            except Exception:
                pass
            request._answer_failure(e)
            return HANDLER_FAILED
        except BaseException as e:
            # KeyboardInterrupt, SystemExit: the later copy has its answer,
            # then the primary goes on with it once back from the C call.
            request._answer_failure(e)
            if instance is not None:
                instance._raise_later = e
            return HANDLER_FAILED
        finally:
            request._end()
    except BaseException:
        return HANDLER_FAILED


class Instance:
    """One copy's hold on a name: the primary's, a secondary's or an unguarded
    one's (role).

    name: the program's own id, str or bytes ("org.example.Player").
    timeout: how long hand_over() and activate() wait for the primary to
    answer, in seconds; None for the library's default (5 s). A request the
    primary has not taken by then is still taken once it runs again.
    send_environment: hand this copy's environment over (Request.environment).
    present: False for requests that only ask the running program something
    (`player status`): the handler runs with Request.present False and no
    window is brought to the front.
    capture_output: keep what the handler prints in Result.output and
    Result.error_output instead of writing it to this copy's terminal.

    Raises TypeError or ValueError for a bad argument, and MemoryError or
    OSError when the library cannot make the instance. close() (or a with
    block) releases the name; so does the end of the process, however it ends.
    """

    def __init__(self, name, timeout=None, send_environment=False, present=True, capture_output=False):
        self._handle = None
        self._thread = threading.get_ident()
        self._handler = None
        self._registered = False
        self._dispatching = 0
        self._close_later = False
        self._unregister_later = False
        self._raise_later = None
        if not isinstance(name, (str, bytes)):
            raise TypeError("Instance(): the name must be str or bytes, not %s" % type(name).__name__)
        encoded = _encode(name, "Instance(): the name")
        if not encoded:
            raise ValueError("Instance(): the name is empty")
        options = _capi.Options(_timeout_ms(timeout), 1 if send_environment else 0)
        handle = _capi.new_with_options(encoded, options)
        if not handle:
            error = _decode(_capi.new_error())
            if "bad_alloc" in error:
                raise MemoryError("Instance(): " + error)
            raise OSError("Instance(): " + (error or "the library made no instance"))
        self._handle = handle
        self._name = name if isinstance(name, str) else os.fsdecode(name)
        self._role = Role(_capi.get_role(handle))
        _capi.set_present(handle, 1 if present else 0)
        _capi.set_capture_output(handle, 1 if capture_output else 0)
        # Kept for the instance's life: the library calls it until it is freed.
        ref = weakref.ref(self)
        self._c_handler = _capi.Handler(lambda view, _data: _serve(ref, view))

    def __repr__(self):
        state = "closed" if self.closed else self._role.name
        return "<oneinstance.Instance %r %s>" % (self._name, state)

    def _live(self, call):
        if threading.get_ident() != self._thread:
            raise RuntimeError("Instance.%s: called on another thread than the one that made the instance" % call)
        if self._handle is None or self._close_later:
            raise ValueError("Instance.%s: the instance is closed" % call)
        return self._handle

    @property
    def name(self):
        """The name given to the constructor, as str."""
        return self._name

    @property
    def role(self):
        """Role.PRIMARY, Role.SECONDARY or Role.UNGUARDED, decided when the instance was made."""
        return self._role

    @property
    def error(self):
        """Why this copy is unguarded (or what a primary could not set up); "" otherwise."""
        return _decode(_capi.error(self._live("error")))

    @property
    def closed(self):
        """True once close() was called."""
        return self._handle is None or self._close_later

    # ---- the later copy -----------------------------------------------------

    def hand_over(self, arguments, folder=None):
        """Hands arguments (a list of str or bytes) and folder to the primary,
        asks it to come to the front (unless present=False), and waits for the
        handler's answer. folder: this copy's working folder when None (even
        a deleted one); made absolute otherwise. Returns a Result; a primary
        or an unguarded copy gets one that says there is nobody to hand over to."""
        handle = self._live("hand_over()")
        if isinstance(arguments, (str, bytes, bytearray, os.PathLike)):
            raise TypeError("Instance.hand_over(): arguments is a list of arguments, not one %s" % type(arguments).__name__)
        try:
            items = list(arguments)
        except TypeError:
            raise TypeError(
                "Instance.hand_over(): arguments must be a list of str or bytes, not %s" % type(arguments).__name__
            ) from None
        encoded = [_encode(a, "Instance.hand_over(): argument %d" % i) for i, a in enumerate(items)]
        if folder is None and not _IS_WINDOWS:
            # The library's own reading of the working folder knows a deleted one.
            argv = (_capi.ctypes.c_char_p * (len(encoded) + 2))(b"python", *encoded, None)
            result = _capi.hand_over(handle, len(encoded) + 1, argv)
        else:
            if folder is None:
                folder = os.getcwd()
            elif not isinstance(folder, (str, bytes, os.PathLike)):
                raise TypeError("Instance.hand_over(): the folder must be str, bytes or a path, not %s" % type(folder).__name__)
            where = _encode(os.path.abspath(folder), "Instance.hand_over(): the folder")
            array = (_capi.ctypes.c_char_p * (len(encoded) + 1))(*encoded, None)
            result = _capi.hand_over_arguments(handle, array, len(encoded), where)
        return self._result(handle, result)

    def activate(self):
        """Only asks the primary to come to the front (Request.has_command_line
        is False there). Returns a Result."""
        handle = self._live("activate()")
        return self._result(handle, _capi.activate(handle))

    @staticmethod
    def _result(handle, r):
        def taken(function):
            length = _capi.ctypes.c_size_t()
            pointer = function(handle, _capi.ctypes.byref(length))
            return _capi.ctypes.string_at(pointer, length.value) if pointer and length.value else b""

        return Result(
            delivered=bool(r.delivered),
            exit_status=r.exit_status,
            error=_decode(r.error),
            active=bool(r.active),
            output=taken(_capi.output),
            error_output=taken(_capi.error_output),
        )

    # ---- the primary --------------------------------------------------------

    def on_request(self, handler):
        """Sets the handler of each later copy's request: handler(request)
        gets a Request and returns the later copy's exit status (an int; None
        counts as 0). None removes it: command lines are refused then. Returns
        handler, so that it can be used as a decorator."""
        handle = self._live("on_request()")
        if handler is not None and not callable(handler):
            raise TypeError("Instance.on_request(): the handler must be callable or None, not %s" % type(handler).__name__)
        self._handler = handler
        if handler is not None:
            self._unregister_later = False
            if not self._registered:
                _capi.on_request(handle, self._c_handler, None)
                self._registered = True
        elif self._registered:
            # The library runs the handler it holds: it is replaced after that.
            if self._dispatching:
                self._unregister_later = True
            else:
                _capi.on_request(handle, _capi.Handler(), None)
                self._registered = False
        return handler

    def report_active(self):
        """The window presented for the latest request is active now: its
        later copy may end (for programs that present a window themselves)."""
        _capi.report_active(self._live("report_active()"))

    def fileno(self):
        """A descriptor that is readable when dispatch() has work (Linux), for
        select, asyncio's add_reader, GLib's and Qt's loops. -1 on a later or
        unguarded copy, and on Windows."""
        return _capi.fd(self._live("fileno()"))

    def dispatch(self):
        """Does the work that fileno() announced without blocking: takes
        requests and runs the handler."""
        handle = self._live("dispatch()")
        self._dispatching += 1
        try:
            _capi.dispatch(handle)
        finally:
            self._dispatching -= 1
            if not self._dispatching:
                if self._unregister_later and self._handler is None:
                    _capi.on_request(handle, _capi.Handler(), None)
                    self._registered = False
                self._unregister_later = False
                if self._close_later:
                    self._free()
        error, self._raise_later = self._raise_later, None
        if error is not None:
            raise error

    # ---- its end ------------------------------------------------------------

    def close(self):
        """Releases the instance and its name; later calls raise ValueError.
        Called from the handler, it takes effect when dispatch() returns."""
        if self._handle is None:
            return
        if threading.get_ident() != self._thread:
            raise RuntimeError("Instance.close(): called on another thread than the one that made the instance")
        if self._dispatching:
            self._close_later = True
        else:
            self._free()

    def _free(self, free=_capi.free):
        handle, self._handle = self._handle, None
        self._close_later = False
        if handle:
            free(handle)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        if getattr(self, "_handle", None) is not None:
            self._free()


def _timeout_ms(timeout):
    if timeout is None:
        return 0
    if isinstance(timeout, bool) or not isinstance(timeout, numbers.Real):
        raise TypeError("Instance(): timeout must be a number of seconds or None, not %s" % type(timeout).__name__)
    if not timeout > 0:  # NaN included
        raise ValueError("Instance(): timeout must be a positive number of seconds, or None for the default, not %r" % timeout)
    if timeout * 1000 >= _LONGEST_MS:
        return _LONGEST_MS
    return max(1, math.ceil(timeout * 1000))
