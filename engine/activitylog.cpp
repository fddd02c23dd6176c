// SPDX-License-Identifier: MIT
#include "activitylog.h"

#include <limits>

namespace {

// The first characters of UTF-8 bytes, decoding no more than they need:
// a character takes at most four bytes, and three more make sure one cut at
// the end is not among them.
QString utf8Prefix(QByteArrayView bytes, qsizetype maxChars)
{
    const qsizetype needed
        = maxChars > (std::numeric_limits<qsizetype>::max() - 3) / 4 ? bytes.size() : maxChars * 4 + 3;
    return QString::fromUtf8(bytes.first(qMin(bytes.size(), needed))).left(maxChars);
}

} // namespace

void TextLog::appendLine(std::initializer_list<Piece> pieces)
{
    for (const Piece &piece : pieces) {
        if (const auto *text = std::get_if<QStringView>(&piece)) {
            m_tail += *text;
            continue;
        }
        const Utf8Part &utf8 = std::get<Utf8Part>(piece);
        if (utf8.part.size() < kSharedFrom) {
            m_tail += QString::fromUtf8(utf8.part);
            continue;
        }
        // The view stays valid: the shared copy keeps the bytes it points
        // into, whatever the entry's owner does with its own copy.
        m_shared.push_back({std::exchange(m_tail, QString()), utf8.bytes, utf8.part});
    }
    m_tail += QLatin1String("\r\n");
    Q_EMIT changed();
}

void TextLog::clear()
{
    m_shared.clear();
    // The room is kept for the next check's lines, unless a line made it
    // huge.
    if (m_tail.capacity() > 16 * kSlack)
        m_tail = QString();
    else
        m_tail.truncate(0);
    Q_EMIT changed();
}

QString TextLog::text() const
{
    if (m_shared.empty())
        return m_tail;
    QString whole;
    for (const SharedPart &shared : m_shared)
        whole += shared.before + QString::fromUtf8(shared.part);
    return whole + m_tail;
}

QString TextLog::shown(qsizetype longestPart) const
{
    if (m_shared.empty())
        return m_tail;
    QString shown;
    for (const SharedPart &shared : m_shared)
        shown += shared.before + utf8Prefix(shared.part, longestPart);
    return shown + m_tail;
}
