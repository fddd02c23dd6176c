// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <memory>
#include <vector>

// Compact storage for a long ordered list of short strings.
//
// Entries are kept as UTF-8 in segments of a few thousand: a segment holds
// its entries' bytes back to back and a 32-bit end offset for each, about 20
// bytes for a typical host:port instead of a hundred for a separately
// allocated QString.
//
// Segments are shared between copies of a store and copied only when the
// copy that changes them is not their only owner, so copying a
// ten-million-entry store costs a few thousand pointer copies, and a copy may
// be read on another thread while the original goes on changing.
//
// Removing the first entry, which the check run does after every check, is
// O(1); a segment whose entries are all gone is released at once, so a huge
// entry does not outlive its removal.
class EntryStore
{
public:
    qsizetype count() const { return m_end - m_front; }

    QString at(qsizetype index) const { return QString::fromUtf8(utf8At(index)); }
    // At most maxChars UTF-16 characters from the start of the entry, read
    // without decoding the rest of it.
    QString prefixAt(qsizetype index, qsizetype maxChars) const;
    QByteArrayView utf8At(qsizetype index) const;
    // The entry's UTF-8 bytes as a string of their own: for a long entry,
    // which has a segment to itself, a share of that segment's bytes, not a
    // copy.
    QByteArray utf8Bytes(qsizetype index) const;

    void append(QStringView entry);
    // Latin-1 bytes, as list files hold them.
    void appendLatin1(QByteArrayView entry);
    // UTF-8 bytes; a long entry's are shared, not copied.
    void appendUtf8(const QByteArray &entry);
    // Moves every entry of other to the end of this store, without copying
    // their bytes; other is left empty. Should it fail for want of memory,
    // neither store has changed.
    void appendStore(EntryStore &&other);
    void removeAt(qsizetype index);
    void clear();

    // Bytes held for the entries, for memory accounting.
    qsizetype capacityBytes() const;

    // Calls f with each entry's UTF-8 bytes, in order.
    template <typename F> void forEachUtf8(F &&f) const;

    // A new segment starts once the last one holds this many entries or bytes.
    static constexpr qsizetype kSegmentEntries = 4096;
    static constexpr qsizetype kSegmentBytes = 64 * 1024;

private:
    struct Segment
    {
        QByteArray bytes;
        std::vector<quint32> ends; // end offset in bytes of each entry

        qsizetype startOf(qsizetype local) const { return local == 0 ? 0 : ends[size_t(local - 1)]; }
        QByteArrayView entry(qsizetype local) const
        {
            const qsizetype start = startOf(local);
            return QByteArrayView(bytes).sliced(start, ends[size_t(local)] - start);
        }
    };
    struct Slot
    {
        std::shared_ptr<Segment> segment;
        // Absolute index (counted since the store was last empty) past this
        // segment's last entry. The first segment may still hold entries
        // already removed from the front.
        qsizetype end;
    };

    // Where the entry with the given absolute index is: its slot and its
    // place in the segment.
    std::pair<qsizetype, qsizetype> locate(qsizetype absolute) const;
    qsizetype slotStart(qsizetype slot) const
    {
        const Slot &s = m_slots[size_t(slot)];
        return s.end - qsizetype(s.segment->ends.size());
    }
    Segment &ownSegment(qsizetype slot);
    // The segment new entries go to, able to take one of the given size.
    Segment &tailFor(qsizetype bytes);
    void appended();

    std::vector<Slot> m_slots;
    qsizetype m_front = 0; // absolute index of the first entry still in the store
    qsizetype m_end = 0; // absolute index past the last entry
};

template <typename F> void EntryStore::forEachUtf8(F &&f) const
{
    for (size_t slot = 0; slot < m_slots.size(); ++slot) {
        const Segment &segment = *m_slots[slot].segment;
        const qsizetype start = slotStart(qsizetype(slot));
        const qsizetype first = slot == 0 ? m_front - start : 0;
        const qsizetype last = m_slots[slot].end - start;
        for (qsizetype local = first; local < last; ++local)
            f(segment.entry(local));
    }
}
