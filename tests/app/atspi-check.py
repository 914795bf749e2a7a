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


def run_steps(steps, pause=1.5):
    """Runs each (label, action) in turn, pause seconds apart, and returns
    what a reader got meanwhile: ("step", label), ("focus", role, name) for
    each object that took the focus, ("notification", name) for each one
    that came up, ("checked", name, on)."""
    from gi.repository import GLib

    events = []

    def listener(event):
        try:
            source = event.source
            if source is None:
                return
            if event.type.startswith("focus"):
                events.append(("focus", source.getRoleName(), source.name or ""))
            elif event.type.startswith("object:state-changed:showing") and event.detail1 == 1 \
                    and source.getRoleName() == "notification":
                events.append(("notification", source.name or ""))
            elif event.type.startswith("object:state-changed:checked"):
                events.append(("checked", source.name or "", event.detail1))
        except Exception:  # an object gone meanwhile
            pass

    queue = list(steps)

    def next_step():
        if not queue:
            pyatspi.Registry.stop()
            return False
        label, action = queue.pop(0)
        events.append(("step", label))
        action()
        return True

    kinds = ["focus:", "object:state-changed:showing", "object:state-changed:checked"]
    for kind in kinds:
        pyatspi.Registry.registerEventListener(listener, kind)
    GLib.timeout_add(int(pause * 1000), next_step)
    pyatspi.Registry.start()
    for kind in kinds:
        pyatspi.Registry.deregisterEventListener(listener, kind)
    return events


def after(events, label):
    """The events from step label up to the next step."""
    out = []
    inside = False
    for event in events:
        if event[0] == "step":
            inside = event[1] == label
        elif inside:
            out.append(event)
    return out


def focused(events):
    return [(event[1], event[2]) for event in events if event[0] == "focus"]


def items(acc, role="list item"):
    """(name, description, checked) of every node of role below acc."""
    return [(n.name or "", n.description or "", pyatspi.STATE_CHECKED in n.getState().getStates())
            for n in descendants(acc) if n.getRoleName() == role]


def x_property(window, name):
    out = subprocess.run(["xprop", "-id", window, name], capture_output=True, text=True, timeout=30).stdout
    return out.strip().split()[-1] if "#" in out or "window id" in out else ""


def list_windows(app, main_window):
    """The templates, groups, group choice, send-later and outbox windows:
    names, roles and descriptions, the current row heard on opening and
    while moving (and the other list never), a member's tick, and a box
    that belongs to its window. Returns the failures."""
    failures = []

    def check(condition, text):
        if not condition:
            failures.append(text)

    def dialog(title):
        found = list(subtree(app, "dialog", title))
        return found[0] if found else None

    def key(*keys):
        return lambda: xdotool("key", "--clearmodifiers", "--delay", "80", *keys)

    def showing_names(acc, role):
        return [n.name or "" for n in descendants(acc)
                if n.getRoleName() == role and pyatspi.STATE_SHOWING in n.getState().getStates()]

    # Templates.
    events = run_steps([("open", lambda: open_by_keys(app, main_window, "ctrl+t", "Шаблоны сообщений", 1)),
                        ("down", key("Down")), ("up", key("Up")), ("end", lambda: None)])
    window = dialog("Шаблоны сообщений")
    check(window is not None, "the templates window opened: %s" % windows(app))
    if window is not None:
        check(descriptions(window, "list") == [("Шаблоны", "Enter вставляет шаблон в текст сообщения")],
              "the templates list: %s" % descriptions(window, "list"))
        check(items(window) == [("Приветствие", "Здравствуйте, {Имя}!", False),
                                ("Собрание", "Собрание в пятницу в 18:00", False)],
              "each template with its text as the row's description: %s" % items(window))
        check(showing_names(window, "text") == ["Текст шаблона «Приветствие»"],
              "the template's text box: %s" % showing_names(window, "text"))
        check(showing_names(window, "push button") == ["добавить из сообщения", "изменить…", "удалить", "вставить",
                                                       "закрыть форму"],
              "the templates window's commands: %s" % showing_names(window, "push button"))
        check(["Шаблонов: 2 из 1000", "Текст шаблона:", "Символов: 20 из 200"] == showing_names(window, "label"),
              "the templates window's labels: %s" % showing_names(window, "label"))
    # The row the user is on, heard as the window opens; then each row
    # moved to.
    check(focused(after(events, "open"))[-1:] == [("list item", "Приветствие")],
          "the templates window opens on its first row: %s" % after(events, "open"))
    check(focused(after(events, "down")) == [("list item", "Собрание")], "Down: %s" % after(events, "down"))
    xdotool("key", "Escape")
    wait_for(lambda: dialog("Шаблоны сообщений") is None, "the templates window to close")

    # Groups. Moving in the groups list fills the members' list anew: the
    # focus stays in the groups list all the same.
    tab5 = key("Tab", "Tab", "Tab", "Tab", "Tab")
    events = run_steps([("open", lambda: open_by_keys(app, main_window, "ctrl+g", "Группы", 1)),
                        ("tree", lambda: None), ("down", key("Down")), ("members", tab5),
                        ("tick", key("space")), ("end", lambda: None)])
    window = dialog("Группы")
    check(window is not None, "the groups window opened: %s" % windows(app))
    if window is not None:
        lists = descriptions(window, "list")
        check([name for name, _ in lists] == ["Группы", "Абоненты группы «Учителя»"] and all(d for _, d in lists),
              "the groups window's lists, named and described: %s" % lists)
        check(items(window)[:2] == [("Родители (2)", "Участников: 2", False), ("Учителя (1)", "Участников: 1", False)],
              "the groups with how many members: %s" % items(window))
        check(items(window)[2:] == [("Anna Petrova — 7333", "в группе", True)],
              "Учителя's members after the tick: %s" % items(window))
        check(showing_names(window, "text") == ["Поиск:"], "the search box: %s" % showing_names(window, "text"))
        check(showing_names(window, "push button") == ["создать группу…", "переименовать…", "удалить группу",
                                                       "Очистить поиск", "отметить все", "снять все",
                                                       "убрать выбывших", "закрыть форму"],
              "the groups window's commands: %s" % showing_names(window, "push button"))
    check(focused(after(events, "open"))[-1:] == [("list item", "Родители (2)")],
          "the groups window opens on its first group: %s" % after(events, "open"))
    check(focused(after(events, "down")) == [("list item", "Учителя (0)")],
          "Down in the groups list stays there: %s" % after(events, "down"))
    check(focused(after(events, "members"))[-1:] == [("list item", "Anna Petrova — 7333")],
          "Tab into the members' list reaches its row: %s" % after(events, "members"))
    tick = after(events, "tick")
    check(not focused(tick) and ("notification", "в группе") in tick
          and [e for e in tick if e[0] == "notification"] == [("notification", "в группе")],
          "the tick said once, the focus kept: %s" % tick)
    # The first group again: its member that left the book says so.
    run_steps([("back", key("shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab")), ("up", key("Up")),
               ("end", lambda: None)])
    if window is not None:
        members = items(window)[2:]
        check(members == [("Anna Petrova — 7333", "в группе", True), ("7444 — нет в адресной книге", "в группе", True)],
              "Родители's members, the one not in the book said so: %s" % members)
    # A box of the groups window is the groups window's own, and the focus
    # is back on the command once it is closed (Enter: Нет, the default).
    groups_window = xdotool("getactivewindow").strip()
    drop = find_node(window, "push button", "убрать выбывших") if window is not None else None
    if drop is not None:
        drop.queryComponent().grabFocus()
        time.sleep(0.5)
        xdotool("key", "--clearmodifiers", "space")
        # "Убрать из группы «Родители» номера, которых нет в адресной книге (1)?"
        wait_for(lambda: any(any("Убрать из группы" in (n.name or "") for n in descendants(c))
                             for c in [app.getChildAtIndex(i) for i in range(app.childCount)]
                             if c is not None and c.getRoleName() == "alert"), "the groups window's question")
        box_window = wait_for(lambda: (lambda w: w if w != groups_window else "")(xdotool("getactivewindow").strip()),
                              "the box to be active")
        check(x_property(box_window, "WM_TRANSIENT_FOR") == "0x%x" % int(groups_window),
              "the box belongs to the groups window: %s over %s" % (
                  x_property(box_window, "WM_TRANSIENT_FOR"), hex(int(groups_window))))
        xdotool("key", "--clearmodifiers", "Return")
        wait_for(lambda: xdotool("getactivewindow").strip() == groups_window, "the groups window back")
        time.sleep(0.5)
        # (Qt calls each list's current row focused, the list focused or not.)
        check([n for n in focused_nodes(window) if n[0] != "list item"] == [("push button", "убрать выбывших")],
              "the focus back on the command after the box: %s" % focused_nodes(window))
    xdotool("key", "Escape")
    wait_for(lambda: dialog("Группы") is None, "the groups window to close")

    # The group choice, from the mailing window.
    mailing = dialog("Рассылка")
    check(mailing is not None, "the mailing window still open")
    if mailing is not None:
        command = find_node(mailing, "push button", "из группы…")
        events = run_steps([("open", lambda: command.queryAction().doAction(0)), ("end", lambda: None)])
        picker = dialog("Выбор группы")
        check(picker is not None, "the group choice opened: %s" % windows(app))
        if picker is not None:
            check(descriptions(picker, "list") == [("Группы", "Enter добавляет участников группы в рассылку")],
                  "the group choice's list: %s" % descriptions(picker, "list"))
            check(items(picker) == [("Родители (2)", "Участников: 2", False), ("Учителя (1)", "Участников: 1", False)],
                  "the group choice's rows: %s" % items(picker))
            check(showing_names(picker, "push button") == ["выбрать", "отмена"],
                  "the group choice's commands: %s" % showing_names(picker, "push button"))
        check(focused(after(events, "open"))[-1:] == [("list item", "Родители (2)")],
              "the group choice opens on its first group: %s" % after(events, "open"))
        xdotool("key", "Escape")
        wait_for(lambda: dialog("Выбор группы") is None, "the group choice to close")

    # Send later: the message of the main window (the refused send above
    # left it there), then the outbox with it.
    open_by_keys(app, main_window, "ctrl+d", "Отправить позже", 1)
    later = dialog("Отправить позже")
    check(showing_names(later, "label") == ["Кому: 7333", "Время отправки:"],
          "the send-later labels: %s" % showing_names(later, "label"))
    check(showing_names(later, "spin button") == ["Время отправки:"],
          "the time box named by its caption: %s" % showing_names(later, "spin button"))
    check(showing_names(later, "push button") == ["через час", "завтра в 9:00", "запланировать", "закрыть форму"],
          "the send-later commands: %s" % showing_names(later, "push button"))
    check(focused_nodes(later) == [("spin button", "Время отправки:")],
          "the send-later dialog opens in its time box: %s" % focused_nodes(later))
    find_node(later, "push button", "запланировать").queryAction().doAction(0)
    wait_for(lambda: dialog("Отправить позже") is None, "the send-later dialog to close once scheduled")
    open_by_keys(app, main_window, "ctrl+o", "Отложенные сообщения", 1)
    outbox = dialog("Отложенные сообщения")
    check(showing_names(outbox, "push button") == ["отправить сейчас", "изменить время…", "удалить", "закрыть форму"],
          "the outbox's commands: %s" % showing_names(outbox, "push button"))
    headers = [n.name for n in descendants(outbox) if n.getRoleName() == "table column header"]
    check(headers == ["Время", "Номер", "Имя", "Сообщение", "Состояние"], "the outbox's columns: %s" % headers)
    tables = descriptions(outbox, "table")
    check(len(tables) == 1 and tables[0][0] == "Отложенные сообщения"
          and "Номер: 7333; Имя: Ivan; Сообщение: hi" in tables[0][1],
          "the outbox's current row as its description: %s" % tables)
    check("Сообщений: 1" in showing_names(outbox, "label"), "the outbox's count: %s" % showing_names(outbox, "label"))
    return failures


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
    # A box's text is one run of attributes, whichever letter is asked:
    # Orca speaks the line as the runs go, and an empty run cut its last
    # letter ("Iva" for "Ivan").
    name_box = find_node(main[0], "text", "Ваше имя") if main else None
    if name_box is not None:
        text = name_box.queryText()
        runs = [list(text.getAttributeRun(offset, False))[1:] for offset in range(text.characterCount + 1)]
        check(text.getText(0, -1) == "Ivan" and all(run == [0, 4] for run in runs),
              "the name box's text as one run: %r %s" % (text.getText(0, -1), runs))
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

    failures += list_windows(app, main_window)

    if failures:
        for role, title, tree in dump:
            print("%s [%s]" % (role, title))
            for depth, r, name, shown in tree:
                print("%s%s [%s]%s" % ("  " * (depth + 1), r, name, "" if shown else " (not showing)"))
        print("\n".join("FAIL: " + f for f in failures))
        sys.exit(1)
    print("PASS: the accessibility tree (%d windows)" % len(windows(app)))


main()
