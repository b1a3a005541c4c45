#!/usr/bin/python3
# Prints, as JSON, what a screen reader finds in the windows of one process: each object's role, name,
# description, states and children, as AT-SPI gives them.
#   atspi_walk.py PID [WINDOW [LIST] SECONDS]
# With a window's name, the walk waits (at most SECONDS) until that window is there and, given a list's name,
# that list holds named rows one of which is selected, and says that row in its description: it reads the tree again each time the program's objects
# announce a change, as a screen reader follows the events, and prints the last reading.
import json
import subprocess
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

MAX_DEPTH = 60
MAX_CHILDREN = 200


def node(accessible, depth):
    out = {"role": "", "name": "", "description": "", "states": [], "children": []}
    try:
        out["role"] = accessible.get_role_name()
        out["name"] = accessible.get_name() or ""
        out["description"] = accessible.get_description() or ""
        states = accessible.get_state_set()
        out["states"] = sorted(Atspi.StateType(s).value_nick for s in states.get_states())
    except Exception as error:  # an object that went away meanwhile
        out["error"] = str(error)
    if depth < MAX_DEPTH:
        try:
            count = min(accessible.get_child_count(), MAX_CHILDREN)
        except Exception as error:
            out["error"] = str(error)
            count = 0
        for i in range(count):
            try:
                child = accessible.get_child_at_index(i)
            except Exception:
                continue
            if child is not None:
                out["children"].append(node(child, depth + 1))
    return out


def application(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            continue
    return None


def reading(pid):
    app = application(pid)
    return node(app, 0) if app is not None else {"error": "no application with process %d" % pid}


def find(tree, holds):
    if holds(tree):
        return tree
    for child in tree.get("children", []):
        found = find(child, holds)
        if found is not None:
            return found
    return None


def ready(tree, window, list_name):
    shown = next((w for w in tree.get("children", []) if w.get("name") == window), None)
    if shown is None or not list_name:
        return shown is not None
    rows = find(shown, lambda n: n.get("role") == "list" and n.get("name") == list_name)
    items = rows.get("children", []) if rows else []
    # The list's description follows the focused row a moment after the selection; a reader hears both.
    return (any(r.get("name") for r in items) and any("selected" in r.get("states", []) for r in items)
            and bool(rows.get("description")))


# A reading by a process of its own: this one's proxies, once it listens to events, lose the program after
# its objects change ("the application no longer exists").
def fresh_reading(pid):
    done = subprocess.run([sys.executable, __file__, str(pid)], capture_output=True, timeout=60)
    try:
        return json.loads(done.stdout)
    except ValueError:
        return {"error": "the reading printed no tree"}


# Reads until the tree is ready, again after each batch of change events, or until the time is up.
def reading_when_ready(pid, window, list_name, seconds):
    last = {"tree": reading(pid), "queued": False}
    if ready(last["tree"], window, list_name):
        return last["tree"]
    loop = GLib.MainLoop()

    def read_again():
        last["queued"] = False
        last["tree"] = fresh_reading(pid)
        if ready(last["tree"], window, list_name):
            loop.quit()
        return False

    def changed(event):
        try:
            from_program = event.source is not None and event.source.get_process_id() == pid
        except Exception:
            from_program = False
        if (from_program or event.type.startswith("object:children-changed")) and not last["queued"]:
            last["queued"] = True
            GLib.idle_add(read_again)

    listener = Atspi.EventListener.new(changed)
    for kind in ("object:children-changed", "object:state-changed", "object:property-change", "window:create"):
        listener.register(kind)
    GLib.timeout_add_seconds(seconds, loop.quit)
    loop.run()
    return last["tree"]


def main():
    pid = int(sys.argv[1])
    Atspi.init()
    Atspi.set_timeout(10000, 30000)
    if len(sys.argv) >= 4:
        window, list_name, seconds = sys.argv[2], sys.argv[3] if len(sys.argv) == 5 else "", int(sys.argv[-1])
        print(json.dumps(reading_when_ready(pid, window, list_name, seconds)))
    else:
        print(json.dumps(reading(pid)))
    return 0


sys.exit(main())
