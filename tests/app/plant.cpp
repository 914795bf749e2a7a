// telvoro-plant: what another local user leaves where the program looks,
// run as that user through setpriv by tst_singleinstance. Plain POSIX, so
// that it runs as any user without Qt's files.
//   listen PATH    a socket that answers every start (as a running copy
//                  would), until killed or for two minutes at most
//   fifo PATH      a FIFO
//   folder PATH MODE   a folder with that mode (octal)
//   link TARGET PATH   a symbolic link

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

int fail(const char *what)
{
    std::fprintf(stderr, "telvoro-plant: %s: %s\n", what, std::strerror(errno));
    return 1;
}

int listenAt(const char *path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (fd < 0 || std::strlen(path) >= sizeof address.sun_path)
        return fail("socket");
    std::strcpy(address.sun_path, path);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        return fail("bind");
    ::chmod(path, 0777);  // anyone may connect
    if (::listen(fd, 16) != 0)
        return fail("listen");
    ::alarm(120);  // never outlives a test run
    std::printf("listening\n");
    std::fflush(stdout);
    for (;;) {
        const int client = ::accept(fd, nullptr, nullptr);
        if (client < 0)
            continue;
        char request[64];
        [[maybe_unused]] const ssize_t got = ::read(client, request, sizeof request);
        [[maybe_unused]] const ssize_t sent = ::write(client, "ok\n", 3);
        ::close(client);
    }
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "listen") == 0)
        return listenAt(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "fifo") == 0)
        return ::mkfifo(argv[2], 0666) == 0 ? 0 : fail("mkfifo");
    if (argc == 4 && std::strcmp(argv[1], "folder") == 0) {
        if (::mkdir(argv[2], 0700) != 0)
            return fail("mkdir");
        return ::chmod(argv[2], mode_t(std::strtoul(argv[3], nullptr, 8))) == 0 ? 0 : fail("chmod");
    }
    if (argc == 4 && std::strcmp(argv[1], "link") == 0)
        return ::symlink(argv[2], argv[3]) == 0 ? 0 : fail("symlink");
    std::fprintf(stderr, "usage: telvoro-plant listen PATH | fifo PATH | folder PATH MODE | link TARGET PATH\n");
    return 2;
}
