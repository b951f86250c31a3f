# SPDX-License-Identifier: MIT
"""A copy of a program on the module oneinstance, as check-python starts it.

    peer.py primary NAME              serves on a select() loop; "primary" once it does
    peer.py glib-primary NAME         the same on a GLib main loop
    peer.py secondary NAME REPORT [--no-present] [--capture] [--env] [--activate] [--rmdir]
                                      [--folder F] [--timeout S] -- ARG...
                                      hands ARG... over, the Result as JSON in REPORT
    peer.py unguarded NAME REPORT     what an unguarded copy is and answers, as JSON
    peer.py inputs NAME               bad input and misuse, in one process

The primary's handler does what its first argument says (report, print OUT
ERR, stdin, raise TEXT, status N, return WHAT, keep, late, none, leave,
exit N, quit); bytes travel as hex so that
the driver compares them exactly.
"""
import json
import os
import select
import sys
import threading

import oneinstance


def hexed(text):
    return os.fsencode(text).hex()


def primary(name, loop="select"):
    instance = oneinstance.Instance(name)
    assert instance.role is oneinstance.Role.PRIMARY, instance.role
    done = []
    kept = []

    @instance.on_request
    def handle(request):
        args = request.arguments or ["report"]
        command = args[0]
        if command == "report":
            request.print(json.dumps({
                "arguments": [hexed(a) if isinstance(a, str) else "not str: %r" % (a,) for a in request.arguments],
                "folder": hexed(request.folder) if isinstance(request.folder, str) else "not str",
                "present": request.present,
                "has_command_line": request.has_command_line,
                "folder_deleted": request.folder_deleted,
                "environment": {k: hexed(v) for k, v in request.environment.items() if k.startswith("PEER_")},
                "environment_sent": bool(request.environment),
            }) + "\n")
            return 0
        if command == "print":
            request.print(args[1])
            request.print_error(args[2])
            return 5
        if command == "stdin":
            request.print(b"read " + request.standard_input().read())
            return 0
        if command == "raise":
            raise ValueError(args[1])
        if command == "status":
            return int(args[1])
        if command == "return":
            return {"none": None, "text": "3", "big": 2**40, "seven": 7}[args[1]]
        if command == "keep":
            kept.append(request)
            return 0
        if command == "late":
            try:
                kept[-1].print("late")
            except RuntimeError as e:
                request.print("RuntimeError: %s" % e)
            return 0
        if command == "none":
            instance.on_request(None)
            return 0
        if command == "leave":
            # Takes effect once dispatch() has returned.
            instance.on_request(None)
            instance.close()
            return 4
        if command == "quit":
            done.append(True)
            if loop == "glib":
                glib_loop.quit()
            return 0
        if command == "exit":
            sys.exit(int(args[1]))
        request.print_error("unknown command %r\n" % command)
        return 2

    if loop == "glib":
        # As the module's documentation has it for a GLib main loop.
        from gi.repository import GLib

        glib_loop = GLib.MainLoop()
        GLib.unix_fd_add_full(GLib.PRIORITY_DEFAULT, instance.fileno(), GLib.IOCondition.IN,
                              lambda *_: instance.dispatch() or True)
        print("primary", flush=True)
        glib_loop.run()
        return 0
    print("primary", flush=True)
    while not done and not instance.closed:
        readable, _, _ = select.select([instance], [], [], 30)
        if readable:
            instance.dispatch()
    if instance.closed:
        with oneinstance.Instance(name) as again:
            print("released: a new instance is", again.role.name, flush=True)


def secondary(name, report, options, args):
    def has(flag):
        return flag in options

    folder = None
    timeout = None
    for option in options:
        if option.startswith("--folder="):
            folder = option.split("=", 1)[1]
        if option.startswith("--timeout="):
            timeout = float(option.split("=", 1)[1])
    with oneinstance.Instance(name, timeout=timeout, send_environment=has("--env"), present=not has("--no-present"),
                              capture_output=has("--capture")) as instance:
        role = instance.role
        if has("--rmdir"):
            os.rmdir(os.getcwd())
        if has("--activate"):
            r = instance.activate()
        else:
            r = instance.hand_over(args, folder=folder)
    with open(report, "w") as f:
        json.dump({"role": role.name, "delivered": r.delivered, "exit_status": r.exit_status, "error": r.error,
                   "output": r.output.hex(), "error_output": r.error_output.hex()}, f)
    return r.exit_status if r.delivered else 100


def unguarded(name, report):
    instance = oneinstance.Instance(name)
    r = instance.hand_over(["x"])
    instance.on_request(lambda request: 0)
    instance.dispatch()
    with open(report, "w") as f:
        json.dump({"role": instance.role.name, "error": instance.error, "fileno": instance.fileno(),
                   "delivered": r.delivered, "hand_over_error": r.error}, f)
    return 0


def inputs(name):
    """Each row: what is called, and the exception it must raise with a text
    that says what was wrong."""
    failures = []
    primary = oneinstance.Instance(name + ".inputs")
    closed = oneinstance.Instance(name + ".closed")
    closed.close()
    closed.close()
    rows = [
        ("a name with NUL", lambda: oneinstance.Instance("a\0b"), ValueError, "NUL"),
        ("a name of no string type", lambda: oneinstance.Instance(42), TypeError, "int"),
        ("an empty name", lambda: oneinstance.Instance(""), ValueError, "empty"),
        ("a negative timeout", lambda: oneinstance.Instance(name + ".t", timeout=-1), ValueError, "timeout"),
        ("a timeout of NaN", lambda: oneinstance.Instance(name + ".t", timeout=float("nan")), ValueError, "timeout"),
        ("a timeout as text", lambda: oneinstance.Instance(name + ".t", timeout="5"), TypeError, "timeout"),
        ("arguments as one string", lambda: primary.hand_over("abc"), TypeError, "not one str"),
        ("an argument with NUL", lambda: primary.hand_over(["ok", "a\0b"]), ValueError, "argument 1"),
        ("an argument of no string type", lambda: primary.hand_over([1]), TypeError, "argument 0"),
        ("a folder of no string type", lambda: primary.hand_over([], folder=3), TypeError, "folder"),
        ("a handler that is not callable", lambda: primary.on_request(5), TypeError, "callable"),
        ("a closed instance", lambda: closed.fileno(), ValueError, "closed"),
        ("a closed instance's hand-over", lambda: closed.hand_over([]), ValueError, "closed"),
    ]
    for label, call, kind, text in rows:
        try:
            call()
            failures.append("%s: nothing raised" % label)
        except kind as e:
            if text not in str(e):
                failures.append("%s: %s does not say %r" % (label, e, text))
        except Exception as e:
            failures.append("%s: %r, not %s" % (label, e, kind.__name__))

    errors = []
    thread = threading.Thread(target=lambda: errors.extend(_on_another_thread(primary)))
    thread.start()
    thread.join()
    failures += errors

    r = primary.hand_over(["a"])
    if r.delivered or "is for a later copy" not in r.error:
        failures.append("a primary's hand-over: %r" % (r,))

    for f in failures:
        print("inputs: " + f, file=sys.stderr)
    return 1 if failures else 0


def _on_another_thread(instance):
    try:
        instance.fileno()
        return ["a call from another thread: nothing raised"]
    except RuntimeError as e:
        return [] if "another thread" in str(e) else ["a call from another thread: %s" % e]


def main():
    mode, name = sys.argv[1], sys.argv[2]
    if mode == "primary":
        return primary(name)
    if mode == "glib-primary":
        return primary(name, "glib")
    if mode == "secondary":
        at = sys.argv.index("--")
        return secondary(name, sys.argv[3], sys.argv[4:at], sys.argv[at + 1:])
    if mode == "unguarded":
        return unguarded(name, sys.argv[3])
    if mode == "inputs":
        return inputs(name)
    raise SystemExit("peer.py: unknown mode %r" % mode)


if __name__ == "__main__":
    sys.exit(main())
