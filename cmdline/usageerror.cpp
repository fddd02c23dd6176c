// SPDX-License-Identifier: MIT
#include "usageerror.h"

#include "complaint.h"

namespace UsageError {

int print(const QString &reason)
{
    return Complaint::print(reason + QLatin1String("\nTry 'gatelark --help' for more information."));
}

} // namespace UsageError
