// SPDX-License-Identifier: MIT
#pragma once

#include "entrystore.h"
#include "safefilewriter.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <optional>
#include <stop_token>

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

// The fields of a file's bytes, one at a time. The bytes must outlive the
// reader.
class FieldReader
{
public:
    explicit FieldReader(QByteArrayView bytes);

    bool atEnd() const { return !m_another; }
    // The next field's bytes, blanks and quotes dropped; only while
    // !atEnd(). Valid until the next call: a field with nothing to drop is
    // a view of the file's own bytes, however long it is.
    QByteArrayView next();

private:
    const char *m_in;
    const char *m_end;
    bool m_another;
    QByteArray m_kept;
};

// Every field of the bytes, in order. Returns nothing if stop was requested
// before the end.
std::optional<EntryStore> entries(QByteArrayView bytes, std::stop_token stop = {});
// The same, handed on batchEntries at a time (the last batch may hold
// fewer), so the first ones can be used before the rest are split. False if
// stop was requested before the end.
bool entries(QByteArrayView bytes, qsizetype batchEntries, const std::function<void(EntryStore &&)> &batch,
    std::stop_token stop = {});

// Reads the device, open for reading, to its end. Nothing is returned unless
// the whole device was read; error then holds the reason.
std::optional<QByteArray> readBytes(QIODevice &device, QString &error, std::stop_token stop = {});
// Only a regular file (or a link to one) is read; a named pipe, a device or
// a folder is refused with kNotRegularFile, without waiting on it.
// The path is as the system spells it.
std::optional<QByteArray> readFileBytes(const QByteArray &path, QString &error, std::stop_token stop = {});

// How each written line ends: the window's files end theirs in CR LF, as
// the list file format has it; the check mode's in LF, as the shell's tools
// read them. Both readers take either.
enum class LineEnd { CrLf, Lf };

// Writes the entries to the device, open for writing. A character Latin-1
// cannot hold, which no list file can have put into a list, is written as
// "?".
bool write(QIODevice &device, const EntryStore &entries, LineEnd lineEnd = LineEnd::CrLf);
// One entry's line as write() writes it, appended to out.
void appendLine(QByteArray &out, QByteArrayView utf8, LineEnd lineEnd);

// Why writeFile() failed.
using WriteFailure = SafeFileWriter::Failure;

// Writes the entries to the file at path as SafeFileWriter writes a file:
// the file the user chose keeps being that file, replaced whole with what
// it had (permissions, owner, group, user attributes) or written in place,
// and a failure leaves it as it was (or, in place, with the new list's
// first bytes over the old). It may run on a thread of its own.
bool writeFile(const QString &path, const EntryStore &entries, WriteFailure &failure);
// The same for a path as the system spells it, any bytes, with the line end
// given.
bool writeFile(const QByteArray &path, const EntryStore &entries, WriteFailure &failure, LineEnd lineEnd);

// The reason given for a path that is not a regular file.
using SafeFileWriter::kNotRegularFile;

// Why the whole file cannot be held, as error texts give it.
inline const QString kNoMemory = QStringLiteral("Not enough memory to hold the whole file");

} // namespace ListFile
