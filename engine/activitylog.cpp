// SPDX-License-Identifier: MIT
#include "activitylog.h"

void TextLog::clear()
{
    // The room is kept: the next check's lines take as much.
    m_text.truncate(0);
    Q_EMIT changed();
}
