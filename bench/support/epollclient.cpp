// SPDX-License-Identifier: MIT
// epollclient --jobs N --request FILE LIST
//
// The plain limit a checker of HTTP proxies is set against: one thread, one
// epoll set, N checks at once, each its own non-blocking connection, closed
// before the next check on its slot starts. A check connects to the proxy,
// sends the request's bytes as FILE holds them (the benchmark hands it the
// very bytes the program sends), reads the reply's first block and calls
// the proxy working when the status token of its first line is 200, as the
// program's rule does. LIST holds IPv4 HOST:PORT entries, one a line;
// working ones are written to standard output, one a line, as the check
// mode writes them. Exits 0 when one was working, 1 when none was, 2 on
// trouble. A check that has neither failed nor been answered after 20 s
// (the program's connect time-out) counts as not working.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::int64_t kTimeoutMs = 20'000;

std::int64_t nowMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

bool readFile(const char *path, std::string &bytes)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char chunk[1 << 16];
    ssize_t got = 0;
    while ((got = ::read(fd, chunk, sizeof chunk)) > 0)
        bytes.append(chunk, size_t(got));
    ::close(fd);
    return got == 0;
}

struct Entry
{
    sockaddr_in address{};
    std::string_view text;
};

// The token the program reads as the status: after the first space past
// "HTTP/", as long as the version before it, looked for on the first line.
bool isWorking(std::string_view block)
{
    block = block.substr(0, block.find('\n'));
    const std::size_t versionAt = block.find("HTTP/");
    if (versionAt == std::string_view::npos)
        return false;
    const std::size_t spaceAt = block.find(' ', versionAt);
    if (spaceAt == std::string_view::npos || spaceAt < 5)
        return false;
    return block.substr(spaceAt + 1, spaceAt - 5) == "200";
}

struct Slot
{
    int fd = -1;
    bool sent = false;
    std::int64_t deadline = 0;
    std::string_view entry;
};

class Client
{
public:
    Client(std::vector<Entry> entries, std::string request, int jobs)
        : m_entries(std::move(entries))
        , m_request(std::move(request))
        , m_slots(std::size_t(jobs))
        , m_poller(::epoll_create1(EPOLL_CLOEXEC))
    {
        m_out.reserve(kOutFlush + 256);
    }

    int run()
    {
        if (m_poller < 0)
            return 2;
        for (std::size_t i = 0; i < m_slots.size(); ++i)
            startNext(i);
        std::vector<epoll_event> events(m_slots.size());
        char block[64 * 1024];
        std::int64_t lastSweep = nowMs();
        while (m_busy > 0) {
            const int ready = ::epoll_wait(m_poller, events.data(), int(events.size()), 1000);
            if (ready < 0 && errno != EINTR)
                return 2;
            for (int e = 0; e < ready; ++e) {
                const std::size_t i = events[std::size_t(e)].data.u64;
                Slot &slot = m_slots[i];
                if (!slot.sent) {
                    int error = 0;
                    socklen_t length = sizeof error;
                    ::getsockopt(slot.fd, SOL_SOCKET, SO_ERROR, &error, &length);
                    if (error != 0 || (events[std::size_t(e)].events & (EPOLLERR | EPOLLHUP))) {
                        finish(i, false);
                        continue;
                    }
                    if (send(i))
                        watch(i, EPOLLIN, EPOLL_CTL_MOD);
                    continue;
                }
                const ssize_t got = ::recv(slot.fd, block, sizeof block, 0);
                if (got < 0 && (errno == EAGAIN || errno == EINTR))
                    continue;
                finish(i, got > 0 && isWorking(std::string_view(block, std::size_t(got))));
            }
            // Time-outs are rare here: looked for once a second.
            if (const std::int64_t now = nowMs(); now - lastSweep >= 1000) {
                lastSweep = now;
                for (std::size_t i = 0; i < m_slots.size(); ++i) {
                    if (m_slots[i].fd >= 0 && now >= m_slots[i].deadline)
                        finish(i, false);
                }
            }
        }
        flush();
        return m_working > 0 ? 0 : 1;
    }

private:
    static constexpr std::size_t kOutFlush = 1 << 16;

    void startNext(std::size_t i)
    {
        Slot &slot = m_slots[i];
        while (m_next < m_entries.size()) {
            const Entry &entry = m_entries[m_next++];
            slot.entry = entry.text;
            slot.sent = false;
            slot.deadline = nowMs() + kTimeoutMs;
            slot.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (slot.fd < 0)
                continue;
            ++m_busy;
            if (::connect(slot.fd, reinterpret_cast<const sockaddr *>(&entry.address), sizeof entry.address) == 0) {
                if (send(i))
                    watch(i, EPOLLIN, EPOLL_CTL_ADD);
                return;
            }
            if (errno == EINPROGRESS) {
                watch(i, EPOLLOUT, EPOLL_CTL_ADD);
                return;
            }
            // Refused at once, say: not working, and the slot takes the next.
            --m_busy;
            ::close(slot.fd);
            slot.fd = -1;
        }
    }

    void watch(std::size_t i, std::uint32_t events, int operation)
    {
        epoll_event event{};
        event.events = events;
        event.data.u64 = i;
        ::epoll_ctl(m_poller, operation, m_slots[i].fd, &event);
    }

    // False when the check has ended (and the slot gone on to the next).
    bool send(std::size_t i)
    {
        Slot &slot = m_slots[i];
        if (::send(slot.fd, m_request.data(), m_request.size(), MSG_NOSIGNAL) != ssize_t(m_request.size())) {
            finish(i, false);
            return false;
        }
        slot.sent = true;
        return true;
    }

    void finish(std::size_t i, bool working)
    {
        Slot &slot = m_slots[i];
        ::close(slot.fd);
        slot.fd = -1;
        --m_busy;
        if (working) {
            ++m_working;
            m_out.append(slot.entry).push_back('\n');
            if (m_out.size() >= kOutFlush)
                flush();
        }
        startNext(i);
    }

    void flush()
    {
        std::size_t written = 0;
        while (written < m_out.size()) {
            const ssize_t got = ::write(STDOUT_FILENO, m_out.data() + written, m_out.size() - written);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            written += std::size_t(got);
        }
        m_out.clear();
    }

    std::vector<Entry> m_entries;
    std::string m_request;
    std::vector<Slot> m_slots;
    int m_poller;
    std::size_t m_next = 0;
    std::size_t m_busy = 0;
    std::size_t m_working = 0;
    std::string m_out;
};

} // namespace

int main(int argc, char **argv)
{
    int jobs = 1;
    const char *requestPath = nullptr;
    const char *listPath = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--jobs") == 0 && i + 1 < argc)
            jobs = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--request") == 0 && i + 1 < argc)
            requestPath = argv[++i];
        else
            listPath = argv[i];
    }
    std::string request, list;
    if (jobs < 1 || !requestPath || !listPath || !readFile(requestPath, request) || !readFile(listPath, list)) {
        std::fprintf(stderr, "usage: epollclient --jobs N --request FILE LIST\n");
        return 2;
    }
    std::vector<Entry> entries;
    std::string_view rest(list);
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const std::size_t colon = line.rfind(':');
        if (line.empty() || colon == std::string_view::npos)
            continue;
        Entry entry;
        entry.text = line;
        entry.address.sin_family = AF_INET;
        entry.address.sin_port = htons(std::uint16_t(std::atoi(std::string(line.substr(colon + 1)).c_str())));
        if (::inet_pton(AF_INET, std::string(line.substr(0, colon)).c_str(), &entry.address.sin_addr) != 1) {
            std::fprintf(stderr, "epollclient: not an IPv4 HOST:PORT: %.*s\n", int(line.size()), line.data());
            return 2;
        }
        entries.push_back(entry);
    }
    return Client(std::move(entries), std::move(request), jobs).run();
}
