// SPDX-License-Identifier: MIT
#include "activitylog.h"

void TextLog::append(const QString &line)
{
    m_text += line + QLatin1String("\r\n");
    Q_EMIT changed();
}

void TextLog::clear()
{
    m_text.clear();
    Q_EMIT changed();
}
