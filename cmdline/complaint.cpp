// SPDX-License-Identifier: MIT
#include "complaint.h"

#include "exitstatus.h"

#include <cstdio>

namespace Complaint {

int print(const QString &what)
{
    // One write: standard error is unbuffered, and a line must not be cut
    // by another's.
    const QByteArray line = "gatelark: " + what.toLatin1() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    return ExitStatus::kTrouble;
}

} // namespace Complaint
