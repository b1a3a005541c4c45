#!/usr/bin/python3
# Prints, as JSON, what a screen reader finds in the windows of one process: each object's role, name,
# description, states and children, as AT-SPI gives them.
import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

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


def main():
    pid = int(sys.argv[1])
    Atspi.init()
    Atspi.set_timeout(10000, 30000)
    app = application(pid)
    print(json.dumps(node(app, 0) if app is not None else {"error": "no application with process %d" % pid}))
    return 0


sys.exit(main())
