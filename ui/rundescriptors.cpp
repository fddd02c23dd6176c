// SPDX-License-Identifier: MIT
#include "rundescriptors.h"

#include <QList>

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>

namespace RunDescriptors {

int available(int atMost)
{
    // Counted by opening them: whatever the descriptors already open are
    // and however they are numbered, this is what the kernel will give.
    QList<int> opened;
    opened.reserve(atMost);
    if (atMost > 0) {
        if (const int first = ::eventfd(0, EFD_CLOEXEC); first >= 0)
            opened.append(first);
    }
    while (!opened.isEmpty() && opened.size() < atMost) {
        const int copy = ::fcntl(opened.constFirst(), F_DUPFD_CLOEXEC, 0);
        if (copy < 0)
            break;
        opened.append(copy);
    }
    for (const int descriptor : std::as_const(opened))
        ::close(descriptor);
    return int(opened.size());
}

bool makeRoom(QString &problem, int needed)
{
    const int free = available(needed);
    if (free >= needed)
        return true;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return true; // nothing to go by: the run tells what fails
    const rlim_t wanted = limit.rlim_cur + rlim_t(needed - free);
    if (limit.rlim_max == RLIM_INFINITY || wanted <= limit.rlim_max) {
        limit.rlim_cur = wanted;
        if (::setrlimit(RLIMIT_NOFILE, &limit) == 0 && available(needed) >= needed)
            return true;
    }
    ::getrlimit(RLIMIT_NOFILE, &limit);
    problem = QStringLiteral("Gatelark cannot start checking: a run needs %1 more open files than it may have "
                             "(the limit is %2). Raise the limit (ulimit -n) and press Start again.")
                  .arg(needed - free)
                  .arg(qulonglong(limit.rlim_cur));
    return false;
}

} // namespace RunDescriptors
