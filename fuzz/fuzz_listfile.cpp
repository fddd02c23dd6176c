// SPDX-License-Identifier: MIT
// The list file reader on any bytes: it never fails, the field-by-field
// reader and reading through a device give what parsing gives, no entry
// keeps a blank or a line end, and writing what was read and reading that
// back gives the same entries.
#include "entrylist.h"
#include "listfile.h"

#include <QBuffer>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void require(bool holds)
{
    if (!holds)
        std::abort();
}

class Entries final : public EntryList
{
public:
    qsizetype count() const override { return qsizetype(m_entries.size()); }
    QString item(qsizetype index) const override { return m_entries[std::size_t(index)]; }
    void append(const QString &entry) override { m_entries.push_back(entry); }
    void remove(qsizetype index) override { m_entries.erase(m_entries.begin() + index); }
    void clear() override { m_entries.clear(); }
    qsizetype selection() const override { return -1; }
    void setSelection(qsizetype) override {}

private:
    std::vector<QString> m_entries;
};

bool sameEntries(const ListFile::Fields &a, const ListFile::Fields &b)
{
    if (a.count() != b.count())
        return false;
    for (qsizetype i = 0; i < a.count(); ++i) {
        if (a.at(i) != b.at(i))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const ListFile::Fields fields = ListFile::parse(bytes);

    // A field ends at every comma and line end, and there is no other way to
    // start one.
    qsizetype separators = 0;
    for (const char c : bytes)
        separators += c == ',' || c == '\n' || c == '\r' ? 1 : 0;
    require(fields.count() <= separators + 1);
    require(bytes.isEmpty() == (fields.count() == 0));

    // The loader takes the fields one at a time; they must be parse()'s.
    ListFile::FieldReader reader(bytes);
    for (qsizetype i = 0; i < fields.count(); ++i) {
        require(!reader.atEnd());
        require(reader.next() == fields.at(i));
    }
    require(reader.atEnd());

    QBuffer input;
    input.setData(bytes);
    input.open(QIODevice::ReadOnly);
    QString error;
    const std::optional<ListFile::Fields> viaDevice = ListFile::read(input, &error);
    require(viaDevice.has_value() && sameEntries(*viaDevice, fields));

    Entries list;
    for (qsizetype i = 0; i < fields.count(); ++i) {
        const QString entry = fields.at(i);
        for (const QChar c : entry)
            require(c != u' ' && c != u'\t' && c != u'\r' && c != u'\n');
        list.append(entry);
    }
    QBuffer output;
    output.open(QIODevice::WriteOnly);
    require(ListFile::write(output, list));
    require(sameEntries(ListFile::parse(output.data()), fields));
    return 0;
}
