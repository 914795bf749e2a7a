"""Checks the program's accessibility tree as a screen reader reads it.

Opens the three dialogs with the main window's keys (xdotool through XTEST),
then compares the tree with what must and must not be in it. Prints the tree
and exits 1 on a failure.
"""

import subprocess
import sys
import time

import pyatspi

TIMEOUT = 60


def find_app():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and "telvoro" in (app.name or ""):
            return app
    return None


def walk(acc, depth=0, out=None):
    """(depth, role, name, showing) for every node below acc."""
    if out is None:
        out = []
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        if child is None:
            continue
        states = child.getState().getStates()
        out.append((depth, child.getRoleName(), child.name or "", pyatspi.STATE_SHOWING in states))
        walk(child, depth + 1, out)
    return out


def windows(app):
    return [(app.getChildAtIndex(i).getRoleName(), app.getChildAtIndex(i).name) for i in range(app.childCount)]


def wait_for(condition, what):
    deadline = time.time() + TIMEOUT
    while time.time() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.2)
    sys.exit("timed out waiting for " + what)


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=30).stdout


def open_by_keys(app, main_window, keys, title, count):
    """Presses keys in the main window until `count` windows titled `title` are there."""
    for _ in range(10):
        xdotool("windowactivate", "--sync", main_window)
        time.sleep(0.3)
        xdotool("key", "--clearmodifiers", keys)
        deadline = time.time() + 5
        while time.time() < deadline:
            if sum(1 for _, name in windows(app) if name == title) >= count:
                return
            time.sleep(0.2)
    sys.exit("%s did not open %s" % (keys, title))


def subtree(app, role, name):
    for i in range(app.childCount):
        child = app.getChildAtIndex(i)
        if child.getRoleName() == role and child.name == name:
            yield child


def main():
    pid = sys.argv[1]
    app = wait_for(find_app, "the program on the accessibility bus")
    main_window = wait_for(
        lambda: xdotool("search", "--pid", pid, "--name", "SMS").split("\n")[0].strip(), "the main window")
    wait_for(lambda: any(name == "Отправка SMS-сообщений" for _, name in windows(app)), "the main window's frame")
    open_by_keys(app, main_window, "ctrl+l", "Адресная книга", 1)
    open_by_keys(app, main_window, "ctrl+p", "Профайл пользователя Telvoro", 1)
    open_by_keys(app, main_window, "ctrl+Insert", "Адресная книга", 2)

    failures = []
    dump = []

    def check(condition, text):
        if not condition:
            failures.append(text)

    def showing(nodes, role):
        return [name for _, r, name, shown in nodes if r == role and shown]

    main = list(subtree(app, "frame", "Отправка SMS-сообщений"))
    check(len(main) == 1, "one main window frame")
    nodes = walk(main[0]) if main else []
    dump.append(("frame", "Отправка SMS-сообщений", nodes))
    check(showing(nodes, "text") == ["Номер телефона", "Ваше имя", "Текст сообщения"],
          "the main window's boxes named by their captions: %s" % showing(nodes, "text"))
    check("Выбрать из адресной книги" in showing(nodes, "push button"), "the picture is a push button")
    bar = [name for depth, role, name, _ in nodes if depth == 1 and role == "menu item"]
    check(bar == ["Настройки", "Операции", "Адресная книга", "Выход"], "the menu bar's entries: %s" % bar)
    check(not any("mnuMain" in name for _, _, name, _ in nodes), "no mnuMain in the tree")
    check(not any("идет процесс" in name for name in showing(nodes, "label")), "Label9 not showing beneath the page")

    for title, boxes, commands, headers in (
        ("Профайл пользователя Telvoro", ["Фамилия", "Имя", "Отчество", "E-mail", "Сотовый телефон"],
         ["внести изменения", "закрыть форму"], None),
        ("Адресная книга", [],
         ["добавить", "удалить", "сохранить", "выбрать абонента", "закрыть форму", "отправить выбранным"],
         ["№", "Имя", "Фамилия", "Сотовый телефон", "E-mail адрес"]),
        ("Адресная книга", ["Имя", "Фамилия", "Сотовый телефон", "E-mail адрес"],
         ["добавить абонента", "закрыть форму"], None),
    ):
        candidates = [walk(w) for w in subtree(app, "dialog", title)]
        # The two windows titled "Адресная книга" told apart by their commands.
        matching = [n for n in candidates if showing(n, "push button") == commands]
        check(len(matching) == 1, "one dialog %s with the commands %s (dialogs: %s)" % (title, commands, windows(app)))
        if not matching:
            continue
        dialog = matching[0]
        dump.append(("dialog", title, dialog))
        check(showing(dialog, "text") == boxes, "%s: boxes %s" % (title, showing(dialog, "text")))
        if headers:
            found = [name for _, role, name, _ in dialog if role == "table column header"]
            check(found == headers, "%s: column headers %s" % (title, found))

    if failures:
        for role, title, tree in dump:
            print("%s [%s]" % (role, title))
            for depth, r, name, shown in tree:
                print("%s%s [%s]%s" % ("  " * (depth + 1), r, name, "" if shown else " (not showing)"))
        print("\n".join("FAIL: " + f for f in failures))
        sys.exit(1)
    print("PASS: the accessibility tree (%d windows)" % len(windows(app)))


main()
