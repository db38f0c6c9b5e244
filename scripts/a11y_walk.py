#!/usr/bin/python3
"""Walks the running program the way a screen reader does, over AT-SPI.

Starts "dravion --demo" in English on a private X server and session bus, opens its
windows through the menus (and the measurement window's buttons), and prints every
control a user can act on that has no accessible name, and every name, description,
text or table cell that is in Russian. Exits with 1 when it found anything.

Run it as
    xvfb-run -a dbus-run-session -- scripts/a11y_walk.py [path/to/dravion]
(with no path it takes build/bin/dravion). It needs python3-pyatspi and at-spi2-core;
the program is started with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 so that Qt registers
with the accessibility bus.
"""
import os
import re
import subprocess
import sys
import tempfile
import time

import pyatspi

CYRILLIC = re.compile("[\u0400-\u052f]")
# Roles of controls a user acts on or moves the focus to: each needs a name.
INTERACTIVE = {
    pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_CHECK_BOX,
    pyatspi.ROLE_RADIO_BUTTON, pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_SPIN_BUTTON,
    pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY, pyatspi.ROLE_PASSWORD_TEXT, pyatspi.ROLE_SLIDER,
    pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_TREE, pyatspi.ROLE_LIST,
    pyatspi.ROLE_PAGE_TAB, pyatspi.ROLE_PAGE_TAB_LIST, pyatspi.ROLE_MENU_ITEM,
    pyatspi.ROLE_CHECK_MENU_ITEM, pyatspi.ROLE_RADIO_MENU_ITEM, pyatspi.ROLE_MENU,
    pyatspi.ROLE_DIAL,
}
# Item roles whose text is data: checked for Russian, not for a name.
ITEMS = {pyatspi.ROLE_TABLE_CELL, pyatspi.ROLE_LIST_ITEM, pyatspi.ROLE_TREE_ITEM,
         pyatspi.ROLE_COLUMN_HEADER, pyatspi.ROLE_ROW_HEADER, pyatspi.ROLE_TABLE_ROW}
# Languages named in their own language in the settings dialog's language list.
ENDONYMS = {"Русский"}
MAX_CHILDREN = 300  # of one view: its first rows show the headers and the cell texts


class Walk:
    def __init__(self):
        self.findings = []
        self.seen = set()
        self.nodes = 0

    def note(self, where, what):
        # The same control met again in a later walk is reported once; the path is cut to
        # the innermost window or dialog and the last few steps below it.
        steps = where.split("/")
        windows = [i for i, step in enumerate(steps) if step.startswith(("frame[", "dialog[", "window["))]
        start = windows[-1] if windows else 0
        inner = steps[start:]
        if len(inner) > 5:
            inner = inner[:1] + ["…"] + inner[-4:]
        line = f"{'/'.join(inner)}: {what}"
        if line not in self.seen:
            self.seen.add(line)
            self.findings.append(line)

    def text_of(self, node):
        try:
            t = node.queryText()
            return t.getText(0, min(t.characterCount, 500))
        except Exception:
            return ""

    def walk(self, node, path, depth=0):
        if node is None or depth > 60:
            return
        self.nodes += 1
        try:
            role = node.getRole()
            name = node.name or ""
            description = node.description or ""
            states = node.getState()
            count = node.childCount
        except Exception:
            return
        label = f"{path}/{node.getRoleName()}" + (f"[{name}]" if name else "")
        for what, text in (("name", name), ("description", description), ("text", self.text_of(node))):
            # A language is offered under its own name, whatever the interface language.
            if text in ENDONYMS and "/combo box[" in label:
                continue
            if CYRILLIC.search(text):
                self.note(label, f"{what} in Russian: {text[:80]!r}")
        showing = states.contains(pyatspi.STATE_SHOWING)
        focusable = states.contains(pyatspi.STATE_FOCUSABLE)
        if showing and role not in ITEMS and (role in INTERACTIVE or focusable) and not name.strip():
            # An editor inside a combo or spin box is named by its owner.
            parent = node.parent
            owner_named = parent is not None and parent.getRole() in (
                pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_SPIN_BUTTON) and parent.name
            if not owner_named and role != pyatspi.ROLE_SCROLL_BAR:
                self.note(label, "no accessible name")
        limit = count if role not in (pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_TREE,
                                      pyatspi.ROLE_LIST) else min(count, MAX_CHILDREN)
        for i in range(limit):
            try:
                child = node.getChildAtIndex(i)
            except Exception:
                continue
            self.walk(child, label, depth + 1)


def find_app(name, timeout=30):
    end = time.time() + timeout
    while time.time() < end:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name and name in app.name.lower():
                return app
        time.sleep(0.2)
    return None


def find(node, predicate, depth=0):
    if node is None or depth > 60:
        return None
    try:
        if predicate(node):
            return node
        for i in range(node.childCount):
            found = find(node.getChildAtIndex(i), predicate, depth + 1)
            if found is not None:
                return found
    except Exception:
        return None
    return None


def wait_for(predicate, timeout=20):
    end = time.time() + timeout
    while time.time() < end:
        found = predicate()
        if found is not None:
            return found
        time.sleep(0.1)
    return None


def by_role_name(role, name):
    return lambda n: n.getRole() == role and (n.name or "") == name


def activate(node):
    try:
        action = node.queryAction()
        for i in range(action.nActions):
            if action.getName(i) in ("click", "press", "activate", "Press", "Click"):
                action.doAction(i)
                return True
        if action.nActions:
            action.doAction(0)
            return True
    except Exception:
        pass
    return False


def menu_item(app, text):
    return wait_for(lambda: find(app, lambda n: n.getRole() == pyatspi.ROLE_MENU_ITEM
                                 and (n.name or "").replace("&", "") == text), 10)


def dialogs(app):
    out = []
    for i in range(app.childCount):
        w = app.getChildAtIndex(i)
        if w is not None and w.getRole() in (pyatspi.ROLE_DIALOG, pyatspi.ROLE_ALERT):
            out.append(w)
    return out


def close_dialog(dialog):
    for name in ("Close", "Cancel", "OK"):
        button = find(dialog, by_role_name(pyatspi.ROLE_PUSH_BUTTON, name))
        if button is not None and activate(button):
            return True
    return False


def main():
    program = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "build", "bin", "dravion")
    env = dict(os.environ)
    env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
    env["QT_ACCESSIBILITY"] = "1"
    env.pop("QT_QPA_PLATFORM", None)
    # English, in a settings folder of its own so the user's settings stay untouched.
    home = tempfile.mkdtemp(prefix="dravion_a11y_")
    env["XDG_CONFIG_HOME"] = home
    os.makedirs(os.path.join(home, "QUAREN"), exist_ok=True)
    with open(os.path.join(home, "QUAREN", "Dravion.conf"), "w") as f:
        f.write("[General]\nLocalInterfaceName=en\n")
    proc = subprocess.Popen([program, "--demo"], env=env)
    walk = Walk()
    try:
        app = find_app("dravion")
        if app is None:
            print("the program did not appear on the accessibility bus", file=sys.stderr)
            return 2
        frame = wait_for(lambda: find(app, lambda n: n.getRole() == pyatspi.ROLE_FRAME), 20)
        # The frame identifies the meter at its first show; its title then names it.
        wait_for(lambda: frame if "VX" in (frame.name or "") else None, 20)
        walk.walk(app, "dravion")

        # Document windows, opened one after the other through the "Meter" menu.
        for text in ("Spectrum analyser", "Measurement mode", "Report table", "Satellite directory",
                     "Spectra table"):
            item = menu_item(app, text)
            if item is None:
                walk.note("menu", f"no item \"{text}\"")
                continue
            activate(item)
            time.sleep(2)  # the window reads from the simulated meter
            if text == "Measurement mode":
                for button in ("Constellation", "DVB Info"):
                    b = wait_for(lambda: find(app, by_role_name(pyatspi.ROLE_PUSH_BUTTON, button)), 10)
                    if b is not None:
                        activate(b)
                time.sleep(2)
            walk.walk(app, f"dravion after \"{text}\"")

        # The dialogs: each walked while it is up, then closed.
        for text in ("LNB settings", "Settings", "Device information", "About"):
            item = menu_item(app, text)
            if item is None:
                walk.note("menu", f"no item \"{text}\"")
                continue
            activate(item)
            dialog = wait_for(lambda: (dialogs(app) or [None])[0], 10)
            if dialog is None:
                walk.note(text, "no dialog came up")
                continue
            time.sleep(1)
            walk.walk(dialog, f"dialog \"{text}\"")
            if not close_dialog(dialog):
                walk.note(text, "dialog has no Close or Cancel button")
            wait_for(lambda: None if dialogs(app) else True, 10)
    finally:
        proc.terminate()
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()

    for line in walk.findings:
        print(line)
    print(f"{walk.nodes} accessible objects walked, {len(walk.findings)} findings", file=sys.stderr)
    return 1 if walk.findings else 0


if __name__ == "__main__":
    sys.exit(main())
