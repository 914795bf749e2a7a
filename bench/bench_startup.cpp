// Start-up of the shipped program as the X server sees it, beside two floors
// (a bare window of the main window's size, and the same with a label and a
// focused text box: any window with text pays for the font set-up).
//
// First paint: from the start of the process to the first drawing into a
// window of it after it is mapped, reported by the DAMAGE extension.
// Stall: for a few seconds after the first paint a small window of the
// bench's own is mapped over the program's window and taken away again,
// over and over; the server sends the window an Expose, and the time until
// the program draws the uncovered part again is how long its window's
// thread was busy. The longest of these is the stall.
// Page: the bench serves the information page itself; the times at which
// the page and the picture at its end are asked for.
//
// Runs are interleaved: each round starts every program and both floors
// once, in a rotating order, and the ratios are taken pair by pair within a
// round (median and min-max), beside the medians.
//
//   bench_startup [-n rounds] [-s stall-seconds] [-b entries]... name=path-to-telvoro ...
//       -b: then open the address-book window (Ctrl+L, through XTEST) on a
//       book of that many entries, beside a plain read of the file.
//
// Each program is a shipped binary built with the gateway
// http://127.0.0.1:<port> (-DTELVORO_GATEWAY=...), the port taken from
// TELVORO_BENCH_PORT (default 8080). A web-engine build's plugin
// (telvoro-webpanel.so) is copied with it when it lies beside it. Needs an X
// server with a window manager (bench/run-startup.sh starts Xvfb, openbox
// and a session bus).

#include <X11/Xproto.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double MsSince(Clock::time_point start, Clock::time_point t = Clock::now())
{
    return std::chrono::duration<double, std::milli>(t - start).count();
}

// ---- the information page, served by the bench ----

class PageServer
{
public:
    explicit PageServer(int port)
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        ::setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            || ::listen(m_socket, 16) != 0) {
            std::fprintf(stderr, "cannot listen on 127.0.0.1:%d: %s\n", port, std::strerror(errno));
            std::exit(1);
        }
        m_thread = std::thread([this] { serve(); });
    }
    ~PageServer()
    {
        m_stop = true;
        ::shutdown(m_socket, SHUT_RDWR);
        ::close(m_socket);
        m_thread.join();
    }
    void reset()
    {
        std::lock_guard lock(m_mutex);
        m_seen.clear();
    }
    std::optional<Clock::time_point> seen(const std::string &path)
    {
        std::lock_guard lock(m_mutex);
        auto it = m_seen.find(path);
        if (it == m_seen.end())
            return std::nullopt;
        return it->second;
    }

private:
    void serve()
    {
        while (!m_stop) {
            const int client = ::accept(m_socket, nullptr, nullptr);
            if (client < 0)
                continue;
            std::thread([this, client] { answer(client); }).detach();
        }
    }
    void answer(int client)
    {
        std::string request;
        char buffer[4096];
        for (;;) {
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t got = ::read(client, buffer, sizeof buffer);
                if (got <= 0) {
                    ::close(client);
                    return;
                }
                request.append(buffer, size_t(got));
            }
            const auto now = Clock::now();
            const size_t end = request.find("\r\n\r\n");
            const std::string head = request.substr(0, end);
            request.erase(0, end + 4);
            const size_t space = head.find(' ');
            const std::string path = head.substr(space + 1, head.find(' ', space + 1) - space - 1);
            {
                std::lock_guard lock(m_mutex);
                m_seen.emplace(path, now);
            }
            std::string type = "text/html; charset=utf-8";
            std::string body;
            if (path == "/content.html") {
                body = "<html><head><title>info</title></head><body><h3>Полезная информация</h3>";
                for (int i = 0; i < 40; ++i)
                    body += "<p>Строка полезной информации номер " + std::to_string(i) + ".</p>";
                body += "<img src=\"/end.gif\" width=\"1\" height=\"1\"></body></html>";
            } else if (path == "/end.gif") {
                type = "image/gif";
                static const unsigned char gif[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80,
                                                    0x00, 0x00, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x21, 0xf9, 0x04,
                                                    0x01, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x01,
                                                    0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3b};
                body.assign(reinterpret_cast<const char *>(gif), sizeof gif);
            } else {
                body = "not here";
            }
            const std::string reply = std::string("HTTP/1.1 200 OK\r\nContent-Type: ") + type
                + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
            if (::write(client, reply.data(), reply.size()) != ssize_t(reply.size())) {
                ::close(client);
                return;
            }
        }
    }

    int m_socket = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_mutex;
    std::map<std::string, Clock::time_point> m_seen;
};

// ---- the X side: new top-level windows, their damage, the Expose probe ----

xcb_extension_t DamageExtension = {"DAMAGE", 0};
xcb_extension_t TestExtension = {"XTEST", 0};

class XWatch
{
public:
    XWatch()
    {
        m_c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_c)) {
            std::fprintf(stderr, "no X server (DISPLAY)\n");
            std::exit(1);
        }
        m_screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        const xcb_query_extension_reply_t *damage = xcb_get_extension_data(m_c, &DamageExtension);
        if (!damage || !damage->present) {
            std::fprintf(stderr, "the X server has no DAMAGE extension\n");
            std::exit(1);
        }
        m_damageEvent = damage->first_event;
        // The version must be asked before any other request of the extension.
        struct
        {
            uint8_t major, minor;
            uint16_t length;
            uint32_t version[2];
        } query = {0, 0, 3, {1, 1}};
        sendDamage(&query, sizeof query, 0, true);
        // New top-level windows.
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_c, m_screen->root, XCB_CW_EVENT_MASK, &mask);
        // The probe: override-redirect, so that the window manager leaves it alone.
        m_probe = xcb_generate_id(m_c);
        const uint32_t values[] = {m_screen->black_pixel, 1};
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_probe, m_screen->root, 0, 0, ProbeSize, ProbeSize, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, m_screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_flush(m_c);
    }
    ~XWatch() { xcb_disconnect(m_c); }

    struct Run
    {
        double firstPaintMs = -1;
        double stallMs = -1;  // longest answer to an Expose after the first paint
        int probes = 0;
    };

    // Watches a process just started at `start` until its first paint, then
    // probes its window for `stallSeconds`.
    Run watch(pid_t pid, Clock::time_point start, double stallSeconds)
    {
        Run run;
        m_windows.clear();
        m_painted = XCB_NONE;
        m_pid = pid;
        const auto deadline = start + std::chrono::seconds(30);
        while (run.firstPaintMs < 0 && Clock::now() < deadline) {
            if (!pump(std::chrono::milliseconds(50)))
                break;
            if (m_painted != XCB_NONE)
                run.firstPaintMs = MsSince(start, m_paintTime);
            int status = 0;
            if (run.firstPaintMs < 0 && ::waitpid(pid, &status, WNOHANG) == pid)
                return run;
        }
        if (run.firstPaintMs < 0)
            return run;

        // The probe goes over the middle of the painted window's top area.
        auto geometry = xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, m_painted), nullptr);
        auto where = xcb_translate_coordinates_reply(
            m_c, xcb_translate_coordinates(m_c, m_painted, m_screen->root, 0, 0), nullptr);
        if (!geometry || !where) {
            free(geometry);
            free(where);
            return run;
        }
        m_probeX = int16_t(geometry->width / 2 - ProbeSize / 2);
        m_probeY = int16_t(std::min<int>(60, geometry->height / 2));
        const uint32_t position[] = {uint32_t(where->dst_x + m_probeX), uint32_t(where->dst_y + m_probeY)};
        free(geometry);
        free(where);
        xcb_configure_window(m_c, m_probe, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, position);
        xcb_flush(m_c);

        const auto probing = Clock::now() + std::chrono::duration<double>(stallSeconds);
        run.stallMs = 0;
        while (Clock::now() < probing) {
            xcb_map_window(m_c, m_probe);
            xcb_unmap_window(m_c, m_probe);
            m_answered = false;
            const auto sent = Clock::now();
            xcb_flush(m_c);
            while (!m_answered && MsSince(sent) < 5000) {
                if (!pump(std::chrono::milliseconds(5)))
                    return run;
            }
            run.stallMs = std::max(run.stallMs, MsSince(sent, m_answered ? m_answerTime : Clock::now()));
            ++run.probes;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return run;
    }

    // Presses Ctrl and the key of `letter` (XTEST) and returns the time
    // until a new window of the program is first drawn, or -1.
    double openByKeys(char letter)
    {
        const xcb_window_t main = m_painted;
        const uint8_t control = keycodeOf(0xffe3), key = keycodeOf(uint32_t(letter));
        if (!control || !key)
            return -1;
        m_exclude = main;
        m_painted = XCB_NONE;
        const auto start = Clock::now();
        for (auto [type, code] : {std::pair{2, control}, {2, key}, {3, key}, {3, control}}) {
            struct
            {
                uint8_t major, minor;
                uint16_t length;
                uint8_t type, detail;
                uint16_t pad0;
                uint32_t time, root, pad1, pad2;
                int16_t rootX, rootY;
                uint32_t pad3;
                uint16_t pad4;
                uint8_t pad5, deviceid;
            } fake = {0, 2, 9, uint8_t(type), code, 0, 0, XCB_NONE, 0, 0, 0, 0, 0, 0, 0, 0};
            sendExtension(&TestExtension, &fake, sizeof fake, 2, false);
        }
        xcb_flush(m_c);
        double shown = -1;
        while (MsSince(start) < 30000) {
            if (!pump(std::chrono::milliseconds(5)))
                break;
            if (m_painted != XCB_NONE) {
                shown = MsSince(start, m_paintTime);
                break;
            }
        }
        m_exclude = XCB_NONE;
        m_painted = main;
        return shown;
    }

private:
    static constexpr uint16_t ProbeSize = 24;

    uint8_t keycodeOf(uint32_t keysym)
    {
        const xcb_setup_t *setup = xcb_get_setup(m_c);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        auto reply = xcb_get_keyboard_mapping_reply(
            m_c, xcb_get_keyboard_mapping(m_c, setup->min_keycode, uint8_t(count)), nullptr);
        if (!reply)
            return 0;
        const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(reply);
        uint8_t found = 0;
        for (int i = 0; i < count * reply->keysyms_per_keycode && !found; ++i) {
            if (syms[i] == keysym)
                found = uint8_t(setup->min_keycode + i / reply->keysyms_per_keycode);
        }
        free(reply);
        return found;
    }

    void sendDamage(void *request, size_t size, uint8_t opcode, bool reply)
    {
        sendExtension(&DamageExtension, request, size, opcode, reply);
    }

    void sendExtension(xcb_extension_t *extension, void *request, size_t size, uint8_t opcode, bool reply)
    {
        iovec parts[4];
        parts[2].iov_base = request;
        parts[2].iov_len = size;
        parts[3].iov_base = nullptr;
        parts[3].iov_len = 0;
        xcb_protocol_request_t info = {1, extension, opcode, reply ? uint8_t(1) : uint8_t(0)};
        const unsigned sequence = xcb_send_request(m_c, reply ? XCB_REQUEST_CHECKED : 0, parts + 2, &info);
        if (reply) {
            xcb_generic_error_t *error = nullptr;
            free(xcb_wait_for_reply(m_c, sequence, &error));
            free(error);
        }
    }

    void track(xcb_window_t window)
    {
        struct
        {
            uint8_t major, minor;
            uint16_t length;
            uint32_t damage, drawable;
            uint8_t level, pad1;
            uint16_t pad2;
        } create = {0, 1, 4, xcb_generate_id(m_c), window, 0 /* raw rectangles */, 0, 0};
        sendDamage(&create, sizeof create, 1, false);
        m_windows[window] = false;
    }

    // Whether the window is the started program's (and not, say, a frame the
    // window manager draws).
    bool ownWindow(xcb_window_t window)
    {
        if (m_pidAtom == XCB_NONE) {
            auto atom = xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, 11, "_NET_WM_PID"), nullptr);
            m_pidAtom = atom ? atom->atom : XCB_NONE;
            free(atom);
        }
        auto reply = xcb_get_property_reply(m_c, xcb_get_property(m_c, 0, window, m_pidAtom, XCB_ATOM_CARDINAL, 0, 1),
                                            nullptr);
        const bool own = reply && xcb_get_property_value_length(reply) == 4
            && *static_cast<const uint32_t *>(xcb_get_property_value(reply)) == uint32_t(m_pid);
        free(reply);
        return own;
    }

    // Handles events for up to `wait`; false when the connection broke.
    bool pump(std::chrono::milliseconds wait)
    {
        const auto until = Clock::now() + wait;
        for (;;) {
            xcb_generic_event_t *event = xcb_poll_for_event(m_c);
            if (!event) {
                if (xcb_connection_has_error(m_c))
                    return false;
                if (Clock::now() >= until)
                    return true;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                continue;
            }
            const auto now = Clock::now();
            const uint8_t type = event->response_type & 0x7f;
            if (type == XCB_CREATE_NOTIFY) {
                auto *created = reinterpret_cast<xcb_create_notify_event_t *>(event);
                if (!created->override_redirect && created->window != m_probe) {
                    // Its own map, wherever the window manager puts it.
                    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
                    xcb_change_window_attributes(m_c, created->window, XCB_CW_EVENT_MASK, &mask);
                    track(created->window);
                }
                xcb_flush(m_c);
            } else if (type == XCB_MAP_NOTIFY) {
                auto *mapped = reinterpret_cast<xcb_map_notify_event_t *>(event);
                auto it = m_windows.find(mapped->window);
                if (it != m_windows.end())
                    it->second = true;
            } else if (type == m_damageEvent) {
                struct Notify
                {
                    uint8_t type, level;
                    uint16_t sequence;
                    uint32_t drawable, damage, timestamp;
                    int16_t x, y;
                    uint16_t width, height;
                };
                const auto *notify = reinterpret_cast<const Notify *>(event);
                auto it = m_windows.find(notify->drawable);
                if (it != m_windows.end() && it->second && m_painted == XCB_NONE && notify->drawable != m_exclude
                    && ownWindow(notify->drawable)) {
                    m_painted = notify->drawable;
                    m_paintTime = now;
                } else if (notify->drawable == m_painted && notify->x < m_probeX + ProbeSize
                           && notify->x + notify->width > m_probeX && notify->y < m_probeY + ProbeSize
                           && notify->y + notify->height > m_probeY) {
                    if (!m_answered) {
                        m_answered = true;
                        m_answerTime = now;
                    }
                }
            }
            free(event);
        }
    }

    xcb_connection_t *m_c = nullptr;
    xcb_screen_t *m_screen = nullptr;
    uint8_t m_damageEvent = 0;
    xcb_window_t m_probe = XCB_NONE;
    std::map<xcb_window_t, bool> m_windows;  // tracked, and whether mapped
    xcb_window_t m_painted = XCB_NONE;
    xcb_window_t m_exclude = XCB_NONE;  // a window whose drawing is not the one waited for
    xcb_atom_t m_pidAtom = XCB_NONE;
    pid_t m_pid = 0;
    Clock::time_point m_paintTime;
    int16_t m_probeX = 0, m_probeY = 0;
    bool m_answered = false;
    Clock::time_point m_answerTime;
};

// ---- the runs ----

struct Program
{
    std::string name;
    std::string path;  // the copy that runs
    bool isTelvoro = true;
};

struct Sample
{
    double firstPaintMs = -1;
    double stallMs = -1;
    double pageAskedMs = -1;
    double pageDoneMs = -1;
};

pid_t StartProgram(const std::string &path)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The program's own chatter (the web engine's flags) is not the bench's.
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        if (::chdir(fs::path(path).parent_path().c_str()) != 0)
            ::_exit(126);
        ::execl(path.c_str(), path.c_str(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    return pid;
}

// As a session ends it: SIGTERM, then SIGKILL after 3 s.
void StopProgram(pid_t pid)
{
    ::kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 300 && ::waitpid(pid, &status, WNOHANG) != pid; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (::waitpid(pid, &status, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
}

Sample RunOnce(XWatch &x, PageServer &server, const Program &program, double stallSeconds)
{
    server.reset();
    const auto start = Clock::now();
    const pid_t pid = StartProgram(program.path);
    const XWatch::Run run = x.watch(pid, start, stallSeconds);
    Sample sample;
    sample.firstPaintMs = run.firstPaintMs;
    sample.stallMs = run.stallMs;
    if (program.isTelvoro) {
        // The page's picture comes last; a little longer for a slow page.
        for (int i = 0; i < 50 && !server.seen("/end.gif"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (auto asked = server.seen("/content.html"))
            sample.pageAskedMs = MsSince(start, *asked);
        if (auto done = server.seen("/end.gif"))
            sample.pageDoneMs = MsSince(start, *done);
    }
    StopProgram(pid);
    return sample;
}

struct Spread
{
    double median = -1, min = -1, max = -1;
    int count = 0;
};

Spread SpreadOf(std::vector<double> values)
{
    values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return v < 0; }), values.end());
    Spread s;
    s.count = int(values.size());
    if (values.empty())
        return s;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    s.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    s.min = values.front();
    s.max = values.back();
    return s;
}

void PrintSpread(const char *what, const Spread &s, const char *unit)
{
    if (s.count == 0)
        std::printf("  %-12s      -", what);
    else
        std::printf("  %-12s %7.2f%s (%.2f-%.2f)", what, s.median, unit, s.min, s.max);
}

// The address book's letters: Windows-1251 holds А..я at 0xC0..0xFF.
std::string Cp1251(const std::u16string &text)
{
    std::string bytes;
    for (char16_t c : text)
        bytes += c >= u'А' && c <= u'я' ? char(0xC0 + (c - u'А')) : char(c);
    return bytes;
}

void WriteBook(const fs::path &file, int entries)
{
    std::string bytes;
    for (int i = 0; i < entries; ++i) {
        char phone[32];
        std::snprintf(phone, sizeof phone, "+7 900 %07d", i);
        const std::string n = std::to_string(i);
        bytes += Cp1251(u"Имя") + n + "|" + Cp1251(u"Фамилия") + n + "|" + phone + "|user" + n + "@example.ru\r\n";
    }
    std::ofstream(file, std::ios::binary) << bytes;
}

// The floor for opening the address book: read the file whole and decode it
// into one string per field, as any program that shows it must.
double PlainReadMs(const fs::path &file)
{
    const auto start = Clock::now();
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::u16string> fields;
    std::u16string field;
    for (const char byte : bytes) {
        const auto c = static_cast<unsigned char>(byte);
        if (c == '|' || c == '\n') {
            fields.push_back(std::move(field));
            field.clear();
        } else if (c != '\r') {
            field.push_back(c >= 0xC0 ? char16_t(u'А' + (c - 0xC0)) : char16_t(c));
        }
    }
    const double ms = MsSince(start);
    if (fields.size() % 4 != 0)
        std::fprintf(stderr, "odd book: %zu fields\n", fields.size());
    return ms;
}

bool CopyFile(const fs::path &from, const fs::path &to)
{
    std::error_code error;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
    return !error;
}

}  // namespace

int main(int argc, char *argv[])
{
    int rounds = 15;
    double stallSeconds = 2.5;
    std::vector<std::pair<std::string, std::string>> named;
    std::vector<int> books;  // address books to open with Ctrl+L, by entries
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-n" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (arg == "-s" && i + 1 < argc)
            stallSeconds = std::atof(argv[++i]);
        else if (arg == "-b" && i + 1 < argc)
            books.push_back(std::max(1, std::atoi(argv[++i])));
        else if (arg.find('=') != std::string::npos)
            named.emplace_back(arg.substr(0, arg.find('=')), arg.substr(arg.find('=') + 1));
        else {
            std::fprintf(stderr, "usage: bench_startup [-n rounds] [-s stall-seconds] [-b entries]... name=path ...\n");
            return 2;
        }
    }
    if (named.empty()) {
        std::fprintf(stderr, "usage: bench_startup [-n rounds] [-s stall-seconds] name=path ...\n");
        return 2;
    }
    const char *portText = std::getenv("TELVORO_BENCH_PORT");
    const int port = portText && *portText ? std::atoi(portText) : 8080;
    const fs::path here = fs::canonical("/proc/self/exe").parent_path();

    // Each program in a folder of its own with a profile, so that no
    // first-start notice waits and no copy hands over to another.
    char pattern[] = "/tmp/bench_startup.XXXXXX";
    const fs::path work = ::mkdtemp(pattern);
    std::vector<Program> programs;
    for (size_t i = 0; i < named.size(); ++i) {
        const fs::path folder = work / std::to_string(i);
        fs::create_directories(folder);
        const fs::path source = named[i].second;
        const fs::path copy = folder / source.filename();
        if (!CopyFile(source, copy)) {
            std::fprintf(stderr, "cannot copy %s\n", source.c_str());
            return 1;
        }
        const fs::path plugin = source.parent_path() / "telvoro-webpanel.so";
        if (fs::exists(plugin))
            CopyFile(plugin, folder / plugin.filename());
        std::ofstream(folder / "profile.tvo", std::ios::binary) << "Ivan\r\n\r\n\r\n\r\n\r\n";
        programs.push_back({named[i].first, copy.string(), true});
    }
    programs.push_back({"bare", (here / "bench_bare_window").string(), false});
    programs.push_back({"bare+text", (here / "bench_bare_window_text").string(), false});
    const size_t bareIndex = programs.size() - 2, textIndex = programs.size() - 1;

    PageServer server(port);
    XWatch x;
    // One unmeasured start of each warms the file cache.
    for (const Program &program : programs)
        RunOnce(x, server, program, 0.2);

    std::vector<std::vector<Sample>> samples(programs.size());
    for (int round = 0; round < rounds; ++round) {
        for (size_t k = 0; k < programs.size(); ++k) {
            const size_t p = (k + size_t(round)) % programs.size();
            samples[p].push_back(RunOnce(x, server, programs[p], stallSeconds));
        }
    }

    std::printf("start-up as the X server sees it: %d interleaved rounds, page on port %d; median (min-max)\n", rounds,
                port);
    for (size_t p = 0; p < programs.size(); ++p) {
        std::vector<double> paint, stall, asked, done;
        for (const Sample &s : samples[p]) {
            paint.push_back(s.firstPaintMs);
            stall.push_back(s.stallMs);
            asked.push_back(s.pageAskedMs);
            done.push_back(s.pageDoneMs);
        }
        std::printf("%-12s", programs[p].name.c_str());
        PrintSpread("first paint", SpreadOf(paint), " ms");
        PrintSpread("stall", SpreadOf(stall), " ms");
        if (programs[p].isTelvoro) {
            PrintSpread("page asked", SpreadOf(asked), " ms");
            PrintSpread("page done", SpreadOf(done), " ms");
        }
        std::printf("\n");
    }
    for (size_t p = 0; p < bareIndex; ++p) {
        std::vector<double> toBare, toText;
        for (int r = 0; r < rounds; ++r) {
            const double own = samples[p][size_t(r)].firstPaintMs;
            const double bare = samples[bareIndex][size_t(r)].firstPaintMs;
            const double text = samples[textIndex][size_t(r)].firstPaintMs;
            if (own > 0 && bare > 0)
                toBare.push_back(own / bare);
            if (own > 0 && text > 0)
                toText.push_back(own / text);
        }
        std::printf("%-12s first paint, pair by pair:", programs[p].name.c_str());
        PrintSpread("of bare+text", SpreadOf(toText), "x");
        PrintSpread("of bare", SpreadOf(toBare), "x");
        std::printf("   (target: at most 1.15x of bare+text; stall at most 50 ms)\n");
    }

    // The address-book window: Ctrl+L once the program has settled, until
    // the window's first drawing; beside the plain read of its file.
    const size_t telvoros = bareIndex;
    for (const int entries : books) {
        for (size_t p = 0; p < telvoros; ++p)
            WriteBook(fs::path(programs[p].path).parent_path() / "abooks.tvo", entries);
        const fs::path book = fs::path(programs[0].path).parent_path() / "abooks.tvo";
        std::vector<std::vector<double>> shown(telvoros);
        std::vector<double> floor;
        const int bookRounds = std::max(3, rounds / 2);
        PlainReadMs(book);
        for (int round = 0; round < bookRounds; ++round) {
            floor.push_back(PlainReadMs(book));
            for (size_t k = 0; k < telvoros; ++k) {
                const size_t p = (k + size_t(round)) % telvoros;
                server.reset();
                const auto start = Clock::now();
                const pid_t pid = StartProgram(programs[p].path);
                const XWatch::Run run = x.watch(pid, start, 1.5);
                shown[p].push_back(run.firstPaintMs > 0 ? x.openByKeys('l') : -1);
                StopProgram(pid);
            }
        }
        std::printf("address book of %d entries, %d rounds: Ctrl+L to the window's first drawing\n", entries,
                    bookRounds);
        std::printf("%-12s", "plain read");
        PrintSpread("read", SpreadOf(floor), " ms");
        std::printf("\n");
        for (size_t p = 0; p < telvoros; ++p) {
            std::vector<double> ratio;
            for (size_t r = 0; r < shown[p].size(); ++r) {
                if (shown[p][r] > 0)
                    ratio.push_back(shown[p][r] / floor[r]);
            }
            std::printf("%-12s", programs[p].name.c_str());
            PrintSpread("shown", SpreadOf(shown[p]), " ms");
            PrintSpread("of the read", SpreadOf(ratio), "x");
            std::printf("   (target: at most 1.5x at 32,766 entries)\n");
        }
    }
    std::error_code ignored;
    fs::remove_all(work, ignored);
    return 0;
}
