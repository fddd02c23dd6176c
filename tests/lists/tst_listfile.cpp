// SPDX-License-Identifier: MIT
#include "entries.h"
#include "filefixtures.h"
#include "listfile.h"
#include "safefilewriter.h"

#include <QBuffer>
#include <QDir>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// Every field of the bytes, as the loader takes them.
QStringList fieldsOf(QByteArrayView bytes)
{
    // A read that gives no value becomes one odd entry, so it cannot pass for an empty file, which
    // gives an empty list.
    const std::optional<EntryStore> fields = ListFile::entries(bytes);
    return fields ? entriesOf(*fields) : QStringList{QStringLiteral("<stopped>")};
}

// The bytes ListFile::write puts out, gathered in memory. A failure gives "<failed>", since no
// bytes at all is the right output for an empty list.
QByteArray written(const EntryStore &entries)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    return ListFile::write(buffer, entries) ? buffer.data() : QByteArray("<failed>");
}

// The bytes written to the file at path as a run writes a list, a piece at
// a time and put in place at the end; or as Save writes the entries.
bool writeEither(bool inPieces, const QString &path, const EntryStore &entries, const QByteArray &bytes,
    ListFile::WriteFailure &failure)
{
    // This way uses only entries, the other only bytes, so a caller has to pass two forms of the
    // same list.
    if (!inPieces)
        return ListFile::writeFile(path, entries, failure);
    SafeFileWriter::PendingFile file;
    // An odd size leaves the longer part for the second append: the 7 bytes of "new:1\r\n" are
    // split into 3 and 4.
    const qsizetype half = bytes.size() / 2;
    // The chain stops at the first step that fails, so failure holds that step's reason and commit
    // is reached only when both halves were taken.
    return file.open(QFile::encodeName(path), failure) && file.append(bytes.first(half), failure)
        && file.append(bytes.sliced(half), failure) && file.commit(failure);
}

// Latin-1 maps each byte to the character of the same number, 0xF6 to U+00F6, so expected entries
// can be spelled as the bytes of the file.
QString latin1(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes);
}

// Reads the first `readable` bytes of `data`, then fails; or takes the first
// `writable` bytes written, then fails.
class FailingDevice final : public QIODevice
{
public:
    // readable must not be larger than the size of data: readData copies up to that limit without
    // looking at the size. The device still has to be opened by the test, in the direction it
    // wants to try.
    FailingDevice(QByteArray data, qint64 readable, qint64 writable)
        : m_data(std::move(data))
        , m_readable(readable)
        , m_writable(writable)
    {
    }

    // The blocks accepted so far; its size is also what writeData counts against the limit.
    QByteArray written;

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // Returns -1 rather than 0, since QIODevice takes -1 as an error and 0 as nothing to read
        // just now.
        if (m_readPos >= m_readable) {
            setErrorString(QStringLiteral("Input/output error"));
            return -1;
        }
        // Cuts the last read down to what is left before the limit, so the failure comes on the
        // call after it.
        const qint64 n = qMin(maxSize, m_readable - m_readPos);
        memcpy(data, m_data.constData() + m_readPos, size_t(n));
        m_readPos += n;
        return n;
    }
    qint64 writeData(const char *data, qint64 size) override
    {
        // A block that would pass the limit is refused whole, with no part of it taken. With room
        // for 100 bytes and 80 written, a block of 30 fails and written stays at 80.
        if (written.size() + size > m_writable) {
            setErrorString(QStringLiteral("No space left on device"));
            return -1;
        }
        written.append(data, size);
        return size;
    }

private:
    QByteArray m_data;
    qint64 m_readable;
    qint64 m_writable;
    // Counts the bytes handed out by readData, whatever QIODevice keeps in its own buffer.
    qint64 m_readPos = 0;
};

// What is at a path, enough to tell whether it was left as it was.
struct PathState
{
    // The defaults describe a path with nothing at it, so two looks at a missing path compare
    // equal.
    bool exists = false;
    mode_t type = 0; // of the path itself, a link not followed
    mode_t mode = 0; // of what it leads to
    ino_t inode = 0;
    nlink_t links = 0;
    uid_t owner = 0;
    gid_t group = 0;
    // The number a device node stands for, not the file system the node is on.
    dev_t device = 0;
    QByteArray content; // of a regular file

    // Compares every field, the inode and the content included, so a file swapped for an identical
    // copy counts as changed. Times are not recorded and play no part.
    bool operator==(const PathState &) const = default;
};

// Looks twice: lstat for the path itself, then stat for what it leads to. A dangling symlink
// passes the first and fails the second, so it exists and has the type of a link while the other
// fields keep their defaults.
PathState stateOf(const QString &path)
{
    PathState state;
    const QByteArray native = QFile::encodeName(path);
    struct stat link;
    struct stat target;
    if (::lstat(native.constData(), &link) != 0)
        return state;
    state.exists = true;
    state.type = link.st_mode & S_IFMT;
    if (::stat(native.constData(), &target) != 0)
        return state;
    // Keeps the permission bits with setuid, setgid and sticky, and drops the file type: 0100640
    // becomes 0640.
    state.mode = target.st_mode & 07777;
    state.inode = target.st_ino;
    state.links = target.st_nlink;
    state.owner = target.st_uid;
    state.group = target.st_gid;
    state.device = target.st_rdev;
    // Only a regular file is read. Opening a named pipe for reading would wait for a writer and
    // hang the test.
    if (S_ISREG(target.st_mode))
        state.content = fileBytes(path);
    return state;
}

using Attributes = QMap<QByteArray, QByteArray>;

// Every extended attribute of the file, by name; nothing of one it cannot
// read.
Attributes attributesOf(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    // 64 KiB is the most Linux gives for a list of names, and also for one value, so neither
    // buffer needs a first call to ask for the size.
    QByteArray names(64 * 1024, Qt::Uninitialized);
    const ssize_t listed = ::listxattr(native.constData(), names.data(), size_t(names.size()));
    Attributes attributes;
    // The names come one after another, each ended by a NUL, so the split leaves an empty piece at
    // the end: "user.a\0user.b\0" gives "user.a", "user.b" and "". A failed call returns -1, which
    // is raised to 0 and leaves just the empty piece.
    for (const QByteArray &name : names.first(qMax<ssize_t>(listed, 0)).split('\0')) {
        QByteArray value(64 * 1024, Qt::Uninitialized);
        const ssize_t got = name.isEmpty()
            ? -1
            : ::getxattr(native.constData(), name.constData(), value.data(), size_t(value.size()));
        // Zero counts as success: an attribute with an empty value is still there and has to be in
        // the map.
        if (got >= 0)
            attributes.insert(name, value.first(got));
    }
    return attributes;
}

} // namespace

// Tests the list format in memory first, then on devices that fail, then on real files. The class
// has no fields: each test makes its own data, device or temporary folder, so the tests do not
// depend on their order. Slots ending in _data supply the rows for the slot named without it.
class TestListFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void read_data();
    void read();
    void fieldReader_viewsFieldsWithNothingToDrop();
    void write_oneEntryPerLine_data();
    void write_oneEntryPerLine();
    void writeThenRead_keepsEveryByte();
    void readWriteRead_givesSameEntries_data();
    void readWriteRead_givesSameEntries();
    void write_failingDevice_reportsFailure();
    void read_failurePartWay_givesNothing();
    void readFile_unreadable_givesReason_data();
    void readFile_unreadable_givesReason();
    void writeFile_target_data();
    void writeFile_target();
    void writeFile_extendedAttributes_data();
    void writeFile_extendedAttributes();
};

// The format the reader has to accept. Commas and line ends separate fields, spaces and tabs are
// dropped wherever they stand, and a quote matters only as the first character of a field that is
// not blank, where it keeps commas from splitting until the next quote.
void TestListFile::read_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("entries");

    QTest::newRow("empty file") << QByteArray() << QStringList{};
    QTest::newRow("one line") << QByteArray("10.0.0.7:80\r\n") << QStringList{"10.0.0.7:80"};
    // A line end closes a line and does not open another, so the last one may be missing without
    // changing the result.
    QTest::newRow("no line end after the last line") << QByteArray("a:1\r\nb:2") << QStringList{"a:1", "b:2"};
    QTest::newRow("spaces before host, around colon, after port")
        << QByteArray("   10.0.0.7 : 8080  \r\n") << QStringList{"10.0.0.7:8080"};
    QTest::newRow("two entries separated by comma and space")
        << QByteArray("a:1, b:2\r\nc:3\r\n") << QStringList{"a:1", "b:2", "c:3"};
    // Quotes protect the comma but not the space after it, so this is one entry without the blank.
    QTest::newRow("quoted line holding comma and space")
        << QByteArray("\"a:1, b:2\"\r\nc:3\r\n") << QStringList{"a:1,b:2", "c:3"};
    QTest::newRow("blank line in the middle") << QByteArray("a:1\r\n\r\nb:2\r\n") << QStringList{"a:1", "", "b:2"};
    QTest::newRow("line of spaces is an empty entry")
        << QByteArray("a:1\r\n   \r\nb:2") << QStringList{"a:1", "", "b:2"};
    // One empty line, unlike the file of no bytes above, which has no lines and so no entries.
    QTest::newRow("only a line end") << QByteArray("\r\n") << QStringList{""};
    QTest::newRow("blank last line") << QByteArray("a:1\r\n\r\n") << QStringList{"a:1", ""};
    QTest::newRow("LF line ends") << QByteArray("a:1\nb:2\n") << QStringList{"a:1", "b:2"};
    QTest::newRow("CR line ends") << QByteArray("a:1\rb:2\r") << QStringList{"a:1", "b:2"};
    QTest::newRow("mixed line ends") << QByteArray("a\r\nb\nc\rd") << QStringList{"a", "b", "c", "d"};
    // Only CR followed by LF is a pair. The other way round each ends a line, with an empty one
    // between them.
    QTest::newRow("LF then CR is two line ends") << QByteArray("a\n\rb") << QStringList{"a", "", "b"};
    // 0xA0 is the no-break space in Latin-1 and is kept: it does not count as a blank.
    QTest::newRow("bytes above 0x7F") << QByteArray("h\xf6st:80\r\n\x80\xa0\xff:1")
                                      << QStringList{latin1("h\xf6st:80"), latin1("\x80\xa0\xff:1")};
    QTest::newRow("tabs removed like spaces") << QByteArray("\ta:1\t,\t b :\t2") << QStringList{"a:1", "b:2"};
    // The length is given because the data holds a NUL, where a literal without one would be cut
    // off.
    QTest::newRow("other control characters kept")
        << QByteArray("a\x01\0b:1\x7f\x1a", 8) << QStringList{QString::fromLatin1("a\x01\0b:1\x7f\x1a", 8)};
    // The second field opens with a quote, which closes after "a,b". What follows is added as it
    // stands, a further quote included, which gives a,bc"d.
    QTest::newRow("text after closing quote joins the field")
        << QByteArray("\"1.2.3.4\" :80, \"a,b\"c\"d") << QStringList{"1.2.3.4:80", "a,bc\"d"};
    QTest::newRow("quote after the start is an ordinary character")
        << QByteArray("a\"b,c\"d") << QStringList{"a\"b", "c\"d"};
    QTest::newRow("quote after leading blanks opens a quoted field")
        << QByteArray("  \" a , b \" , c") << QStringList{"a,b", "c"};
    // A quoted field cannot run on to the next line, so one missing quote spoils at most its own
    // line.
    QTest::newRow("unclosed quote ends at the line end") << QByteArray("\"a,b\r\nc") << QStringList{"a,b", "c"};
    QTest::newRow("empty quotes") << QByteArray("\"\"\r\n") << QStringList{""};
    // A comma always has a field after it, even an empty one, so ",," below gives three entries.
    // This differs from a line end, which needs nothing after it.
    QTest::newRow("comma at the end of the data") << QByteArray("a,") << QStringList{"a", ""};
    QTest::newRow("comma at the end of a line") << QByteArray("a,\r\nb") << QStringList{"a", "", "b"};
    QTest::newRow("only commas") << QByteArray(",,") << QStringList{"", "", ""};
}

void TestListFile::read()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, entries);
    QCOMPARE(fieldsOf(bytes), entries);
}

void TestListFile::fieldReader_viewsFieldsWithNothingToDrop()
{
    // A field of a hundred megabytes, as a file with no line end gives, is
    // not copied on its way to the list.
    const QByteArray bytes = "a:1, b :2,c:3";
    // The first test compares addresses, not text, to show that the field is a view into bytes.
    ListFile::FieldReader reader(bytes);
    QCOMPARE(reader.next().data(), bytes.constData());
    // The space inside "b :2" has to go, so no stretch of bytes holds this result and only the
    // text can be compared.
    QCOMPARE(reader.next(), QByteArrayView("b:2"));
    // The third field starts at offset 10, counting the blanks and commas before it. Dropping a
    // blank from one field must not make the reader copy the next.
    QCOMPARE(reader.next().data(), bytes.constData() + 10);
    QVERIFY(reader.atEnd());
}

// The format as written: each entry, the last one too, ends with CR LF, and quotes are added only
// where the reader would otherwise split the entry or lose a character.
void TestListFile::write_oneEntryPerLine_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("empty list") << QStringList{} << QByteArray();
    QTest::newRow("two entries") << QStringList{"a:1", "b:2"} << QByteArray("a:1\r\nb:2\r\n");
    QTest::newRow("empty entry") << QStringList{"a:1", "", "b:2"} << QByteArray("a:1\r\n\r\nb:2\r\n");
    QTest::newRow("single-byte characters")
        << QStringList{latin1("h\xf6st:80"), latin1("\xff:1")} << QByteArray("h\xf6st:80\r\n\xff:1\r\n");
    // A character with no Latin-1 byte is written as a question mark, so such an entry does not
    // come back as it was.
    QTest::newRow("beyond Latin-1") << QStringList{QStringLiteral(u"\u20ac:1")} << QByteArray("?:1\r\n");
    QTest::newRow("comma is quoted") << QStringList{"a,b:80", "c:1"} << QByteArray("\"a,b:80\"\r\nc:1\r\n");
    // The first two quotes are an empty quoted part; the third then follows a closing quote and is
    // read as an ordinary character, which gives back "x:1 with its quote.
    QTest::newRow("leading quote is quoted") << QStringList{"\"x:1"} << QByteArray("\"\"\"x:1\r\n");
    // The quoted part closes before the entry's own quote, which then stands outside as ordinary
    // text. The entry d"e has neither a comma nor a quote in front and is written bare.
    QTest::newRow("quote later stays outside the quotes")
        << QStringList{"a,b\"c", "d\"e"} << QByteArray("\"a,b\"\"c\r\nd\"e\r\n");
}

void TestListFile::write_oneEntryPerLine()
{
    QFETCH(QStringList, entries);
    QFETCH(QByteArray, bytes);
    QCOMPARE(written(storeOf(entries)), bytes);
}

void TestListFile::writeThenRead_keepsEveryByte()
{
    // Every byte the reader keeps, in one entry, and enough entries to need
    // many chunks on the way out.
    QByteArray all;
    // Leaves out the six bytes with a meaning of their own in the format. With the NUL added
    // below, 250 different bytes go through in one entry.
    for (int b = 1; b < 256; ++b) {
        if (!QByteArray(" \t\r\n,\"").contains(char(b)))
            all.append(char(b));
    }
    all.prepend('\0');
    QStringList entries{QString::fromLatin1(all)};
    for (int i = 0; i < 20'000; ++i)
        entries.append(QStringLiteral("10.0.%1.%2:%3").arg(i / 256).arg(i % 256).arg(1024 + i));
    QCOMPARE(fieldsOf(written(storeOf(entries))), entries);
}

void TestListFile::readWriteRead_givesSameEntries_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Found by the reader's fuzz target: a quoted comma came back as two
    // entries once written.
    QTest::newRow("unclosed quote with comma") << QByteArray("\"a,b\r\nc");
    QTest::newRow("quoted comma and space") << QByteArray("\"a:1, b:2\"\r\nc:3\r\n");
    QTest::newRow("quote opening an entry") << QByteArray("\"\"\"x:1\r\n");
    // Read as a,bc"d and e": the comma after the second quote is outside the quoted part and
    // splits.
    QTest::newRow("comma then quote") << QByteArray("\"a,b\"c\"d,e\"");
    // The last line is an empty quoted part followed by two ordinary quotes, so its entry is two
    // quote characters.
    QTest::newRow("empty quotes and commas") << QByteArray("\"\",,\r\n\"\"\"\"");
}

void TestListFile::readWriteRead_givesSameEntries()
{
    QFETCH(QByteArray, bytes);
    const QStringList entries = fieldsOf(bytes);
    // The entries must match, not the bytes. The quoted comma and space, for one, are written back
    // without the space.
    QCOMPARE(fieldsOf(written(storeOf(entries))), entries);
}

void TestListFile::write_failingDevice_reportsFailure()
{
    EntryStore entries;
    // Each line takes at least 21 bytes with its line end, over 400,000 in all, so the limit of
    // 100,000 is passed well before the end.
    for (int i = 0; i < 20'000; ++i)
        entries.append(QStringLiteral("proxy%1.example:8080").arg(i));
    FailingDevice device({}, 0, 100'000);
    device.open(QIODevice::WriteOnly);
    QVERIFY(!ListFile::write(device, entries));
    // The reason is read from the device, so the writer must leave its error string alone.
    QCOMPARE(device.errorString(), QStringLiteral("No space left on device"));
}

void TestListFile::read_failurePartWay_givesNothing()
{
    QByteArray data;
    for (int i = 0; i < 20'000; ++i)
        data += "10.0.0.1:" + QByteArray::number(i) + "\r\n";
    // Half the data arrives intact before the error.
    FailingDevice device(data, data.size() / 2, 0);
    device.open(QIODevice::ReadOnly);
    QString error;
    // Entries already read must not be returned: half a list would look like a whole, shorter one.
    QVERIFY(!ListFile::readBytes(device, error));
    QCOMPARE(error, QStringLiteral("Input/output error"));
}

void TestListFile::readFile_unreadable_givesReason_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("missing file") << QStringLiteral("missing.pxy");
    // Linux lets a folder be opened for reading and fails only when its bytes are asked for, so
    // this row needs more than a check that the file opened.
    QTest::newRow("folder") << QStringLiteral("folder.txt");
}

void TestListFile::readFile_unreadable_givesReason()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder.txt")));
    QString error;
    QVERIFY(!ListFile::readFileBytes(QFile::encodeName(dir.filePath(name)), error));
    QVERIFY2(!error.isEmpty(), qPrintable(error));
}

// Each kind of target runs twice, saved in one go and written in pieces, and both ways must end
// alike. "replaced" means a new inode at the path, "in place" the same inode with new content, and
// "refused" nothing touched.
void TestListFile::writeFile_target_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<bool>("inPieces");

    const struct
    {
        const char *kind;
        const char *outcome;
    } rows[] = {
        {"nothing there", "new file"},
        {"regular file", "replaced"},
        {"regular file, mode 0604", "replaced"},
        {"someone else's file, as root", "replaced"},
        {"second hard link", "in place"},
        {"folder that takes no new file", "in place"},
        {"someone else's file in a shared folder", "in place"},
        {"symlink", "replaced"},
        {"dangling symlink", "new file"},
        {"read-only file", "refused"},
        {"named pipe", "refused"},
        {"symlink to a named pipe", "refused"},
        {"device", "refused"},
        {"unix socket", "refused"},
        {"folder", "refused"},
    };
    for (const auto &row : rows) {
        QTest::newRow(row.kind) << row.kind << row.outcome << false;
        QTest::addRow("%s, written in pieces", row.kind) << row.kind << row.outcome << true;
    }
}

// The file the user chose stays that file: replaced whole with all it had,
// written in place where replacing it would lose a name or an owner or is
// not allowed, and refused when it is no regular file.
void TestListFile::writeFile_target()
{
    QFETCH(QString, kind);
    QFETCH(QString, outcome);
    QFETCH(bool, inPieces);
    const bool root = geteuid() == 0;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // An ordinary user must reach the files too.
    QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7755)));
    QString folder = dir.path();
    // Takes folder by reference, since some kinds move it to a subfolder further down; paths made
    // after that follow it.
    const auto in = [&folder](const char *name) { return folder + u'/' + QLatin1String(name); };
    const QByteArray old = "old:1\r\nold:2\r\nold:3\r\nold:4\r\nold:5\r\n";
    // Declared after dir, so on an early return it is destroyed first and the temporary folder is
    // removed afterwards.
    std::unique_ptr<AsOrdinaryUser> ordinaryUser;

    if (kind.contains(QLatin1String("takes no new file")) || kind.contains(QLatin1String("shared folder"))
        || kind == QLatin1String("read-only file")) {
        if (!root)
            QSKIP("needs root, to be another user on files it makes");
        folder = dir.filePath(QStringLiteral("folder"));
        QVERIFY(QDir().mkdir(folder));
        // Mode 0755 keeps other users from adding a file, so replacing is impossible there. Mode
        // 0777 has no sticky bit and would allow it, so in the shared folder it is the file's
        // owner that calls for writing in place.
        const bool shared = !kind.contains(QLatin1String("takes no new file"));
        // chmod is not subject to the umask, which may have taken bits from the mode mkdir gave.
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), shared ? 0777 : 0755) == 0);
    }
    const QString path = in("list.txt");
    const QString other = in("other name.txt");
    const QByteArray nativePath = QFile::encodeName(path);
    const QByteArray nativeOther = QFile::encodeName(other);

    if (kind.startsWith(QLatin1String("regular file")) || kind.contains(QLatin1String("someone else"))
        || kind.contains(QLatin1String("takes no new file")) || kind == QLatin1String("read-only file")) {
        QVERIFY(writeFileBytes(path, old));
        // Neither 0604 nor 0640 is what a new file gets under the common umask of 022, so a save
        // that forgot to carry the mode over would show.
        QVERIFY(::chmod(nativePath.constData(), kind.contains(QLatin1String("0604")) ? 0604 : 0640) == 0);
    }
    if (kind == QLatin1String("someone else's file, as root")) {
        if (!root)
            QSKIP("needs root, to give a file to another user");
        // The save itself still runs as root here. A new file would belong to root, so it has to
        // be given the old owner and group to pass the checks below.
        QVERIFY(::chown(nativePath.constData(), AsOrdinaryUser::kNobody, AsOrdinaryUser::kNobody) == 0);
    } else if (kind.contains(QLatin1String("takes no new file")) || kind.contains(QLatin1String("shared folder"))) {
        // The file stays root's but anyone may write to it, so only writing in place is open to
        // another user without changing its owner.
        QVERIFY(::chmod(nativePath.constData(), 0666) == 0);
    } else if (kind == QLatin1String("read-only file")) {
        QVERIFY(::chown(nativePath.constData(), AsOrdinaryUser::kNobody, AsOrdinaryUser::kNobody) == 0);
        // Root may write whatever the mode says, which is why this kind has to be tried as an
        // ordinary user.
        QVERIFY(::chmod(nativePath.constData(), 0444) == 0);
    } else if (kind == QLatin1String("second hard link")) {
        QVERIFY(writeFileBytes(other, old));
        // Gives the file under the other name a second name, list.txt. A new file put at list.txt
        // would part the two.
        QVERIFY(::link(nativeOther.constData(), nativePath.constData()) == 0);
    } else if (kind == QLatin1String("symlink")) {
        QVERIFY(writeFileBytes(other, old));
        QVERIFY(::chmod(nativeOther.constData(), 0640) == 0);
        // A relative target is looked up from the folder the link is in, so it leads to the other
        // name beside it.
        QVERIFY(::symlink("other name.txt", nativePath.constData()) == 0);
    } else if (kind == QLatin1String("dangling symlink")) {
        QVERIFY(::symlink("other name.txt", nativePath.constData()) == 0);
    } else if (kind == QLatin1String("named pipe")) {
        QVERIFY(makeSpecialFile(SpecialFile::NamedPipe, path));
    } else if (kind == QLatin1String("symlink to a named pipe")) {
        QVERIFY(makeSpecialFile(SpecialFile::NamedPipe, other));
        QVERIFY(::symlink("other name.txt", nativePath.constData()) == 0);
    } else if (kind == QLatin1String("device")) {
        if (!makeSpecialFile(SpecialFile::Device, path))
            QSKIP(qPrintable(QStringLiteral("cannot make a device node here: %1").arg(qt_error_string(errno))));
    } else if (kind == QLatin1String("unix socket")) {
        QVERIFY(makeSpecialFile(SpecialFile::Socket, path));
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(path));
    }
    // Comes after all the setup, which needs root for its chown calls and for files the ordinary
    // user is not to own.
    if (folder != dir.path() || kind == QLatin1String("read-only file"))
        ordinaryUser = std::make_unique<AsOrdinaryUser>();

    const PathState before = stateOf(path);
    const PathState otherBefore = stateOf(other);
    // QDir::System is needed for pipes, sockets, device nodes and dangling links, which QDir
    // leaves out otherwise.
    const QStringList namesBefore = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    EntryStore entries;
    for (const char *entry : {"new:1", "with,comma:2", "\"quoted:3", "h\xf6st:4"})
        entries.append(QString::fromLatin1(entry));
    // What the four entries below come to in the file, written by hand: a plain one, one with a
    // comma, one with a quote in front and one with a byte above 0x7F. The run in pieces writes
    // these bytes, so they must be kept in step with the entries.
    const QByteArray bytes = "new:1\r\n\"with,comma:2\"\r\n\"\"\"quoted:3\r\nh\xf6st:4\r\n";

    ListFile::WriteFailure failure;
    const bool written = writeEither(inPieces, path, entries, bytes, failure);
    // Ends the ordinary user's part before the results are looked at.
    ordinaryUser.reset();
    const PathState after = stateOf(path);
    const PathState otherAfter = stateOf(other);

    QCOMPARE(written, outcome != QLatin1String("refused"));
    // False on success too; for a refusal it says that the file was left alone.
    QCOMPARE(failure.fileChanged, false);
    if (!written) {
        QVERIFY2(!failure.reason.isEmpty(), "no reason given");
        // The read-only file is a regular one, so its refusal has another reason, and only that
        // some reason is given is checked.
        if (kind != QLatin1String("read-only file"))
            QCOMPARE(failure.reason, ListFile::kNotRegularFile);
        QCOMPARE(after, before);
        QCOMPARE(otherAfter, otherBefore);
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), namesBefore);
        return;
    }
    QVERIFY2(failure.reason.isEmpty(), qPrintable(failure.reason));

    // Where the list went: the file itself, or the one a link leads to.
    const bool viaLink = kind.contains(QLatin1String("symlink"));
    const PathState &target = viaLink ? otherAfter : after;
    const PathState &targetBefore = viaLink ? otherBefore : before;
    QCOMPARE(target.content, bytes);
    // Looks at the path itself, so a link has to be a link still after the save, a dangling one
    // included.
    QCOMPARE(after.type, before.exists ? before.type : mode_t(S_IFREG));
    if (outcome == QLatin1String("new file")) {
        // The mask can only be read by setting another, so it is put back at once. With 022 a new
        // file has to come out as 0644.
        const mode_t mask = umask(0);
        umask(mask);
        QCOMPARE(target.mode, mode_t(0666 & ~mask));
    } else {
        // A new file exists beside the old one until it takes its place, so the two cannot share
        // an inode number.
        QCOMPARE(target.inode != targetBefore.inode, outcome == QLatin1String("replaced"));
        QCOMPARE(target.mode, targetBefore.mode);
        QCOMPARE(target.owner, targetBefore.owner);
        QCOMPARE(target.group, targetBefore.group);
        QCOMPARE(target.links, targetBefore.links);
    }
    // Both names must still lead to one inode with the new content.
    if (kind == QLatin1String("second hard link"))
        QCOMPARE(otherAfter, after);
    // Nothing left behind: only the file written is new.
    QStringList names = namesBefore;
    if (!viaLink && !before.exists)
        names.append(QStringLiteral("list.txt"));
    // Saving through a dangling link makes the file it points to; the link itself was already
    // listed.
    if (viaLink && !otherBefore.exists)
        names.append(QStringLiteral("other name.txt"));
    names.sort();
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), names);
}

void TestListFile::writeFile_extendedAttributes_data()
{
    QTest::addColumn<Attributes>("attributes");
    QTest::addColumn<bool>("replaced");
    QTest::addColumn<bool>("inPieces");

    for (const bool inPieces : {false, true}) {
        const char *const way = inPieces ? ", written in pieces" : "";
        // The values cover the awkward cases: an empty one, and one holding a NUL, for which the
        // length has to be given.
        QTest::addRow("user attributes%s", way) << Attributes{{"user.gatelark.note", "office list"},
            {"user.gatelark.empty", ""}, {"user.gatelark.bytes", QByteArray("\0\xff\n", 3)}}
                                                << true << inPieces;
        // A new file could not be sure to get it as it was.
        QTest::addRow("a trusted attribute beside a user one%s", way)
            << Attributes{{"user.gatelark.note", "office list"}, {"trusted.gatelark.note", "kept"}} << false
            << inPieces;
    }
}

// A saved file keeps its extended attributes: a new file takes over those of
// the user namespace; one that has any other is written in place.
void TestListFile::writeFile_extendedAttributes()
{
    QFETCH(Attributes, attributes);
    QFETCH(bool, replaced);
    QFETCH(bool, inPieces);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("list.txt"));
    QVERIFY(writeFileBytes(path, "old:1\r\nold:2\r\n"));
    const QByteArray native = QFile::encodeName(path);
    for (auto attribute = attributes.cbegin(); attribute != attributes.cend(); ++attribute) {
        if (::setxattr(native.constData(), attribute.key().constData(), attribute.value().constData(),
                size_t(attribute.value().size()), 0)
            != 0) {
            // Skips only where the system cannot set up the case: a file system without
            // attributes, or no right to set a trusted one. Any other error fails the test.
            if (errno == ENOTSUP)
                QSKIP(qPrintable(QStringLiteral("the file system of %1 takes no extended attributes").arg(dir.path())));
            if (errno == EPERM && !attribute.key().startsWith("user."))
                QSKIP("needs root (CAP_SYS_ADMIN) for a trusted attribute");
            QFAIL(qPrintable(
                QStringLiteral("setxattr %1: %2").arg(QLatin1String(attribute.key()), qt_error_string(errno))));
        }
    }
    // Makes sure of the start: the file has exactly these attributes, so a difference after the
    // save comes from the save.
    QCOMPARE(attributesOf(path), attributes);
    const PathState before = stateOf(path);

    EntryStore entries;
    entries.append(QStringLiteral("new:1"));
    ListFile::WriteFailure failure;
    QVERIFY2(writeEither(inPieces, path, entries, "new:1\r\n", failure), qPrintable(failure.reason));

    const PathState after = stateOf(path);
    // The new list has 7 bytes and the old one 14, so a write in place also has to cut off the old
    // end.
    QCOMPARE(after.content, QByteArray("new:1\r\n"));
    QCOMPARE(after.inode != before.inode, replaced);
    // Holds for both outcomes: a new file must have been given the attributes, and a file written
    // in place must not have lost them.
    QCOMPARE(attributesOf(path), attributes);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
        QStringList{QStringLiteral("list.txt")});
}

QTEST_GUILESS_MAIN(TestListFile)
#include "tst_listfile.moc"
