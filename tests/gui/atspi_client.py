#!/usr/bin/python3
"""A screen reader's view of a running application, over the accessibility
bus (AT-SPI): reads the window of the process PID and, when asked, presses
one of its controls by the accessible press action, as a screen reader user
does without a mouse.

  atspi_client.py PID [ROLE NAME]

Prints one JSON object: {"nodes": [{"role", "name", "states", "actions"}...],
"pressed": bool}. Every node that has a role other than a plain container is
listed, in tree order. With ROLE and NAME it presses the first node of that
role and name and exits 1 when there is none or it has no press action; it
exits 2 when the application does not show up on the bus within 30 s.
"""
import json
import sys
import time

import pyatspi

CONTAINERS = {"filler", "panel", "unknown", "redundant object", "invalid"}


def application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        app = desktop.getChildAtIndex(index)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            continue
    return None


def walk(node, found, depth=0):
    if node is None or depth > 64:
        return
    role = node.getRoleName()
    if role not in CONTAINERS:
        states = node.getState()
        try:
            action = node.queryAction()
            actions = [action.getName(i) for i in range(action.nActions)]
        except NotImplementedError:
            action, actions = None, []
        found.append({
            "role": role,
            "name": node.name or "",
            "states": [pyatspi.stateToString(s) for s in states.getStates()],
            "actions": actions,
            "node": node,
            "action": action,
        })
    for index in range(node.childCount):
        walk(node.getChildAtIndex(index), found, depth + 1)


def main():
    pid = int(sys.argv[1])
    target = sys.argv[2:4] if len(sys.argv) >= 4 else None
    deadline = time.monotonic() + 30
    found = []
    wanted = None
    # The application registers once its window is shown; a control appears
    # once the window has laid it out.
    while True:
        app = application(pid)
        found = []
        if app is not None:
            walk(app, found)
        if target:
            wanted = next((n for n in found if n["role"] == target[0] and n["name"] == target[1]), None)
        if (wanted if target else found) or time.monotonic() > deadline:
            break
        time.sleep(0.2)
    if app is None:
        print(json.dumps({"nodes": [], "pressed": False}))
        return 2
    pressed = False
    if wanted is not None and wanted["action"] is not None:
        names = [name.lower() for name in wanted["actions"]]
        if "press" in names:
            pressed = wanted["action"].doAction(names.index("press"))
    nodes = [{k: n[k] for k in ("role", "name", "states", "actions")} for n in found]
    print(json.dumps({"nodes": nodes, "pressed": bool(pressed)}))
    return 0 if pressed or not target else 1


if __name__ == "__main__":
    sys.exit(main())
