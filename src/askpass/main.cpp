// tavlo-studio-askpass PROMPT
//
// The program ssh runs for a password, a passphrase, a code or a notice (SSH_ASKPASS, with
// SSH_ASKPASS_REQUIRE=force) when the window runs it: it hands ssh's prompt to the running
// window and prints what the user typed there, for ssh to read. The window is reached over
// the socket TAVLO_ASKPASS_SOCKET names (in a folder of the user's runtime folder that only
// the user can enter); the window answers only the user's own processes, and this program
// talks only to a window of the same user. TAVLO_ASKPASS_ATTEMPT names the connection the
// prompt belongs to. SSH_ASKPASS_PROMPT says what kind of prompt it is ("confirm", "none" for a
// notice that ssh ends by ending this program, unset for a prompt to answer).
//
// The request: ATTEMPT NUL KIND NUL PROMPT NUL. The answer: "+" and what was typed, or "-"
// (cancelled, refused), then the end of the connection. Exit 0 with the answer on standard
// output and a line end; 1 when there is none.
//
// Plain C++ without Qt: it needs nothing but the C library.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A prompt longer than this is cut; an answer longer than this is not one a person typed.
constexpr size_t kMostPrompt = 2000;
constexpr size_t kMostAnswer = 4096;

bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= size_t(written);
    }
    return true;
}

// A stream socket that no program this one might run inherits: so made at once on Linux;
// macOS has no SOCK_CLOEXEC, and this program starts none before the flag is set.
int closingSocket()
{
#ifdef __linux__
    return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
#else
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd >= 0)
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
#endif
}

// Whether the process at the other end is the user's own.
bool peerIsOurs(int fd)
{
#ifdef __linux__
    ucred peer = {};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
#else
    uid_t uid = 0;
    gid_t gid = 0;
    return ::getpeereid(fd, &uid, &gid) == 0 && uid == ::geteuid();
#endif
}

} // namespace

int main(int argc, char **argv)
{
    const char *path = std::getenv("TAVLO_ASKPASS_SOCKET");
    const char *attempt = std::getenv("TAVLO_ASKPASS_ATTEMPT");
    const char *kind = std::getenv("SSH_ASKPASS_PROMPT");
    if (!path || !attempt) {
        std::fputs("tavlo-studio-askpass: ssh runs it for the Tavlo Studio window; there is none\n", stderr);
        return 1;
    }
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (std::strlen(path) >= sizeof address.sun_path)
        return 1;
    std::strcpy(address.sun_path, path);
    const int fd = closingSocket();
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 || !peerIsOurs(fd)) {
        std::fputs("tavlo-studio-askpass: the window does not answer\n", stderr);
        return 1;
    }
    std::string request = attempt;
    request += '\0';
    request += kind ? kind : "";
    request += '\0';
    request += std::string(argc > 1 ? argv[1] : "").substr(0, kMostPrompt);
    request += '\0';
    if (!writeAll(fd, request.data(), request.size()))
        return 1;
    std::string answer;
    char buffer[512];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        answer.append(buffer, size_t(got));
        if (answer.size() > kMostAnswer + 1)
            break;
    }
    ::close(fd);
    const bool given = !answer.empty() && answer[0] == '+' && answer.size() <= kMostAnswer + 1;
    if (given) {
        answer += '\n';
        writeAll(STDOUT_FILENO, answer.data() + 1, answer.size() - 1);
    }
    // What was typed is not left in this process's memory longer than needed.
    std::fill(answer.begin(), answer.end(), '\0');
    return given ? 0 : 1;
}
