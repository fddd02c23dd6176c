// SPDX-License-Identifier: MIT
#include "activitylog.h"

void TextLog::clear()
{
    // The room is kept for the next check's lines, unless a line of a
    // huge entry made it huge.
    if (m_text.capacity() > 16 * kSlack)
        m_text = QString();
    else
        m_text.truncate(0);
    Q_EMIT changed();
}
