// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>
#include <string>
#include <vector>

class EntryList;
class QIODevice;

// Proxy list files (.pxy and .txt are the same format): single-byte text,
// read and written as Latin-1 so that every byte maps to one character and
// back unchanged.
//
// Written: one entry per line, each followed by CR LF, nothing else; an
// empty list gives an empty file. An entry holding a comma or starting with
// a double quote is written quoted (see Read), so that it reads back as
// itself rather than as two entries or without its quote.
//
// Read: a sequence of fields.
// - A field ends at a comma or at a line end: CR LF, a bare LF or a bare CR.
//   A comma always starts another field, so "a," is "a" and an empty field.
// - A blank line is one empty field; the line end after the last line does
//   not start another one. An empty file has no fields.
// - A field whose first character other than blanks is a double quote runs
//   to the closing quote and may hold commas; the quotes are dropped. Text
//   after the closing quote, up to the next comma or line end, is kept and
//   joins the field ("1.2.3.4":80 reads 1.2.3.4:80). A quote that is never
//   closed ends at the line end. A quote anywhere else is an ordinary
//   character.
// - Every space and every tab is removed from each field: a tab looks like
//   a space in any editor and never belongs in host:port. Every other byte,
//   control characters included, is kept as it is.
namespace ListFile {

// The one choice the file dialogs offer.
inline const QString kFilter = QStringLiteral("All Supported Types|*.pxy;*.txt|");

// The fields of one file, in order. A million-entry file is held as its own
// bytes plus one offset per field, not as a million separate strings.
class Fields
{
public:
    qsizetype count() const { return qsizetype(m_ends.size()); }
    QString at(qsizetype index) const;

private:
    friend Fields parse(QByteArrayView bytes);

    QByteArray m_bytes; // every field's kept bytes, back to back
    std::vector<qsizetype> m_ends; // end offset in m_bytes of each field
};

// Pure: the same bytes always give the same fields; never fails.
Fields parse(QByteArrayView bytes);

// The same fields as parse() gives, one at a time, so that a long file's
// fields can be taken one by one without a second copy of them all. The
// bytes must outlive the reader.
class FieldReader
{
public:
    explicit FieldReader(QByteArrayView bytes);

    bool atEnd() const { return !m_another; }
    // The next field; only while !atEnd(). Should it throw, the field is
    // skipped.
    QString next();

private:
    const char *m_in;
    const char *m_end;
    bool m_another;
    std::string m_field;
};

// Reads the device, open for reading, to its end. Nothing is returned unless
// the whole device was read; error then holds the reason.
std::optional<QByteArray> readBytes(QIODevice &device, QString *error);
// Only a regular file (or a link to one) is read; a named pipe, a device or
// a folder is refused.
std::optional<QByteArray> readFileBytes(const QString &path, QString *error);
// The same, parsed.
std::optional<Fields> read(QIODevice &device, QString *error);
std::optional<Fields> readFile(const QString &path, QString *error);

// Writes the entries to the device, open for writing. A character Latin-1
// cannot hold, which no list file can have put into a list, is written as
// "?".
bool write(QIODevice &device, const EntryList &list);
// Replaces the file only once every byte is written: on any failure an
// existing file keeps its old contents. error then holds the reason.
bool writeFile(const QString &path, const EntryList &list, QString *error);

} // namespace ListFile
