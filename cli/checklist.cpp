// SPDX-License-Identifier: MIT
#include "checklist.h"

#include <QByteArray>

#include <new>

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool isLineEnd(char c)
{
    return c == '\n' || c == '\r';
}

class LineReader
{
public:
    LineReader(const char *at, const char *end, EntryStore &entries)
        : m_at(at)
        , m_end(end)
        , m_entries(entries)
    {
    }

    // Reads the line that starts at the reader's place; returns where the
    // next one starts.
    const char *readLine()
    {
        skipBlanks();
        if (m_at < m_end && *m_at == '#') {
            skipToLineEnd();
        } else if (atLineEnd()) {
            m_entries.appendLatin1({});
        } else {
            readEntries();
        }
        return afterLineEnd();
    }

private:
    void readEntries()
    {
        for (;;) {
            readEntry();
            skipBlanks();
            if (m_at < m_end && *m_at == ',') {
                ++m_at;
                skipBlanks();
                continue;
            }
            skipToLineEnd(); // a label, or nothing
            return;
        }
    }

    void readEntry()
    {
        if (m_at < m_end && *m_at == '"') {
            const char *start = ++m_at;
            while (m_at < m_end && *m_at != '"' && !isLineEnd(*m_at))
                ++m_at;
            QByteArray entry(start, m_at - start);
            if (m_at < m_end && *m_at == '"')
                ++m_at;
            const char *rest = m_at;
            skipEntryText();
            entry.append(rest, m_at - rest);
            m_entries.appendLatin1(entry);
            return;
        }
        const char *start = m_at;
        skipEntryText();
        m_entries.appendLatin1(QByteArrayView(start, m_at - start));
    }

    void skipEntryText()
    {
        while (m_at < m_end && *m_at != ',' && !isBlank(*m_at) && !isLineEnd(*m_at))
            ++m_at;
    }

    void skipBlanks()
    {
        while (m_at < m_end && isBlank(*m_at))
            ++m_at;
    }

    void skipToLineEnd()
    {
        while (!atLineEnd())
            ++m_at;
    }

    bool atLineEnd() const { return m_at >= m_end || isLineEnd(*m_at); }

    const char *afterLineEnd()
    {
        if (m_at < m_end && *m_at == '\r')
            ++m_at;
        else if (m_at < m_end && *m_at == '\n')
            return m_at + 1;
        if (m_at < m_end && *m_at == '\n')
            ++m_at; // CR LF
        return m_at;
    }

    const char *m_at;
    const char *m_end;
    EntryStore &m_entries;
};

} // namespace

namespace CheckList {

std::optional<EntryStore> entries(QByteArrayView bytes)
{
    try {
        EntryStore entries;
        const char *at = bytes.data();
        const char *end = at + bytes.size();
        while (at < end) {
            LineReader line(at, end, entries);
            at = line.readLine();
        }
        return entries;
    } catch (const std::bad_alloc &) {
        return std::nullopt;
    }
}

} // namespace CheckList
