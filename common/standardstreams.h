// SPDX-License-Identifier: MIT
#pragma once

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

// Standard input, output and error as the program was given them. One that
// was closed gets /dev/null before anything else opens a file, so that no
// descriptor the program opens later (Qt's own, a socket) takes its number
// and receives what was meant for it; wasClosed() then says so, so that
// output meant for it is refused rather than thrown away.
namespace StandardStreams {

namespace Detail {
inline bool s_closed[3] = {false, false, false};
}

// Call first thing in main().
inline void openClosedOnes()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        Detail::s_closed[fd] = true;
        // The lowest free number: this one, as the ones below are open.
        const int opened = ::open("/dev/null", (fd == 0 ? O_RDONLY : O_WRONLY));
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

inline bool wasClosed(int fd)
{
    return fd >= 0 && fd <= 2 && Detail::s_closed[fd];
}

} // namespace StandardStreams
