// SPDX-License-Identifier: MIT
#include "xserver.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// Runs a private Xvfb for this process. start() makes a scratch folder, writes a random cookie
// into it, forks the server and reads the display number from a pipe before it points the
// environment at the new display. m_dir and m_pid record what exists so far, so stop() can undo a
// start that got only part of the way, and the destructor relies on that.
constexpr int kStartLimitMs = 10'000;
constexpr int kNotInstalled = 127;

// One entry of an X authority file: lengths are 16-bit big-endian.
void appendCounted(std::string &out, const std::string &bytes)
{
    // High byte first: the 18 bytes of MIT-MAGIC-COOKIE-1 get the prefix 00 12, and an empty
    // string is 00 00 alone.
    out += char(bytes.size() >> 8);
    out += char(bytes.size() & 0xFF);
    out += bytes;
}

std::string fileText(const std::string &path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

XServer::~XServer()
{
    stop();
}

bool XServer::writeCookie(const std::string &path, std::string &error) const
{
    char cookie[16];
    if (::getrandom(cookie, sizeof cookie, 0) != ssize_t(sizeof cookie)) {
        error = std::string("no random bytes for the X cookie: ") + std::strerror(errno);
        return false;
    }
    // Any address and any display number: the file is this server's alone.
    std::string entry = {char(0xFF), char(0xFF)}; // FamilyWild
    appendCounted(entry, {});
    appendCounted(entry, {});
    appendCounted(entry, "MIT-MAGIC-COOKIE-1");
    appendCounted(entry, std::string(cookie, sizeof cookie));
    // O_EXCL makes this fail if the path already exists, and mode 0600 keeps the cookie from other
    // users.
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const bool written = file >= 0 && ::write(file, entry.data(), entry.size()) == ssize_t(entry.size());
    if (file >= 0)
        ::close(file);
    if (!written)
        error = "cannot write " + path + ": " + std::strerror(errno);
    return written;
}

bool XServer::start(std::string &error)
{
    const char *tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp replaces the X's in place, so the string then holds
    // the real folder name.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/gatelark-bench-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        error = "cannot make a folder in " + pattern + ": " + std::strerror(errno);
        return false;
    }
    // From here on the folder is stop()'s to remove; the early returns below leave it to the
    // destructor.
    m_dir = pattern;
    const std::string cookiePath = m_dir + "/Xauthority";
    const std::string logPath = m_dir + "/xvfb.log";
    if (!writeCookie(cookiePath, error))
        return false;

    // Xvfb writes its display number to this pipe once it takes connections.
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) {
        error = std::string("no pipe: ") + std::strerror(errno);
        return false;
    }
    const pid_t parent = ::getpid();
    m_pid = ::fork();
    if (m_pid < 0) {
        error = std::string("cannot fork: ") + std::strerror(errno);
        ::close(ready[0]);
        ::close(ready[1]);
        return false;
    }
    if (m_pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The death signal covers only a parent that ends after the prctl. If it ended before, the
        // child already has another parent and must leave by itself.
        if (::getppid() != parent)
            ::_exit(1);
        const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int nothing = ::open("/dev/null", O_RDONLY);
        if (log < 0 || nothing < 0 || ::dup2(nothing, STDIN_FILENO) < 0 || ::dup2(log, STDOUT_FILENO) < 0
            || ::dup2(log, STDERR_FILENO) < 0)
            ::_exit(1);
        ::fcntl(ready[1], F_SETFD, 0); // the server keeps this one
        const std::string readyFd = std::to_string(ready[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", readyFd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
            "-auth", cookiePath.c_str(), static_cast<char *>(nullptr));
        ::_exit(kNotInstalled);
    }
    ::close(ready[1]);

    std::string display;
    bool timedOut = false;
    // Display 99 arrives as '9', '9', newline and gives "99". Should the child end first, the read
    // returns 0, because the parent has closed its own write end.
    for (;;) {
        pollfd waiting{ready[0], POLLIN, 0};
        char c = 0;
        timedOut = ::poll(&waiting, 1, kStartLimitMs) <= 0;
        if (timedOut || ::read(ready[0], &c, 1) != 1 || c == '\n')
            break;
        display += c;
    }
    ::close(ready[0]);
    if (display.empty()) {
        int status = 0;
        // Without a word on the pipe, the server has ended or hangs.
        if (!timedOut && ::waitpid(m_pid, &status, 0) == m_pid) {
            // Already reaped: stop() must not signal or wait for this pid again.
            m_pid = -1;
            error = WIFEXITED(status) && WEXITSTATUS(status) == kNotInstalled
                ? "Xvfb is not installed (Debian package xvfb)"
                : "Xvfb did not start: " + fileText(logPath);
        } else {
            error = "Xvfb did not start within 10 s: " + fileText(logPath);
        }
        // Only after the error is built, since stop() deletes the log quoted in it.
        stop();
        return false;
    }
    ::setenv("DISPLAY", (':' + display).c_str(), 1);
    ::setenv("XAUTHORITY", cookiePath.c_str(), 1);
    return true;
}

void XServer::stop()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    // The files go first, as rmdir removes only an empty folder. Clearing m_dir makes a second
    // stop() do nothing.
    if (!m_dir.empty()) {
        for (const char *name : {"/Xauthority", "/xvfb.log"})
            ::unlink((m_dir + name).c_str());
        ::rmdir(m_dir.c_str());
        m_dir.clear();
    }
}
