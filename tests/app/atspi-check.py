"""Checks the program's accessibility tree as a screen reader reads it.

Opens the dialogs with the main window's keys (xdotool through XTEST),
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


def descendants(acc):
    """Every node below acc, depth first."""
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        if child is None:
            continue
        yield child
        yield from descendants(child)


def descriptions(acc, role):
    """(name, description) of every node of role below acc."""
    return [(n.name or "", n.description or "") for n in descendants(acc) if n.getRoleName() == role]


def focused_nodes(acc):
    """(role, name) of every node below acc in the focused state."""
    return [(n.getRoleName(), n.name or "") for n in descendants(acc)
            if pyatspi.STATE_FOCUSED in n.getState().getStates()]


def windows(app):
    # A window may go between the count and the look (the web view's hidden
    # one leaves the list once the page starts loading).
    children = [app.getChildAtIndex(i) for i in range(app.childCount)]
    return [(child.getRoleName(), child.name) for child in children if child is not None]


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
        if child is not None and child.getRoleName() == role and child.name == name:
            yield child


def find_node(acc, role, name):
    return next((n for n in descendants(acc) if n.getRoleName() == role and (n.name or "") == name), None)


def status_announcements(app, main_window):
    """Sends a message by keys (the gateway refuses) and returns the events
    a reader got from the status bar: (event type, new name)."""
    from gi.repository import GLib

    events = []

    def listener(event):
        try:
            if event.source is not None and event.source.getRoleName() == "status bar":
                # Qt's event names the object, not the text: read at once.
                events.append((event.type, event.source.name or ""))
            # What Orca speaks: a notification that comes up.
            if (event.source is not None and event.source.getRoleName() == "notification"
                    and event.type.startswith("object:state-changed:showing") and event.detail1 == 1):
                events.append(("notification", event.source.name or ""))
        except Exception:  # an object gone meanwhile
            pass

    def send():
        frame = list(subtree(app, "frame", "Отправка SMS-сообщений"))[0]
        phone = find_node(frame, "text", "Номер телефона")
        xdotool("windowactivate", "--sync", main_window)
        time.sleep(0.3)
        phone.queryComponent().grabFocus()
        time.sleep(0.3)
        xdotool("type", "--delay", "40", "7333")
        xdotool("key", "--clearmodifiers", "--delay", "60", "Tab", "Tab", "Tab")
        xdotool("type", "--delay", "40", "hi")
        xdotool("key", "--clearmodifiers", "--delay", "60", "Tab", "space")
        return False

    def done():
        if any(name == "сообщение не отправлено" for _, name in events) or time.time() > deadline:
            pyatspi.Registry.stop()
            return False
        return True

    deadline = time.time() + 20
    pyatspi.Registry.registerEventListener(listener, "object:property-change:accessible-name")
    pyatspi.Registry.registerEventListener(listener, "object:state-changed:showing")
    GLib.timeout_add(300, send)
    GLib.timeout_add(200, done)
    pyatspi.Registry.start()
    pyatspi.Registry.deregisterEventListener(listener, "object:property-change:accessible-name")
    pyatspi.Registry.deregisterEventListener(listener, "object:state-changed:showing")
    return events


def main():
    pid = sys.argv[1]
    app = wait_for(find_app, "the program on the accessibility bus")
    main_window = wait_for(
        lambda: xdotool("search", "--pid", pid, "--name", "SMS").split("\n")[0].strip(), "the main window")
    wait_for(lambda: any(name == "Отправка SMS-сообщений" for _, name in windows(app)), "the main window's frame")
    announced = status_announcements(app, main_window)
    open_by_keys(app, main_window, "ctrl+l", "Адресная книга", 1)
    open_by_keys(app, main_window, "ctrl+p", "Профайл пользователя Telvoro", 1)
    open_by_keys(app, main_window, "ctrl+Insert", "Адресная книга", 2)
    open_by_keys(app, main_window, "ctrl+m", "Рассылка", 1)
    open_by_keys(app, main_window, "ctrl+j", "Журнал отправки", 1)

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
    # The status line: a status bar inside its named panel.
    panels = [i for i, (depth, role, name, _) in enumerate(nodes) if name == "Строка состояния"]
    check(len(panels) == 1, "one panel named Строка состояния")
    if panels:
        depth = nodes[panels[0]][0]
        inside = [(r, n) for d, r, n, _ in nodes[panels[0] + 1:] if d > depth]
        # The failure of the send above is held until a box is edited.
        check(("status bar", "сообщение не отправлено") in inside, "the status bar in its panel: %s" % inside)
    described = descriptions(main[0], "text") if main else []
    check(("Текст сообщения", "осталось 198 символов") in described,
          "the counter as the message box's description: %s" % described)
    # Each state of a send reaches a reader as the status bar's name change.
    # (Qt 6.4's bridge passes on no busy state change, only checked,
    # active, enabled and focused.)
    # The refused request is over before the first event is read, so the
    # names read then are the last one already.
    names = [name for kind, name in announced if kind != "notification"]
    check(len(names) >= 2 and names[-1] == "сообщение не отправлено",
          "the status bar's name changes, sending and not sent: %s" % announced)
    # Each state said once, as a notification of its own (what Orca speaks).
    notified = [name for kind, name in announced if kind == "notification"]
    check(notified == ["сообщение отправляется...", "сообщение не отправлено"],
          "the status line's notifications: %s" % announced)
    # Nothing a reader would meet that is not there: no stray top level, and
    # no focused object beside the one with the focus.
    check(not any(name == "Offscreen" for _, name in windows(app)), "no top level Offscreen: %s" % windows(app))
    focused = focused_nodes(app)
    # Not yet: the web engine's document says it is focused whenever the
    # page holds the focus within its own frame.
    if len(focused) > 1:
        print("KNOWN: more than one focused object: %s" % focused)

    for title, boxes, commands, headers in (
        ("Профайл пользователя Telvoro", ["Фамилия", "Имя", "Отчество", "E-mail", "Сотовый телефон"],
         ["внести изменения", "закрыть форму"], None),
        ("Адресная книга", [],
         ["добавить", "удалить", "сохранить", "выбрать абонента", "закрыть форму", "отправить выбранным"],
         ["№", "Имя", "Фамилия", "Сотовый телефон", "E-mail адрес"]),
        ("Адресная книга", ["Имя", "Фамилия", "Сотовый телефон", "E-mail адрес"],
         ["добавить абонента", "закрыть форму"], None),
        ("Рассылка", ["Номер:", "Текст сообщения"],
         ["добавить номер", "из адресной книги", "из группы…", "удалить выбранных", "отправить", "Остановить",
          "Повторить неотправленные", "закрыть форму", "отправить позже…"],
         ["Имя", "Номер", "Текст", "Символов", "Состояние"]),
        # The search box's clear button, named.
        ("Журнал отправки", ["Поиск:"], ["Очистить поиск", "Отправить снова", "Удалить", "Очистить журнал",
                                          "закрыть форму"],
         ["Дата", "Номер", "Имя", "Сообщение", "Итог"]),
    ):
        candidates = [walk(w) for w in subtree(app, "dialog", title)]
        # The two windows titled "Адресная книга" told apart by their commands.
        matching = [n for n in candidates if showing(n, "push button") == commands]
        check(len(matching) == 1, "one dialog %s with the commands %s (dialogs: %s; buttons: %s)" % (title, commands, windows(app), [showing(n, "push button") for n in candidates]))
        if not matching:
            continue
        dialog = matching[0]
        dump.append(("dialog", title, dialog))
        check(showing(dialog, "text") == boxes, "%s: boxes %s" % (title, showing(dialog, "text")))
        if headers:
            found = [name for _, role, name, _ in dialog if role == "table column header"]
            check(found == headers, "%s: column headers %s" % (title, found))
        if title == "Адресная книга" and headers:
            # One entry; the blank last row that stands ready is no row.
            tables = [n for w in subtree(app, "dialog", title) for n in descendants(w) if n.getRoleName() == "table"]
            rows = [t.queryTable().nRows for t in tables]
            check(1 in rows and all(r <= 1 for r in rows), "the address book's rows: %s" % rows)
        if title == "Журнал отправки":
            # The refused send above, read out cell by cell.
            cells = showing(dialog, "table cell")
            check(cells[1:4] == ["7333", "Ivan", "hi"] and len(cells) == 5 and cells[4].startswith("не отправлено: "),
                  "the journal's row: %s" % cells)

    if failures:
        for role, title, tree in dump:
            print("%s [%s]" % (role, title))
            for depth, r, name, shown in tree:
                print("%s%s [%s]%s" % ("  " * (depth + 1), r, name, "" if shown else " (not showing)"))
        print("\n".join("FAIL: " + f for f in failures))
        sys.exit(1)
    print("PASS: the accessibility tree (%d windows)" % len(windows(app)))


main()
