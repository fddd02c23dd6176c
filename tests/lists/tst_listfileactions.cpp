// SPDX-License-Identifier: MIT
#include "activitylog.h"
#include "entries.h"
#include "checkengine.h"
#include "fakes.h"
#include "faketcpclient.h"
#include "listfileactions.h"
#include "proxylists.h"
#include "scriptedfiledialog.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>

#include <csignal>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Exercises loading a proxy list file into a queue and saving a list back to disk, with scripted
// dialogs, recorded message boxes and real files in a temporary folder. Each test builds its own
// Rig, fills in the dialog answers, calls LoadPx or SavePx and compares lists, files and messages.
// Loads hand control back to the event loop between entries, so HookedQueue can inject an event
// after a chosen append, and the tests check what a run, a clear, a second load, an abort or a
// deletion does at that moment. The helpers here generate entries and move raw bytes to and from
// disk.
QStringList numbered(const char *pattern, int count)
{
    QStringList entries;
    for (int i = 0; i < count; ++i)
        entries.append(QString::fromLatin1(pattern).arg(i));
    return entries;
}

// An unreadable file yields a marker instead of an empty array, so a comparison with an expected
// empty file cannot pass when the file is missing.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Opening with WriteOnly truncates, so the file holds exactly these bytes afterwards, whatever it
// held before. QFile flushes and closes on return.
bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The last entry gets a line end too, and each character becomes one Latin-1 byte, which is also
// the form the save tests expect on disk.
QByteArray crlfLines(const QStringList &entries)
{
    QByteArray bytes;
    for (const QString &entry : entries)
        bytes += entry.toLatin1() + "\r\n";
    return bytes;
}

// The queue as the loader sees it. After a chosen append it posts an action
// to the event loop, so the action runs in the loader's next yield, as a
// click or a network event would.
class HookedQueue final : public EntryList
{
public:
    explicit HookedQueue(ProxyList &list)
        : m_list(list)
    {
    }

    qsizetype count() const override { return m_list.count(); }
    QString item(qsizetype index) const override { return m_list.item(index); }
    void append(const QString &entry) override
    {
        m_list.append(entry);
        // The counter goes up before the lookup, so key 1 means the first append. Only appends
        // made through this wrapper count; entries a test puts straight into List1 do not move the
        // hooks.
        if (const auto hook = afterAppend.constFind(++appends); hook != afterAppend.cend())
            QMetaObject::invokeMethod(qApp, *hook, Qt::QueuedConnection);
    }
    void remove(qsizetype index) override { m_list.remove(index); }
    void clear() override { m_list.clear(); }
    qsizetype selection() const override { return m_list.selection(); }
    void setSelection(qsizetype index) override { m_list.setSelection(index); }

    qsizetype appends = 0;
    QMap<qsizetype, std::function<void()>> afterAppend;

private:
    ProxyList &m_list;
};

// Lowers the largest file this process may write, so a save fails part-way
// even for root, which ignores file permissions.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
        // ignored, the write fails with an error that the save can report. It is ignored before
        // the limit drops and restored only after the limit is back.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = m_old;
        // Only the soft limit changes. The hard limit stays, so the destructor can raise the soft
        // one again without privileges.
        lowered.rlim_cur = bytes;
        m_set = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    bool isSet() const { return m_set; }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
    bool m_set = false;
};

// Checks file permissions as an ordinary user while it lives, even when the
// test runs as root, who reads every file: a file system user other than 0
// drops the capability that overrides permissions.
class AsOrdinaryUser
{
public:
    AsOrdinaryUser()
        : m_old(setfsuid(kNobody))
    {
    }
    ~AsOrdinaryUser() { setfsuid(m_old); }

private:
    static constexpr uid_t kNobody = 65534;
    uid_t m_old;
};

// The longest the event loop waits for its turn while it lives.
class StallMeter
{
public:
    StallMeter()
    {
        m_sinceTick.start();
        QObject::connect(&m_ticks, &QTimer::timeout, &m_ticks, [this] {
            // restart returns the time since the last tick and starts the next gap. With a tick
            // due every 5 ms, a much longer gap means that nobody ran the event loop in between.
            m_longest = qMax(m_longest, m_sinceTick.restart());
        });
        m_ticks.start(5);
    }
    // The gap still open counts as well. Without it, a load that never yielded would record no
    // tick and seem not to have stalled at all.
    qint64 longestMs() const { return qMax(m_longest, m_sinceTick.elapsed()); }

private:
    QTimer m_ticks;
    QElapsedTimer m_sinceTick;
    qint64 m_longest = 0;
};

// Member order matters: queue refers to lists, and actions refers to the dialog, the message box
// and the queue, so actions is built last and destroyed first. The folder comes first and so
// outlives the rest. The actions reach List1 only through the hooked queue, while tests use
// rig.lists directly to prepare and inspect it.
struct Rig
{
    Rig() { QVERIFY(dir.isValid()); }

    QString file(const char *name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(QString::fromLatin1(name));
        if (!writeAll(path, bytes))
            qFatal("cannot write the fixture %s", qPrintable(path));
        return path;
    }

    QTemporaryDir dir;
    ScriptedFileDialog CMD1;
    RecordingMessageBox messages;
    ProxyLists lists;
    HookedQueue queue{lists.List1};
    ListFileActions actions{CMD1, messages, queue};
};

} // namespace

// Slots ending in _data supply the rows for the slot of the same name, which runs once per row.
// Since the class has Q_OBJECT and lives in a source file, the moc output has to be included at
// the end.
class TestListFileActions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void loadPx_appendsFileBehindQueue();
    void loadPx_cancelled_addsNothing();
    void loadPx_unreadable_addsNothingAndTells_data();
    void loadPx_unreadable_addsNothingAndTells();
    void loadPx_millionEntries_completeAndInOrder();
    void loadPx_hostileFile_data();
    void loadPx_hostileFile();
    void savePx_writesExactlyTheList_data();
    void savePx_writesExactlyTheList();
    void savePx_cancelled_writesNothing();
    void savePx_failure_keepsOldFileAndTells_data();
    void savePx_failure_keepsOldFileAndTells();
    void saveThenLoad_afterRun_queueEqualsWorkingList();
    void duringLoad_runGoesOn();
    void duringLoad_timersFireBetweenEntries();
    void duringLoad_queueCleared_restLandsBehind();
    void duringLoad_secondLoad_followsTheFirst();
    void abortLoad_returnsAtNextYield();
    void destroyed_duringLoadOrDialog_returnsSafely();
};

void TestListFileActions::loadPx_appendsFileBehindQueue()
{
    Rig rig;
    rig.lists.List1.append(QStringLiteral("old:1"));
    // The second line holds two entries: a comma separates them just as a line end does, and the
    // blanks around host, colon and port are dropped, so " b : 2 " becomes "b:2".
    const QString path = rig.file("list.pxy", "a:1\r\n b : 2 ,c:3\r\n");
    // Each LoadPx shows a dialog of its own, so two loads need two answers.
    rig.CMD1.answers = QStringList{path, path};

    rig.actions.LoadPx();
    QCOMPARE(entriesOf(rig.lists.List1), (QStringList{"old:1", "a:1", "b:2", "c:3"}));
    rig.actions.LoadPx(); // loading twice doubles the file's entries
    QCOMPARE(entriesOf(rig.lists.List1), (QStringList{"old:1", "a:1", "b:2", "c:3", "a:1", "b:2", "c:3"}));

    QCOMPARE(rig.CMD1.shown.size(), 2);
    QCOMPARE(rig.CMD1.shown[0].kind, QStringLiteral("Open"));
    QCOMPARE(rig.CMD1.shown[0].title, QStringLiteral("Open Proxy List File"));
    QCOMPARE(rig.CMD1.shown[0].filter, QStringLiteral("All Supported Types|*.pxy;*.txt|"));
    QVERIFY(rig.messages.shown.isEmpty());
    QVERIFY(!rig.actions.isLoading());
}

void TestListFileActions::loadPx_cancelled_addsNothing()
{
    Rig rig;
    rig.lists.List1.append(QStringLiteral("old:1"));
    // A null path plays the cancelled dialog. Cancelling is not a failure, so the test expects no
    // message box.
    rig.CMD1.answers = QStringList{QString()};
    rig.actions.LoadPx();
    QCOMPARE(entriesOf(rig.lists.List1), QStringList{"old:1"});
    QCOMPARE(rig.CMD1.shown.size(), 1);
    QVERIFY(rig.messages.shown.isEmpty());
}

void TestListFileActions::loadPx_unreadable_addsNothingAndTells_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("missing file") << QStringLiteral("missing.txt");
    QTest::newRow("folder") << QStringLiteral("folder.pxy");
}

void TestListFileActions::loadPx_unreadable_addsNothingAndTells()
{
    QFETCH(QString, name);
    Rig rig;
    // The folder is made for both rows, but only the "folder" row picks it. The other row names a
    // path that was never created.
    QVERIFY(QDir(rig.dir.path()).mkdir(QStringLiteral("folder.pxy")));
    rig.lists.List1.append(QStringLiteral("old:1"));
    const QString path = rig.dir.filePath(name);
    rig.CMD1.answers = QStringList{path};

    rig.actions.LoadPx();
    QCOMPARE(entriesOf(rig.lists.List1), QStringList{"old:1"});
    QCOMPARE(rig.messages.shown.size(), 1);
    const RecordingMessageBox::Shown &message = rig.messages.shown[0];
    const QString lead = QStringLiteral("Could not load the proxy list file \"%1\": ").arg(path);
    const QString tail = QStringLiteral(". Nothing was added to the queue.");
    QVERIFY2(message.text.startsWith(lead) && message.text.endsWith(tail), qPrintable(message.text));
    // The reason's wording is not fixed by the test. Being longer than the opening and closing
    // parts together proves that some text stands between them.
    QVERIFY2(message.text.size() > lead.size() + tail.size(), "the reason is missing");
    QCOMPARE(message.caption, QStringLiteral("Gatelark"));
    QCOMPARE(message.icon, MessageBox::Icon::Warning);
    QVERIFY(!rig.actions.isLoading());
}

void TestListFileActions::loadPx_millionEntries_completeAndInOrder()
{
    constexpr int total = 1'000'000;
    const auto entry = [](int i) {
        return "10." + QByteArray::number(i >> 16) + '.' + QByteArray::number((i >> 8) & 255) + '.'
            + QByteArray::number(i & 255) + ':' + QByteArray::number(1024 + i % 60000);
    };
    QByteArray bytes;
    // The longest line is 19 characters plus CR and LF, so 24 bytes per entry is enough to avoid
    // regrowing the buffer.
    bytes.reserve(total * 24);
    for (int i = 0; i < total; ++i)
        bytes += entry(i) + "\r\n";
    Rig rig;
    rig.CMD1.answers = QStringList{rig.file("million.txt", bytes)};

    QElapsedTimer clock;
    clock.start();
    rig.actions.LoadPx();
    // The time is only logged. The test passes or fails on the content and order of the entries.
    qInfo("%d entries loaded in %lld ms", total, qlonglong(clock.elapsed()));

    QCOMPARE(rig.lists.List1.count(), total);
    for (int i = 0; i < total; ++i) {
        if (rig.lists.List1.item(i).toLatin1() != entry(i))
            QFAIL(qPrintable(QStringLiteral("entry %1 is %2").arg(i).arg(rig.lists.List1.item(i))));
    }
}

void TestListFileActions::loadPx_hostileFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<qsizetype>("count");     // entries added; 0 with a reason told
    QTest::addColumn<QStringList>("firstEntries");

    // No first entries are listed because the single huge entry is checked by its size and ends in
    // the test body.
    QTest::newRow("100 MB with no line end") << "long line" << qsizetype(1) << QStringList{};
    // The explicit length 5 keeps the text after the embedded NUL. The second line consists of two
    // NULs and must arrive as an entry of two characters, not as an empty one.
    QTest::newRow("NUL bytes") << "nul" << qsizetype(3)
                               << QStringList{QString::fromLatin1("a\0b:1", 5), QString(2, QChar(0)), "c:2"};
    // Inside the open quote the comma belongs to the entry while the blank is still dropped,
    // giving "a,b:80". The quote ends with its line, so "c:1" is read normally, and a quote left
    // open at the end of the file still yields "d".
    QTest::newRow("unterminated quote") << "quote" << qsizetype(3) << QStringList{"a,b:80", "c:1", "d"};
    // Commas separate, so n commas on a line enclose n + 1 empty entries, and the empty ones are
    // kept.
    QTest::newRow("line of 1,000,000 commas") << "commas" << qsizetype(1'000'001) << QStringList{"", ""};
    QTest::newRow("a folder") << "folder" << qsizetype(0) << QStringList{};
    QTest::newRow("removed between the dialog and the read") << "removed" << qsizetype(0) << QStringList{};
    QTest::newRow("no read permission") << "unreadable" << qsizetype(0) << QStringList{};
    // Opening a pipe for reading normally blocks until a writer appears. The load has to give up
    // with a reason instead of waiting.
    QTest::newRow("named pipe with no writer") << "fifo" << qsizetype(0) << QStringList{};
}

void TestListFileActions::loadPx_hostileFile()
{
    QFETCH(QString, kind);
    QFETCH(qsizetype, count);
    QFETCH(QStringList, firstEntries);

    constexpr qsizetype hundredMegabytes = 100 * 1024 * 1024;
    Rig rig;
    rig.lists.List1.append(QStringLiteral("old:1"));
    const QString path = rig.dir.filePath(QStringLiteral("list.txt"));
    // Declared after rig so that it is destroyed first. If the test leaves early, the original
    // user is back before the temporary folder is removed.
    std::optional<AsOrdinaryUser> ordinaryUser;
    if (kind == QLatin1String("long line")) {
        QVERIFY(writeAll(path, QByteArray(hundredMegabytes, 'A')));
    } else if (kind == QLatin1String("nul")) {
        // The length is given because the data contains NULs: 5 + 2 for the first line, 2 + 2 for
        // the second and 3 for "c:2" make 14.
        QVERIFY(writeAll(path, QByteArray("a\0b:1\r\n\0\0\r\nc:2", 14)));
    } else if (kind == QLatin1String("quote")) {
        QVERIFY(writeAll(path, "\"a, b:80\r\nc:1\r\n\"d"));
    } else if (kind == QLatin1String("commas")) {
        QVERIFY(writeAll(path, QByteArray(1'000'000, ',') + "\r\n"));
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir(rig.dir.path()).mkdir(QStringLiteral("list.txt")));
    } else if (kind == QLatin1String("removed")) {
        QVERIFY(writeAll(path, "a:1\r\n"));
        // Runs while the dialog is up, so the file exists when it is picked and is gone when the
        // load tries to read it.
        rig.CMD1.whileOpen = [&] { QFile::remove(path); };
    } else if (kind == QLatin1String("unreadable")) {
        QVERIFY(writeAll(path, "a:1\r\n"));
        QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
        // Gives the owner full access and everyone else permission to pass through the folder. The
        // substitute user can then reach the file, and the refusal comes from the file's own
        // permissions.
        QVERIFY(QFile::setPermissions(rig.dir.path(), QFileDevice::Permissions(0x7711)));
        if (geteuid() == 0)
            ordinaryUser.emplace();
        // Tries the read directly, since some processes keep the right to read in spite of the
        // permissions. The row would prove nothing there, so it is skipped.
        QFile probe(path);
        if (probe.open(QIODevice::ReadOnly))
            QSKIP("this process reads files without read permission");
    } else if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    }
    rig.CMD1.answers = QStringList{path};

    QElapsedTimer clock;
    clock.start();
    StallMeter stalls;
    rig.actions.LoadPx();
    // Back to the original user before the checks and the clean-up, so only the load itself ran
    // with reduced rights.
    ordinaryUser.reset();
    qInfo("loaded in %lld ms; the event loop waited at most %lld ms", qlonglong(clock.elapsed()),
          qlonglong(stalls.longestMs()));
    QVERIFY2(stalls.longestMs() < 5000, "the window would have hung");

    // The entry already in the queue accounts for the 1, and it must stay at index 0 whether the
    // load succeeds or fails.
    QCOMPARE(rig.lists.List1.count(), 1 + count);
    QCOMPARE(rig.lists.List1.item(0), QStringLiteral("old:1"));
    if (count == 0) {
        QCOMPARE(rig.messages.shown.size(), 1);
        const QString lead = QStringLiteral("Could not load the proxy list file \"%1\": ").arg(path);
        QVERIFY2(rig.messages.shown[0].text.startsWith(lead), qPrintable(rig.messages.shown[0].text));
        // The closing sentence about nothing being added to the queue is 33 characters long, so
        // more than 40 beyond the opening leaves at least 8 for the reason.
        QVERIFY2(rig.messages.shown[0].text.size() > lead.size() + 40, "the reason is missing");
        return;
    }
    QVERIFY(rig.messages.shown.isEmpty());
    for (qsizetype i = 0; i < firstEntries.size(); ++i)
        QCOMPARE(rig.lists.List1.item(1 + i), firstEntries[i]);
    // Size and both ends are checked, which avoids building a second string of 100 MB to compare
    // with.
    if (kind == QLatin1String("long line")) {
        const QString entry = rig.lists.List1.item(1);
        QCOMPARE(entry.size(), hundredMegabytes);
        QVERIFY(entry.front() == u'A' && entry.back() == u'A');
    }
}

void TestListFileActions::savePx_writesExactlyTheList_data()
{
    QTest::addColumn<QStringList>("entries");
    // Null and empty differ here: isNull decides whether the file is created beforehand.
    QTest::addColumn<QByteArray>("oldFile"); // null: no file there yet
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("new file") << QStringList{"a:1", "b:2"} << QByteArray() << QByteArray("a:1\r\nb:2\r\n");
    QTest::newRow("empty list makes an empty file") << QStringList{} << QByteArray() << QByteArray("");
    // The new content is 9 bytes and the old one 15, so leftovers of the old file would show. The
    // accented letter must be written as the single byte F6, which a UTF-8 writer would turn into
    // two.
    QTest::newRow("replaces a longer file") << QStringList{QString::fromLatin1("h\xf6st:80")}
                                            << QByteArray("x:1\r\ny:2\r\nz:3\r\n") << QByteArray("h\xf6st:80\r\n");
    QTest::newRow("empty list empties a file") << QStringList{} << QByteArray("x:1\r\n") << QByteArray("");
}

void TestListFileActions::savePx_writesExactlyTheList()
{
    QFETCH(QStringList, entries);
    QFETCH(QByteArray, oldFile);
    QFETCH(QByteArray, bytes);
    Rig rig;
    const QString path = rig.dir.filePath(QStringLiteral("working.txt"));
    if (!oldFile.isNull())
        QVERIFY(writeAll(path, oldFile));
    for (const QString &entry : entries)
        rig.lists.List2.append(entry);
    rig.CMD1.answers = QStringList{path};

    rig.actions.SavePx(rig.lists.List2);
    QVERIFY(QFileInfo::exists(path));
    QCOMPARE(readAll(path), bytes);
    QCOMPARE(rig.CMD1.shown.size(), 1);
    QCOMPARE(rig.CMD1.shown[0].kind, QStringLiteral("Save"));
    QCOMPARE(rig.CMD1.shown[0].title, QStringLiteral("Save Proxy List File"));
    QCOMPARE(rig.CMD1.shown[0].filter, QStringLiteral("All Supported Types|*.pxy;*.txt|"));
    QVERIFY(rig.messages.shown.isEmpty());
    QCOMPARE(QDir(rig.dir.path()).entryList(QDir::Files), QStringList{"working.txt"}); // nothing left behind
    // A successful save marks the list as saved. The cancelled and failed saves below must leave
    // the mark alone.
    QVERIFY(!rig.lists.List2.hasUnsavedEntries());
}

void TestListFileActions::savePx_cancelled_writesNothing()
{
    Rig rig;
    rig.lists.List3.append(QStringLiteral("a:1"));
    rig.CMD1.answers = QStringList{QString()};
    // Taken before the save, so the last check looks in the same folder even if the current
    // directory were to change. The temporary folder is checked separately.
    const QString before = QDir::currentPath();
    rig.actions.SavePx(rig.lists.List3);
    QCOMPARE(rig.CMD1.shown.size(), 1);
    QVERIFY(rig.messages.shown.isEmpty());
    QVERIFY(QDir(rig.dir.path()).isEmpty());
    QVERIFY(rig.lists.List3.hasUnsavedEntries());
    QVERIFY(!QFileInfo::exists(QDir(before).filePath(QStringLiteral("a:1"))));
}

void TestListFileActions::savePx_failure_keepsOldFileAndTells_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("oldFile"); // null: no file there
    QTest::addColumn<int>("sizeLimit"); // 0: none

    QTest::newRow("missing folder") << QStringLiteral("missing/list.txt") << QByteArray() << 0;
    QTest::newRow("path is a folder") << QStringLiteral("folder") << QByteArray() << 0;
    // The limit of 64 KiB lies well above the 14 bytes of the old file and far below the new
    // content, so the write starts and then fails.
    QTest::newRow("write fails part-way")
        << QStringLiteral("list.txt") << QByteArray("old:1\r\nold:2\r\n") << 64 * 1024;
}

void TestListFileActions::savePx_failure_keepsOldFileAndTells()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, oldFile);
    QFETCH(int, sizeLimit);
    Rig rig;
    QVERIFY(QDir(rig.dir.path()).mkdir(QStringLiteral("folder")));
    const QString path = rig.dir.filePath(name);
    if (!oldFile.isNull())
        QVERIFY(writeAll(path, oldFile));
    // Listed after the old file is in place. The same listing after the failed save shows that no
    // partial or temporary file was left and nothing was removed.
    const QStringList before = QDir(rig.dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    for (const QString &entry : numbered("proxy%1.example:8080", 50'000)) // about 1 MB
        rig.lists.List2.append(entry);
    rig.CMD1.answers = QStringList{path};

    {
        // The limit lives only in this block. It is lifted before the checks, so whatever the test
        // writes afterwards is not restricted.
        std::optional<FileSizeLimit> limit;
        if (sizeLimit > 0) {
            limit.emplace(rlim_t(sizeLimit));
            QVERIFY(limit->isSet());
        }
        rig.actions.SavePx(rig.lists.List2);
    }

    if (!oldFile.isNull())
        QCOMPARE(readAll(path), oldFile);
    QCOMPARE(QDir(rig.dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    QVERIFY(QFileInfo(rig.dir.filePath(QStringLiteral("folder"))).isDir());
    QCOMPARE(rig.messages.shown.size(), 1);
    const RecordingMessageBox::Shown &message = rig.messages.shown[0];
    const QString lead = QStringLiteral("Could not save the proxy list to \"%1\": ").arg(path);
    const QString tail = QStringLiteral(". Any file already there is unchanged.");
    QVERIFY2(message.text.startsWith(lead) && message.text.endsWith(tail), qPrintable(message.text));
    const QString reason = message.text.mid(lead.size(), message.text.size() - lead.size() - tail.size());
    // A fresh QFile reports a generic text for an error that was never set. Rejecting that text
    // makes sure the message carries the actual cause.
    QVERIFY2(!reason.isEmpty() && reason != QFile().errorString(), qPrintable(message.text));
    QCOMPARE(message.caption, QStringLiteral("Gatelark"));
    QCOMPARE(message.icon, MessageBox::Icon::Warning);
    QVERIFY(rig.lists.List2.hasUnsavedEntries());
}

void TestListFileActions::saveThenLoad_afterRun_queueEqualsWorkingList()
{
    Rig rig;
    FakeTcpClient client;
    FakeLagTimer timer;
    TextLog log;
    // The engine works on the plain lists, not on the hooked queue, so entries it removes leave
    // the append count alone. It is declared after the client, timer and log it uses and is
    // therefore destroyed before them.
    CheckEngine engine({client, timer, rig.lists.List1, rig.lists.List2, rig.lists.List3, log, rig.messages,
        [] { return QStringLiteral("http://example.com/"); }});
    const QByteArray replies[]
        = {"HTTP/1.0 200 OK\r\n", "HTTP/1.1 403 Forbidden\r\n", "HTTP/1.1 200 OK\r\n", "HTTP/1.0 200 OK\r\n"};
    // The replies are matched to these entries in order. The second gets a 403 and does not reach
    // List2, and the port "0080" comes out as "80", so the saved file is compared with List2 and
    // not with this input.
    for (const char *entry : {"10.0.0.1:80", "10.0.0.2:80", "h\xf6st.example:0080", "10.0.0.3:3128"})
        rig.lists.List1.append(QString::fromLatin1(entry));
    engine.Start();
    for (const QByteArray &reply : replies) {
        QVERIFY(client.deliverConnect());
        QVERIFY(client.deliverData(reply));
    }
    QCOMPARE(rig.lists.List1.count(), 0);
    const QStringList working = entriesOf(rig.lists.List2);
    QCOMPARE(working, (QStringList{"10.0.0.1:80", QString::fromLatin1("h\xf6st.example:80"), "10.0.0.3:3128"}));

    const QString path = rig.dir.filePath(QStringLiteral("working.pxy"));
    rig.CMD1.answers = QStringList{path, path};
    rig.actions.SavePx(rig.lists.List2);
    // The run has emptied List1, so after loading it must equal the saved list exactly, accented
    // letter included.
    rig.actions.LoadPx();
    QCOMPARE(entriesOf(rig.lists.List1), working);
    QVERIFY(rig.messages.shown.isEmpty());
}

void TestListFileActions::duringLoad_runGoesOn()
{
    Rig rig;
    FakeTcpClient client;
    FakeLagTimer timer;
    TextLog log;
    CheckEngine engine({client, timer, rig.lists.List1, rig.lists.List2, rig.lists.List3, log, rig.messages,
        [] { return QStringLiteral("http://example.com/"); }});
    rig.lists.List1.append(QStringLiteral("1.1.1.1:80"));
    engine.Start();
    const QStringList file = numbered("10.0.0.%1:80", 100);
    rig.CMD1.answers = QStringList{rig.file("list.txt", crlfLines(file))};

    QList<qsizetype> queueSeen;
    rig.queue.afterAppend[10] = [&] {
        queueSeen.append(rig.lists.List1.count());
        QVERIFY(client.deliverConnect());
        QVERIFY(client.deliverData("HTTP/1.0 200 OK\r\n"));
    };
    rig.queue.afterAppend[20] = [&] {
        queueSeen.append(rig.lists.List1.count());
        QVERIFY(client.deliverConnect());
        timer.fire(2);
        QVERIFY(client.deliverData("HTTP/1.0 502 Bad Gateway\r\n"));
    };
    rig.queue.afterAppend[30] = [&] {
        queueSeen.append(rig.lists.List1.count());
        engine.Stop();
        engine.Start();
    };
    rig.actions.LoadPx();

    // Each event was handled right after its entry, long before the end.
    QCOMPARE(queueSeen, (QList<qsizetype>{11, 20, 29}));
    QCOMPARE(entriesOf(rig.lists.List2), QStringList{"1.1.1.1:80"});
    QCOMPARE(entriesOf(rig.lists.List3), QStringList{"10.0.0.0:80"});
    QCOMPARE(entriesOf(rig.lists.List1), file.mid(1));
    QCOMPARE(client.calls.mid(client.calls.size() - 2), (QStringList{"Close", "Connect 10.0.0.1:80"}));
    QVERIFY(client.isOpen());
}

void TestListFileActions::duringLoad_timersFireBetweenEntries()
{
    // Timers, like sockets and the window system, are not posted events:
    // they come in with the full turns the loader takes between entries.
    constexpr int total = 200'000;
    Rig rig;
    rig.CMD1.answers = QStringList{rig.file("long.txt", crlfLines(numbered("10.0.%1.1:80", total)))};
    QList<qsizetype> queueAtTick;
    QTimer ticks;
    // An interval of 0 makes the timer due on each full turn of the event loop, so the number of
    // ticks reflects how often the loader takes one.
    ticks.setInterval(0);
    QObject::connect(&ticks, &QTimer::timeout, [&] { queueAtTick.append(rig.lists.List1.count()); });
    ticks.start();
    rig.actions.LoadPx();
    ticks.stop();
    QCOMPARE(rig.lists.List1.count(), total);
    // Ticks with an empty or a complete queue are left out, because only counts in between prove a
    // turn during the load. The exact number depends on speed, so only a minimum of 10 is asked
    // for.
    const auto midLoad = std::count_if(queueAtTick.cbegin(), queueAtTick.cend(),
                                       [](qsizetype count) { return count > 0 && count < total; });
    QVERIFY2(midLoad >= 10, qPrintable(QStringLiteral("only %1 ticks during the load").arg(midLoad)));
}

void TestListFileActions::duringLoad_queueCleared_restLandsBehind()
{
    Rig rig;
    rig.lists.List1.append(QStringLiteral("old:1"));
    const QStringList file = numbered("10.0.0.%1:80", 10);
    rig.CMD1.answers = QStringList{rig.file("list.txt", crlfLines(file))};
    // Clears "old:1" and file entries 0 to 3. Entries 4, 5 and 6 then land in the empty queue, the
    // next hook removes entry 4, and 7 to 9 follow, which leaves the file from index 5 on. The
    // loader must therefore append at the current end and not rely on a remembered position.
    rig.queue.afterAppend[4] = [&] { rig.lists.lblclear_Click(); };
    rig.queue.afterAppend[7] = [&] { rig.lists.List1.remove(0); };
    rig.actions.LoadPx();
    QCOMPARE(entriesOf(rig.lists.List1), file.mid(5));
}

void TestListFileActions::duringLoad_secondLoad_followsTheFirst()
{
    Rig rig;
    const QStringList first = numbered("first%1:80", 10);
    const QStringList second = numbered("second%1:80", 5);
    // Answers are used in the order the dialogs open: the outer load first, then the calls made
    // after appends 3, 5 and 6.
    rig.CMD1.answers = QStringList{rig.file("first.txt", crlfLines(first)), rig.file("second.txt", crlfLines(second)),
        rig.dir.filePath(QStringLiteral("missing.txt")), QString()};
    QList<qsizetype> queueAfterSecond;
    rig.queue.afterAppend[3] = [&] {
        rig.actions.LoadPx(); // returns at once, its file read and waiting
        // Still 3, so the nested call added nothing itself. The outer load appends the second file
        // once its own entries are done.
        queueAfterSecond.append(rig.lists.List1.count());
        QVERIFY(rig.actions.isLoading());
    };
    rig.queue.afterAppend[5] = [&] { rig.actions.LoadPx(); }; // unreadable: told, the load goes on
    rig.queue.afterAppend[6] = [&] { rig.actions.LoadPx(); }; // cancelled
    rig.actions.LoadPx();

    QCOMPARE(queueAfterSecond, QList<qsizetype>{3});
    QCOMPARE(entriesOf(rig.lists.List1), first + second);
    QCOMPARE(rig.CMD1.shown.size(), 4);
    QCOMPARE(rig.messages.shown.size(), 1);
    QVERIFY(rig.messages.shown[0].text.contains(QStringLiteral("missing.txt")));
    QVERIFY(!rig.actions.isLoading());
}

void TestListFileActions::abortLoad_returnsAtNextYield()
{
    Rig rig;
    const QStringList first = numbered("first%1:80", 1000);
    const QStringList second = numbered("second%1:80", 5);
    const QString firstPath = rig.file("first.txt", crlfLines(first));
    const QString secondPath = rig.file("second.txt", crlfLines(second));
    rig.CMD1.answers = QStringList{firstPath, secondPath};
    rig.queue.afterAppend[10] = [&] { rig.actions.LoadPx(); };
    // The abort comes from inside the load's own yield, after entry 20, so exactly 20 of the 1000
    // entries remain.
    rig.queue.afterAppend[20] = [&] { rig.actions.abortLoad(); };
    rig.actions.LoadPx();
    QVERIFY(!rig.actions.isLoading());
    QCOMPARE(entriesOf(rig.lists.List1), first.mid(0, 20)); // the waiting second file is dropped too

    // A load asked for after the abort, while the aborted one has not yet
    // returned, still runs; so does any later load.
    rig.lists.List1.clear();
    // The counter stands at 20 after the first load, so without the reset the hook for append 10
    // would not fire again.
    rig.queue.appends = 0;
    rig.CMD1.answers = QStringList{firstPath, secondPath, secondPath};
    // The abort ends the outer load at 10 entries. The load requested right after it must not be
    // caught by the same abort, so its 5 entries still follow.
    rig.queue.afterAppend[10] = [&] {
        rig.actions.abortLoad();
        rig.actions.LoadPx();
    };
    // The two loads below make 10 + 5 + 5 = 20 appends in all, so the old hook would fire on the
    // very last one.
    rig.queue.afterAppend.remove(20);
    rig.actions.LoadPx();
    QCOMPARE(entriesOf(rig.lists.List1), first.mid(0, 10) + second);
    rig.actions.LoadPx();
    QCOMPARE(entriesOf(rig.lists.List1), first.mid(0, 10) + second + second);

    // Aborted while its dialog is open: the chosen file is not loaded.
    rig.CMD1.answers = QStringList{secondPath};
    // No entry is being appended at this point, so the abort has to apply to a load that is still
    // waiting for its file name. The 20 entries from before stay as they are.
    rig.CMD1.whileOpen = [&] { rig.actions.abortLoad(); };
    rig.actions.LoadPx();
    QCOMPARE(rig.lists.List1.count(), 10 + 5 + 5);
}

void TestListFileActions::destroyed_duringLoadOrDialog_returnsSafely()
{
    Rig rig;
    const QStringList file = numbered("10.0.0.%1:80", 100);
    const QString path = rig.file("list.txt", crlfLines(file));

    // Allocated separately from rig.actions so that a hook can delete it while its own LoadPx is
    // still on the stack. After that yield the call must return without touching its members,
    // which leaves just the 5 entries already appended.
    auto *actions = new ListFileActions(rig.CMD1, rig.messages, rig.queue);
    rig.CMD1.answers = QStringList{path};
    rig.queue.afterAppend[5] = [&] { delete actions; };
    actions->LoadPx();
    QCOMPARE(entriesOf(rig.lists.List1), file.mid(0, 5));

    // Gone while its dialog is open: the chosen file is neither read nor written.
    rig.queue.afterAppend.clear();
    rig.lists.List1.clear();
    rig.lists.List2.append(QStringLiteral("a:1"));
    for (const bool loading : {true, false}) {
        actions = new ListFileActions(rig.CMD1, rig.messages, rig.queue);
        rig.CMD1.answers = QStringList{loading ? path : rig.dir.filePath(QStringLiteral("saved.txt"))};
        // The lambda captures the pointer by reference, so it deletes the object created in this
        // pass of the loop.
        rig.CMD1.whileOpen = [&] { delete actions; };
        if (loading)
            actions->LoadPx();
        else
            actions->SavePx(rig.lists.List2);
    }
    // The load would have found a readable file and the save a non-empty list, so the empty queue
    // and the absent file come from the deletion alone.
    QCOMPARE(rig.lists.List1.count(), 0);
    QVERIFY(!QFileInfo::exists(rig.dir.filePath(QStringLiteral("saved.txt"))));
    QVERIFY(rig.messages.shown.isEmpty());
}

// Creates a QCoreApplication, which needs no display. The hooks post their calls to it, and the
// timers depend on its event handling.
QTEST_GUILESS_MAIN(TestListFileActions)
#include "tst_listfileactions.moc"
