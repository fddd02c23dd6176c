// SPDX-License-Identifier: MIT
#include "usageerror.h"

#include <cstdio>

namespace UsageError {

int print(const QString &reason)
{
    const QByteArray text = "gatelark: " + reason.toLatin1() + "\nTry 'gatelark --help' for more information.\n";
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    return kStatus;
}

} // namespace UsageError
