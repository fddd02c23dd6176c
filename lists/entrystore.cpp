// SPDX-License-Identifier: MIT
#include "entrystore.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <new>

namespace {

constexpr qsizetype kMaxSegmentBytes = std::numeric_limits<quint32>::max();

// UTF-8 takes at most four bytes a character, and a character cut short at
// the end of the slice decodes to one replacement character; three more
// bytes make sure the first maxChars characters are whole.
qsizetype utf8BytesFor(qsizetype maxChars)
{
    return maxChars > (std::numeric_limits<qsizetype>::max() - 3) / 4 ? std::numeric_limits<qsizetype>::max()
                                                                      : maxChars * 4 + 3;
}

} // namespace

QByteArrayView EntryStore::utf8At(qsizetype index) const
{
    const auto [part, local] = locate(m_front + index);
    return m_parts[size_t(part)].segment->entry(local);
}

QByteArray EntryStore::utf8Bytes(qsizetype index) const
{
    const auto [part, local] = locate(m_front + index);
    const Segment &segment = *m_parts[size_t(part)].segment;
    if (segment.ends.size() == 1 && qsizetype(segment.ends[0]) == segment.bytes.size())
        return segment.bytes;
    return segment.entry(local).toByteArray();
}

QString EntryStore::prefixAt(qsizetype index, qsizetype maxChars) const
{
    const QByteArrayView bytes = utf8At(index);
    const qsizetype taken = qMin(bytes.size(), utf8BytesFor(maxChars));
    return QString::fromUtf8(bytes.first(taken)).left(maxChars);
}

std::pair<qsizetype, qsizetype> EntryStore::locate(qsizetype absolute) const
{
    // The check run reads the first entry and appends at the end: both
    // without a search.
    qsizetype part = 0;
    if (absolute >= partStart(qsizetype(m_parts.size()) - 1)) {
        part = qsizetype(m_parts.size()) - 1;
    } else if (absolute >= m_parts.front().end) {
        const auto found = std::upper_bound(
            m_parts.begin(), m_parts.end(), absolute, [](qsizetype value, const Part &s) { return value < s.end; });
        part = qsizetype(found - m_parts.begin());
    }
    return {part, absolute - partStart(part)};
}

EntryStore::Segment &EntryStore::ownSegment(qsizetype part)
{
    std::shared_ptr<Segment> &segment = m_parts[size_t(part)].segment;
    // Another copy of the store, perhaps read on another thread, still has
    // it: change a copy of our own. A count of one means the other owners
    // are gone, and their reads happened before they let go.
    if (segment.use_count() > 1)
        segment = std::make_shared<Segment>(*segment);
    std::atomic_thread_fence(std::memory_order_acquire);
    return *segment;
}

EntryStore::Segment &EntryStore::tailFor(qsizetype bytes)
{
    if (bytes > kMaxSegmentBytes)
        throw std::bad_alloc(); // an entry of more than 4 GiB cannot be held
    if (!m_parts.empty()) {
        const Segment &last = *m_parts.back().segment;
        // A long entry gets a segment of its own, so its bytes go when it goes.
        if (qsizetype(last.ends.size()) < kSegmentEntries && last.bytes.size() < kSegmentBytes && bytes < kSegmentBytes)
            return ownSegment(qsizetype(m_parts.size()) - 1);
        // A full segment gives back what it reserved but will never use.
        if (m_parts.back().segment.use_count() == 1)
            m_parts.back().segment->bytes.squeeze();
    }
    auto segment = std::make_shared<Segment>();
    segment->ends.reserve(size_t(kSegmentEntries));
    // A long entry's segment is the entry alone: room for it and no more,
    // where growing as it is appended would take twice its size.
    if (bytes >= kSegmentBytes)
        segment->bytes.reserve(bytes);
    m_parts.push_back({std::move(segment), m_end});
    return *m_parts.back().segment;
}

void EntryStore::appended()
{
    ++m_parts.back().end;
    ++m_end;
}

void EntryStore::append(QStringView entry)
{
    // Nearly every entry is short plain ASCII, whose UTF-8 is its Latin-1:
    // written straight in. Long ones go through Qt's encoder, which is
    // quicker at length.
    constexpr qsizetype kShort = 1024;
    if (entry.size() <= kShort && std::all_of(entry.begin(), entry.end(), [](QChar c) { return c.unicode() < 0x80; })) {
        Segment &segment = tailFor(entry.size());
        const qsizetype at = segment.bytes.size();
        segment.bytes.resize(at + entry.size());
        std::transform(
            entry.begin(), entry.end(), segment.bytes.data() + at, [](QChar c) { return char(c.unicode()); });
        segment.ends.push_back(quint32(segment.bytes.size()));
        appended();
        return;
    }
    QByteArray utf8 = entry.toUtf8();
    Segment &segment = tailFor(utf8.size());
    if (segment.bytes.isEmpty())
        segment.bytes = std::move(utf8); // a long entry is not copied twice
    else
        segment.bytes.append(utf8);
    segment.ends.push_back(quint32(segment.bytes.size()));
    appended();
}

void EntryStore::appendUtf8(const QByteArray &entry)
{
    Segment &segment = tailFor(entry.size());
    if (segment.bytes.isEmpty() && entry.size() >= kSegmentBytes)
        segment.bytes = entry; // a long entry's segment is its own
    else
        segment.bytes.append(entry);
    segment.ends.push_back(quint32(segment.bytes.size()));
    appended();
}

void EntryStore::appendLatin1(QByteArrayView entry)
{
    const qsizetype high = std::count_if(entry.begin(), entry.end(), [](char c) { return uchar(c) >= 0x80; });
    Segment &segment = tailFor(entry.size() + high);
    if (high == 0) {
        segment.bytes.append(entry);
    } else {
        // Every byte above 0x7F is a character of its own: two bytes in UTF-8.
        const qsizetype at = segment.bytes.size();
        segment.bytes.resize(at + entry.size() + high);
        char *out = segment.bytes.data() + at;
        for (const char c : entry) {
            const auto b = uchar(c);
            if (b < 0x80) {
                *out++ = c;
            } else {
                *out++ = char(0xC0 | (b >> 6));
                *out++ = char(0x80 | (b & 0x3F));
            }
        }
    }
    segment.ends.push_back(quint32(segment.bytes.size()));
    appended();
}

void EntryStore::appendStore(EntryStore &&other)
{
    if (other.count() == 0)
        return;
    m_parts.reserve(m_parts.size() + other.m_parts.size()); // what can fail, before anything changes
    if (count() == 0)
        clear();
    // Entries already removed from the front of other's first segment must
    // not come along.
    if (const qsizetype dropped = other.m_front - other.partStart(0); dropped > 0) {
        const Segment &first = *other.m_parts.front().segment;
        const qsizetype droppedBytes = first.startOf(dropped);
        auto trimmed = std::make_shared<Segment>();
        trimmed->bytes = first.bytes.sliced(droppedBytes);
        trimmed->ends.reserve(first.ends.size() - size_t(dropped));
        for (auto end = first.ends.begin() + dropped; end != first.ends.end(); ++end)
            trimmed->ends.push_back(quint32(*end - droppedBytes));
        other.m_parts.front().segment = std::move(trimmed);
    }
    for (Part &part : other.m_parts) {
        m_end += qsizetype(part.segment->ends.size());
        m_parts.push_back({std::move(part.segment), m_end});
    }
    other.clear();
}

void EntryStore::removeAt(qsizetype index)
{
    if (index < 0 || index >= count())
        return;
    if (count() == 1) {
        clear();
        return;
    }
    if (index == 0) {
        ++m_front;
        if (m_front == m_parts.front().end)
            m_parts.erase(m_parts.begin()); // a few thousand pointers at most
        return;
    }
    const auto [part, local] = locate(m_front + index);
    Segment &segment = ownSegment(part);
    const qsizetype start = segment.startOf(local);
    const auto length = quint32(segment.ends[size_t(local)] - start);
    segment.bytes.remove(start, length);
    segment.ends.erase(segment.ends.begin() + local);
    std::for_each(segment.ends.begin() + local, segment.ends.end(), [length](quint32 &end) { end -= length; });
    for (auto s = m_parts.begin() + part; s != m_parts.end(); ++s)
        --s->end;
    --m_end;
    if (segment.ends.empty())
        m_parts.erase(m_parts.begin() + part);
}

void EntryStore::clear()
{
    m_parts.clear();
    m_front = m_end = 0;
}

qsizetype EntryStore::capacityBytes() const
{
    qsizetype bytes = 0;
    for (const Part &part : m_parts)
        bytes += part.segment->bytes.capacity() + qsizetype(part.segment->ends.capacity() * sizeof(quint32))
            + qsizetype(sizeof(Segment) + sizeof(Part));
    return bytes;
}
