// SPDX-License-Identifier: MIT
// The list file reader on any bytes: it never fails, the entries the loader
// keeps are the reader's fields byte for byte, reading through a device gives
// the same, no entry keeps a blank or a line end, and writing what was read
// and reading that back gives the same entries.
#include "entrystore.h"
#include "listfile.h"

#include <QBuffer>

#include <cstdint>
#include <cstdlib>

namespace {

void require(bool holds)
{
    if (!holds)
        std::abort();
}

bool sameEntries(const EntryStore &a, const EntryStore &b)
{
    if (a.count() != b.count())
        return false;
    for (qsizetype i = 0; i < a.count(); ++i) {
        if (a.utf8At(i) != b.utf8At(i))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const EntryStore entries = *ListFile::entries(bytes);

    // A field ends at every comma and line end, and there is no other way to
    // start one.
    qsizetype separators = 0;
    for (const char c : bytes)
        separators += c == ',' || c == '\n' || c == '\r' ? 1 : 0;
    require(entries.count() <= separators + 1);
    require(bytes.isEmpty() == (entries.count() == 0));

    // What the list keeps is each field's bytes, one character a byte.
    ListFile::FieldReader reader(bytes);
    for (qsizetype i = 0; i < entries.count(); ++i) {
        require(!reader.atEnd());
        const QString entry = entries.at(i);
        require(entry.toLatin1() == reader.next());
        for (const QChar c : entry)
            require(c != u' ' && c != u'\t' && c != u'\r' && c != u'\n');
    }
    require(reader.atEnd());

    QBuffer input;
    input.setData(bytes);
    input.open(QIODevice::ReadOnly);
    QString error;
    const std::optional<QByteArray> viaDevice = ListFile::readBytes(input, error);
    require(viaDevice == bytes);

    QBuffer output;
    output.open(QIODevice::WriteOnly);
    require(ListFile::write(output, entries));
    require(sameEntries(*ListFile::entries(output.data()), entries));
    return 0;
}
