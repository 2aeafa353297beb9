"""Prints, as JSON, what assistive technology reads of a program's window over AT-SPI.

Usage: accessibleTree.py PID

The program is found on the accessibility bus by its process id; its tree is walked from the
application down. Each node: role, name, description, text (its own text, where it has some), its
object attributes (among them "current" and "live"), its states, for a table cell the names of its
column headers, and its children.
"""

import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

# States worth telling apart in a test; the rest are left out to keep the answer small.
STATES = {
    Atspi.StateType.FOCUSED: "focused",
    Atspi.StateType.FOCUSABLE: "focusable",
    Atspi.StateType.SHOWING: "showing",
}


def text_of(node):
    if "Text" not in node.get_interfaces():
        return ""
    return Atspi.Text.get_text(node, 0, Atspi.Text.get_character_count(node))


def column_headers(node):
    if "TableCell" not in node.get_interfaces():
        return None
    return [header.get_name() or text_of(header) for header in Atspi.TableCell.get_column_header_cells(node)]


def describe(node, depth=0):
    if depth > 80:
        return None
    try:
        states = node.get_state_set()
        entry = {
            "role": node.get_role_name(),
            "name": node.get_name() or "",
            "description": node.get_description() or "",
            "text": text_of(node),
            "attributes": dict(node.get_attributes() or {}),
            "states": [label for state, label in STATES.items() if states.contains(state)],
            "children": [],
        }
        headers = column_headers(node)
        if headers is not None:
            entry["headers"] = headers
        for index in range(node.get_child_count()):
            child = node.get_child_at_index(index)
            if child is not None:
                described = describe(child, depth + 1)
                if described is not None:
                    entry["children"].append(described)
        return entry
    except gi.repository.GLib.Error:
        # A node that went away while it was read.
        return None


def main():
    pid = int(sys.argv[1])
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        application = desktop.get_child_at_index(index)
        if application is not None and application.get_process_id() == pid:
            json.dump(describe(application), sys.stdout)
            return
    sys.exit(f"no application with process id {pid} on the accessibility bus")


main()
