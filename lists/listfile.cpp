// SPDX-License-Identifier: MIT
#include "listfile.h"

#include "entrylist.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QSaveFile>

#include <new>

namespace ListFile {

namespace {

constexpr qsizetype kChunk = 64 * 1024;

bool isLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// One field from in on, by the rules in the header: hands every byte of it
// but the quotes to keep, which drops the blanks, and returns where the
// next field starts; another tells whether there is one.
template<typename Keep>
const char *readField(const char *in, const char *const end, bool &another, Keep &&keep)
{
    while (in != end && isBlank(*in))
        ++in;
    if (in != end && *in == '"') {
        ++in;
        while (in != end && *in != '"' && !isLineEnd(*in))
            keep(*in++);
        if (in != end && *in == '"')
            ++in;
    }
    while (in != end && *in != ',' && !isLineEnd(*in))
        keep(*in++);

    if (in == end) {
        another = false;
    } else if (*in == ',') {
        ++in;
        another = true;
    } else {
        if (*in++ == '\r' && in != end && *in == '\n')
            ++in;
        another = in != end;
    }
    return in;
}

// An entry the reader would split at a comma or unquote goes out quoted: its
// text up to its first quote inside the quotes, the rest after them, where
// the reader keeps quotes as they are. Every entry a list file can give comes
// back as itself; one with a comma after a quote, which none can, cannot.
void appendEntry(QByteArray &out, const QByteArray &entry)
{
    if (!entry.contains(',') && !entry.startsWith('"')) {
        out += entry;
        return;
    }
    const qsizetype quote = entry.indexOf('"');
    const qsizetype split = quote < 0 ? entry.size() : quote;
    out += '"';
    out += QByteArrayView(entry).first(split);
    out += '"';
    out += QByteArrayView(entry).sliced(split);
}

} // namespace

QString Fields::at(qsizetype index) const
{
    const qsizetype start = index == 0 ? 0 : m_ends[size_t(index - 1)];
    return QString::fromLatin1(m_bytes.constData() + start, m_ends[size_t(index)] - start);
}

Fields parse(QByteArrayView bytes)
{
    Fields fields;
    // No field keeps more bytes than the file has, so one buffer of that size
    // takes them all.
    fields.m_bytes.resize(bytes.size());
    char *out = fields.m_bytes.data();
    char *const first = out;
    const char *in = bytes.data();
    const char *const end = in + bytes.size();
    const auto keep = [&out](char c) {
        if (!isBlank(c))
            *out++ = c;
    };

    bool another = !bytes.isEmpty();
    while (another) {
        in = readField(in, end, another, keep);
        fields.m_ends.push_back(out - first);
    }
    fields.m_bytes.truncate(out - first);
    fields.m_bytes.squeeze();
    return fields;
}

FieldReader::FieldReader(QByteArrayView bytes)
    : m_in(bytes.data())
    , m_end(bytes.data() + bytes.size())
    , m_another(!bytes.isEmpty())
{
}

QString FieldReader::next()
{
    const char *const start = m_in;
    // Past the field first, so that one that cannot be held is skipped.
    m_in = readField(start, m_end, m_another, [](char) {});
    m_field.clear();
    bool another = false;
    readField(start, m_end, another, [this](char c) {
        if (!isBlank(c))
            m_field.push_back(c);
    });
    return QString::fromLatin1(m_field.data(), qsizetype(m_field.size()));
}

std::optional<QByteArray> readBytes(QIODevice &device, QString *error)
{
    try {
        QByteArray bytes;
        if (!device.isSequential())
            bytes.reserve(qMax(device.size() - device.pos(), qint64(0)) + kChunk);
        for (;;) {
            const qsizetype old = bytes.size();
            bytes.resize(old + kChunk);
            const qint64 got = device.read(bytes.data() + old, kChunk);
            if (got < 0) {
                *error = device.errorString();
                return std::nullopt;
            }
            bytes.truncate(old + got);
            if (got == 0)
                break;
        }
        return bytes;
    } catch (const std::bad_alloc &) {
        *error = QStringLiteral("Not enough memory to hold the whole file");
        return std::nullopt;
    }
}

std::optional<QByteArray> readFileBytes(const QString &path, QString *error)
{
    // Opening a named pipe waits for a writer, and a device may never end:
    // only a plain file is read.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        *error = QStringLiteral("Not a regular file");
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return std::nullopt;
    }
    return readBytes(file, error);
}

namespace {

std::optional<Fields> parsed(const std::optional<QByteArray> &bytes, QString *error)
{
    if (!bytes)
        return std::nullopt;
    try {
        return parse(*bytes);
    } catch (const std::bad_alloc &) {
        *error = QStringLiteral("Not enough memory to hold the whole file");
        return std::nullopt;
    }
}

} // namespace

std::optional<Fields> read(QIODevice &device, QString *error)
{
    return parsed(readBytes(device, error), error);
}

std::optional<Fields> readFile(const QString &path, QString *error)
{
    return parsed(readFileBytes(path, error), error);
}

bool write(QIODevice &device, const EntryList &list)
{
    QByteArray chunk;
    chunk.reserve(kChunk + 256);
    // A device may take part of a chunk; only asking again for the rest
    // brings out the error that stopped it.
    const auto flush = [&] {
        for (qsizetype done = 0; done < chunk.size();) {
            const qint64 written = device.write(chunk.constData() + done, chunk.size() - done);
            if (written <= 0)
                return false;
            done += written;
        }
        chunk.truncate(0);
        return true;
    };
    for (qsizetype i = 0; i < list.count(); ++i) {
        appendEntry(chunk, list.item(i).toLatin1());
        chunk += "\r\n";
        if (chunk.size() >= kChunk && !flush())
            return false;
    }
    return chunk.isEmpty() || flush();
}

bool writeFile(const QString &path, const EntryList &list, QString *error)
{
    QSaveFile file(path);
    // Unbuffered, so that every failed write marks the file as failed; a
    // buffer flushed only at commit could fail there unnoticed.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        *error = file.errorString();
        return false;
    }
    if (!write(file, list) || !file.commit()) {
        *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}

} // namespace ListFile
