// SPDX-License-Identifier: MIT
#include "checkengine.h"
#include "enginerig.h"
#include "entries.h"
#include "fakes.h"
#include "faketcpclient.h"
#include "filefixtures.h"
#include "listfileactions.h"
#include "nothreads.h"
#include "pendingevents.h"
#include "proxylists.h"
#include "recordingmessagebox.h"
#include "scriptedfiledialog.h"
#include "textlog.h"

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
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs ListFileActions on real files in a temporary folder, with a scripted dialog that hands over
// the paths and a message box that records what it is told. A test usually fills CMD1.answers,
// calls LoadPx() or SavePx(), and waits in Rig::settle(), because loads and saves end later, while
// the event loop turns. Then it compares the lists, the bytes on disk and the recorded messages.
// Limits put on the whole process, such as file size, user or threads, last just long enough for
// the load or save they are meant for. numbered() and crlfLines() make the entries and the bytes a
// file of them should have.
QStringList numbered(const char *pattern, int count)
{
    QStringList entries;
    for (int i = 0; i < count; ++i)
        entries.append(QString::fromLatin1(pattern).arg(i));
    return entries;
}

// Each entry gets a line end, the last one too, as SavePx() is expected to write it: {"a:1",
// "b:2"} gives "a:1\r\nb:2\r\n" and an empty list gives no bytes. Latin-1 keeps one byte to a
// character.
QByteArray crlfLines(const QStringList &entries)
{
    QByteArray bytes;
    for (const QString &entry : entries)
        bytes += entry.toLatin1() + "\r\n";
    return bytes;
}

// Lowers the largest file this process may write, so a save fails part-way
// even for root, which ignores file permissions.
class FileSizeLimit
{
public:
    // The limit and the signal's handling belong to the whole process, so a thread that writes the
    // file is bound by them as well. The object has to live until the save has ended, and callers
    // check isSet() first, since without the limit the save would simply succeed.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        // Done before the limit is lowered: by default SIGXFSZ ends the process, while with the
        // signal ignored the write past the limit returns an error.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = m_old;
        // Only the soft limit goes down. The hard one stays, so an ordinary user can raise the
        // soft one again in the destructor.
        lowered.rlim_cur = bytes;
        m_set = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit()
    {
        // The reverse of the constructor's order, so that the lowered limit never meets the
        // default handling of the signal.
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    bool isSet() const { return m_set; }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
    bool m_set = false;
};

// The order of the members matters, as they are built from the top down and destroyed from the
// bottom up. lists refers into run, and actions is given CMD1, messages and List1, so actions is
// made last and goes first. dir outlives it, because destroying a ListFileActions still writes the
// saves asked for.
struct Rig
{
    Rig() { QVERIFY(dir.isValid()); }

    QString file(const char *name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(QString::fromLatin1(name));
        // QVERIFY returns without a value, which a function returning a path cannot do; a missing
        // fixture ends the program instead.
        if (!writeFileBytes(path, bytes))
            qFatal("cannot write the fixture %s", qPrintable(path));
        return path;
    }

    // Until every load and save asked for has ended.
    bool settle(ListFileActions &files)
    {
        // Gives false after 30 seconds, so callers wrap it in QVERIFY. Waiting here turns the
        // event loop, without which no entry lands in the queue. Both questions are asked because
        // a load and a save can be under way together.
        return QTest::qWaitFor([&] { return !files.isLoading() && !files.isSaving(); }, 30'000);
    }
    bool settle() { return settle(actions); }

    QTemporaryDir dir;
    // Null while the process runs as its own user. A fixture sets it, and loadPx_hostileFile()
    // resets it once the load has been started.
    std::unique_ptr<AsOrdinaryUser> ordinaryUser;
    ScriptedFileDialog CMD1;
    // The lists, and a run on them for the tests that need one.
    EngineRig<FakeTcpClient, FakeLagTimer> run;
    ProxyLists &lists = run.lists;
    RecordingMessageBox messages;
    ListFileActions actions{CMD1, messages, lists.List1};
};

// Makes the file a hostile-file row loads, or arranges for it; returns its path.
using Fixture = std::function<QString(Rig &rig)>;

} // namespace

// Lets a Fixture be a column of test data. It specializes a Qt template, so it has to stand
// outside the unnamed namespace.
Q_DECLARE_METATYPE(Fixture)

class TestListFileActions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void loadPx_appendsFileBehindQueue();
    void loadPx_cancelled_addsNothing();
    void loadPx_manySegments_completeAndInOrder();
    void loadPx_hostileFile_data();
    void loadPx_hostileFile();
    void savePx_writesExactlyTheList_data();
    void savePx_writesExactlyTheList();
    void savePx_cancelled_writesNothing();
    void savePx_failure_keepsOldFileAndTells_data();
    void savePx_failure_keepsOldFileAndTells();
    void savePx_notRegularFile_refusedAndUntouched_data();
    void savePx_notRegularFile_refusedAndUntouched();
    void savePx_inPlaceFailure_tellsWhatBecameOfFile_data();
    void savePx_inPlaceFailure_tellsWhatBecameOfFile();
    void savePx_listChangedWhileWriting_savesItAsChosen();
    void savePx_marksSavedWhatWasWritten();
    void saveThenLoad_afterRun_queueEqualsWorkingList();
    void duringLoad_queueEditsAndRunGoOn_fileLandsBehind();
    void duringLoad_eventLoopKeepsTurning();
    void duringLoad_moreLoads_followInOrder();
    void abortLoad_dropsLoadsNotYetAdded();
    void destroyed_duringLoadOrDialog_returnsSafely();
    void destroyed_writesEverySaveAskedFor();
    void load_landsInBatchesFromEventLoop_clearTakesOnlyWhatLanded();
    void failures_toldOneBoxAtATimeInOrder();
    void noThread_toldAsThatLoadsOrSavesFailure();
    void loadNativeFile_nameNotUtf8_loads();
};

void TestListFileActions::loadPx_appendsFileBehindQueue()
{
    Rig rig;
    rig.lists.List1.append(QStringLiteral("old:1"));
    // A comma parts entries as a line end does, and the spaces around and inside an entry are
    // dropped: " b : 2 ,c:3" gives "b:2" and "c:3".
    const QString path = rig.file("list.pxy", "a:1\r\n b : 2 ,c:3\r\n");
    // Each dialog takes one answer, in order, so two loads need the path twice.
    rig.CMD1.answers = QStringList{path, path};

    rig.actions.LoadPx();
    QVERIFY(rig.settle());
    QCOMPARE(entriesOf(rig.lists.List1), (QStringList{"old:1", "a:1", "b:2", "c:3"}));
    rig.actions.LoadPx(); // loading twice doubles the file's entries
    QVERIFY(rig.settle());
    QCOMPARE(entriesOf(rig.lists.List1), (QStringList{"old:1", "a:1", "b:2", "c:3", "a:1", "b:2", "c:3"}));

    QCOMPARE(rig.CMD1.shown.size(), 2);
    QCOMPARE(rig.CMD1.shown[0].kind, QStringLiteral("Open"));
    QCOMPARE(rig.CMD1.shown[0].title, QStringLiteral("Open Proxy List File"));
    QCOMPARE(rig.CMD1.shown[0].filter, QStringLiteral("All Supported Types|*.pxy;*.txt|"));
    QVERIFY(rig.messages.shown.isEmpty());
}

void TestListFileActions::loadPx_cancelled_addsNothing()
{
    Rig rig;
    rig.lists.List1.append(QStringLiteral("old:1"));
    // An empty path is the dialog's answer for Cancel.
    rig.CMD1.answers = QStringList{QString()};
    rig.actions.LoadPx();
    // Asked at once, with no settle(): a cancelled dialog must not start a load at all.
    QVERIFY(!rig.actions.isLoading());
    QCOMPARE(entriesOf(rig.lists.List1), QStringList{"old:1"});
    QCOMPARE(rig.CMD1.shown.size(), 1);
    QVERIFY(rig.messages.shown.isEmpty());
}

void TestListFileActions::loadPx_manySegments_completeAndInOrder()
{
    // Enough entries for several of the list's segments.
    constexpr int total = 3 * int(EntryStore::kSegmentEntries) + 17;
    const QStringList file = numbered("10.0.%1.1:8080", total);
    Rig rig;
    rig.lists.List1.append(QStringLiteral("old:1"));
    rig.CMD1.answers = QStringList{rig.file("many.txt", crlfLines(file))};
    rig.actions.LoadPx();
    QVERIFY(rig.settle());
    // "old:1" sits ahead of the file's entries, and the 17 left over from three full segments end
    // in the middle of one, so the order is also checked across segment boundaries.
    QCOMPARE(entriesOf(rig.lists.List1), QStringList{"old:1"} + file);
}

// A fixture is a function and not a path because it must run on the Rig of its own test, whose
// folder does not exist yet here. A count of 0 marks a row whose load fails and has to be told;
// firstEntries then goes unused. Otherwise it holds just the first few entries, and the count
// covers the rest.
void TestListFileActions::loadPx_hostileFile_data()
{
    QTest::addColumn<Fixture>("fixture");
    QTest::addColumn<qsizetype>("count"); // entries added; 0 with a reason told
    QTest::addColumn<QStringList>("firstEntries");

    // Longer than a segment of the list holds, and than a list box paints.
    constexpr qsizetype longLine = 1024 * 1024;
    QTest::newRow("a megabyte with no line end")
        << Fixture([](Rig &rig) { return rig.file("list.txt", QByteArray(longLine, 'A')); }) << qsizetype(1)
        << QStringList{QString(longLine, u'A')};
    // The length of 14 is given because the literal would otherwise end at its first NUL: 5 + 2
    // bytes, 2 + 2 bytes, then 3. The line of two NULs is an entry of two characters, not an empty
    // one.
    QTest::newRow("NUL bytes") << Fixture([](Rig &rig) {
        return rig.file("list.txt", QByteArray("a\0b:1\r\n\0\0\r\nc:2", 14));
    }) << qsizetype(3) << QStringList{QString::fromLatin1("a\0b:1", 5), QString(2, QChar(0)), "c:2"};
    // The open quote keeps the comma inside its entry but ends with the line, so it cannot swallow
    // what follows: "a, b:80 after a quote gives a,b:80, and c:1 is read on its own.
    QTest::newRow("unterminated quote") << Fixture([](Rig &rig) {
        return rig.file("list.txt", "\"a, b:80\r\nc:1\r\n\"d");
    }) << qsizetype(3) << QStringList{"a,b:80", "c:1", "d"};
    // Commas part fields, so 100,000 of them make 100,001 empty entries. The line end closes the
    // last and adds none.
    QTest::newRow("line of 100,000 commas")
        << Fixture([](Rig &rig) { return rig.file("list.txt", QByteArray(100'000, ',') + "\r\n"); })
        << qsizetype(100'001) << QStringList{"", ""};
    QTest::newRow("missing file") << Fixture([](Rig &rig) { return rig.dir.filePath(QStringLiteral("missing.txt")); })
                                  << qsizetype(0) << QStringList{};
    QTest::newRow("a folder") << Fixture([](Rig &rig) {
        if (!QDir(rig.dir.path()).mkdir(QStringLiteral("list.txt")))
            qFatal("cannot make the folder fixture");
        return rig.dir.filePath(QStringLiteral("list.txt"));
    }) << qsizetype(0) << QStringList{};
    // The file is there when it is chosen and gone when it is read. whileOpen removes it during
    // the dialog, so a check made before the dialog would not help.
    QTest::newRow("removed between the dialog and the read") << Fixture([](Rig &rig) {
        const QString path = rig.file("list.txt", "a:1\r\n");
        rig.CMD1.whileOpen = [path] { QFile::remove(path); };
        return path;
    }) << qsizetype(0) << QStringList{};
    QTest::newRow("no read permission") << Fixture([](Rig &rig) {
        const QString path = rig.file("list.txt", "a:1\r\n");
        // The owner may write but not read. In the folder's 0x7711 Qt's digits stand for owner,
        // current user, group and others, so the last two may enter the folder without listing it,
        // and the failure comes from the file and not from its path.
        QFile::setPermissions(path, QFileDevice::WriteOwner);
        // Root reads every file: the load then runs as nobody, who may
        // still enter the folder.
        QFile::setPermissions(rig.dir.path(), QFileDevice::Permissions(0x7711));
        if (geteuid() == 0)
            rig.ordinaryUser = std::make_unique<AsOrdinaryUser>();
        return path;
    }) << qsizetype(0) << QStringList{};
    // A plain open for reading waits until a writer turns up. The load has to fail with a message
    // and not hang, or settle() runs out of time.
    QTest::newRow("named pipe with no writer") << Fixture([](Rig &rig) {
        const QString path = rig.dir.filePath(QStringLiteral("list.txt"));
        if (::mkfifo(QFile::encodeName(path).constData(), 0600) != 0)
            qFatal("cannot make the named pipe fixture");
        return path;
    }) << qsizetype(0) << QStringList{};
}

void TestListFileActions::loadPx_hostileFile()
{
    QFETCH(Fixture, fixture);
    QFETCH(qsizetype, count);
    QFETCH(QStringList, firstEntries);

    Rig rig;
    rig.lists.List1.append(QStringLiteral("old:1"));
    // Comes before the answers are set, and may do more than make a file: a row can also set
    // whileOpen or switch the user.
    const QString path = fixture(rig);
    rig.CMD1.answers = QStringList{path};
    rig.actions.LoadPx(); // the thread that reads the file takes this one's user
    // Given up straight after LoadPx(), so that the checks and the removal of the folder run as
    // the process's own user again.
    rig.ordinaryUser.reset();
    QVERIFY(rig.settle());

    const QStringList entries = entriesOf(rig.lists.List1);
    // The old entry is always counted, so a failed load leaves exactly one.
    QCOMPARE(entries.size(), 1 + count);
    QCOMPARE(entries.first(), QStringLiteral("old:1"));
    if (count == 0) {
        QCOMPARE(rig.messages.shown.size(), 1);
        const RecordingMessageBox::Shown &message = rig.messages.shown[0];
        const QString lead = QStringLiteral("Could not load the proxy list file \"%1\": ").arg(path);
        const QString tail = QStringLiteral(". Nothing was added to the queue.");
        QVERIFY2(message.text.startsWith(lead) && message.text.endsWith(tail), qPrintable(message.text));
        // The tail is 33 characters long, so more than 40 beyond the lead leaves at least 8 for
        // the reason itself.
        QVERIFY2(message.text.size() > lead.size() + 40, "the reason is missing");
        QCOMPARE(message.caption, QStringLiteral("Gatelark"));
        QCOMPARE(message.icon, MessageBox::Icon::Warning);
        return;
    }
    QVERIFY(rig.messages.shown.isEmpty());
    // Skips "old:1" and compares only as many entries as the row names, such as the first 2 of
    // 100,001.
    QCOMPARE(entries.mid(1, firstEntries.size()), firstEntries);
}

void TestListFileActions::savePx_writesExactlyTheList_data()
{
    QTest::addColumn<QStringList>("entries");
    // Null and empty differ here: a null array means that no file is made beforehand, an empty one
    // would mean a file of no bytes.
    QTest::addColumn<QByteArray>("oldFile"); // null: no file there yet
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("new file") << QStringList{"a:1", "b:2"} << QByteArray() << QByteArray("a:1\r\nb:2\r\n");
    QTest::newRow("empty list makes an empty file") << QStringList{} << QByteArray() << QByteArray("");
    // The new content is 9 bytes against the old 15, so anything left of the longer file would
    // show at the end. The \xf6 must also come out as one byte.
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
        QVERIFY(writeFileBytes(path, oldFile));
    for (const QString &entry : entries)
        rig.lists.List2.append(entry);
    rig.CMD1.answers = QStringList{path};

    rig.actions.SavePx(rig.lists.List2);
    QVERIFY(rig.settle());
    // Checked apart from the bytes: for an empty list, having no bytes to read would not prove
    // that a file was made.
    QVERIFY(QFileInfo::exists(path));
    QCOMPARE(fileBytes(path), bytes);
    QCOMPARE(rig.CMD1.shown.size(), 1);
    QCOMPARE(rig.CMD1.shown[0].kind, QStringLiteral("Save"));
    QCOMPARE(rig.CMD1.shown[0].title, QStringLiteral("Save Proxy List File"));
    QCOMPARE(rig.CMD1.shown[0].filter, QStringLiteral("All Supported Types|*.pxy;*.txt|"));
    QVERIFY(rig.messages.shown.isEmpty());
    QCOMPARE(QDir(rig.dir.path()).entryList(QDir::Files), QStringList{"working.txt"}); // nothing left behind
}

void TestListFileActions::savePx_cancelled_writesNothing()
{
    Rig rig;
    rig.lists.List3.append(QStringLiteral("a:1"));
    rig.CMD1.answers = QStringList{QString()};
    const QString before = QDir::currentPath();
    rig.actions.SavePx(rig.lists.List3);
    QVERIFY(!rig.actions.isSaving());
    QCOMPARE(rig.CMD1.shown.size(), 1);
    QVERIFY(rig.messages.shown.isEmpty());
    QVERIFY(QDir(rig.dir.path()).isEmpty());
    // Nor may the entry's own text turn up as a file name in the working folder.
    QVERIFY(!QFileInfo::exists(QDir(before).filePath(QStringLiteral("a:1"))));
    // A cancelled save must not mark the list as saved.
    QVERIFY(rig.lists.List3.hasUnsavedEntries());
}

void TestListFileActions::savePx_failure_keepsOldFileAndTells_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("oldFile"); // null: no file there
    QTest::addColumn<int>("sizeLimit"); // 0: none

    QTest::newRow("missing folder") << QStringLiteral("missing/list.txt") << QByteArray() << 0;
    QTest::newRow("path is a folder") << QStringLiteral("folder") << QByteArray() << 0;
    // The list comes to 1,238,890 bytes and the limit is 65,536, so the disk takes the first part
    // and refuses the rest.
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
        QVERIFY(writeFileBytes(path, oldFile));
    // Taken before the save, so that a half-written temporary file left in the folder would show
    // as an extra name afterwards.
    const QStringList before = QDir(rig.dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    for (const QString &entry : numbered("proxy%1.example:8080", 50'000)) // about 1 MB
        rig.lists.List2.append(entry);
    rig.CMD1.answers = QStringList{path};

    {
        // Optional, as only one row sets a limit. settle() stands inside the block because the
        // limit has to hold until the writing is over; it is lifted before the files are checked.
        std::optional<FileSizeLimit> limit;
        if (sizeLimit > 0) {
            limit.emplace(rlim_t(sizeLimit));
            QVERIFY(limit->isSet());
        }
        rig.actions.SavePx(rig.lists.List2);
        QVERIFY(rig.settle());
    }

    if (!oldFile.isNull())
        QCOMPARE(fileBytes(path), oldFile);
    QCOMPARE(QDir(rig.dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    QVERIFY(QFileInfo(rig.dir.filePath(QStringLiteral("folder"))).isDir());
    QCOMPARE(rig.messages.shown.size(), 1);
    const RecordingMessageBox::Shown &message = rig.messages.shown[0];
    const QString lead = QStringLiteral("Could not save the proxy list to \"%1\": ").arg(path);
    const QString tail = QStringLiteral(". Any file already there is unchanged.");
    QVERIFY2(message.text.startsWith(lead) && message.text.endsWith(tail), qPrintable(message.text));
    const QString reason = message.text.mid(lead.size(), message.text.size() - lead.size() - tail.size());
    // A QFile that has met no error still has an error text. A message carrying that text would
    // have lost the real reason.
    QVERIFY2(!reason.isEmpty() && reason != QFile().errorString(), qPrintable(message.text));
    QCOMPARE(message.caption, QStringLiteral("Gatelark"));
    QCOMPARE(message.icon, MessageBox::Icon::Warning);
    // The list still counts as unsaved after a failed save, so its entries are not taken to be on
    // disk.
    QVERIFY(rig.lists.List2.hasUnsavedEntries());
}

void TestListFileActions::savePx_listChangedWhileWriting_savesItAsChosen()
{
    // The list changes every way it can before the writer is done: the file
    // holds the list as it stood when its name was chosen.
    Rig rig;
    const QStringList chosen = numbered("10.0.%1.2:80", 3 * int(EntryStore::kSegmentEntries));
    for (const QString &entry : chosen)
        rig.lists.List2.append(entry);
    const QString path = rig.dir.filePath(QStringLiteral("working.txt"));
    rig.CMD1.answers = QStringList{path, path};
    // The edits follow without a turn of the event loop. Whatever the writer has done by then,
    // SavePx() must have fixed the content before it returned.
    rig.actions.SavePx(rig.lists.List2);
    rig.lists.List2.append(QStringLiteral("later:1"));
    rig.lists.List2.remove(5000);
    rig.lists.List2.remove(0);
    // One entry added and two removed.
    QCOMPARE(rig.lists.List2.count(), chosen.size() - 1);
    rig.actions.SavePx(rig.lists.List2); // waits for the first
    // The second save is still waiting, and it too must keep the list it was given: clearing the
    // list now must not empty the file.
    rig.lists.List2.clear();
    QVERIFY(rig.settle());
    QVERIFY(rig.messages.shown.isEmpty());

    // Saved one after the other, each as chosen: the second save is last.
    QStringList second = chosen;
    second.append(QStringLiteral("later:1"));
    // The same edits in the same order as on the list. With entry 0 removed first, index 5000
    // would mean chosen[5001] instead of chosen[5000].
    second.removeAt(5000);
    second.removeAt(0);
    // Both saves go to one path, so the file shows the later one; run the other way round, they
    // would leave the first list here.
    QCOMPARE(fileBytes(path), crlfLines(second));
}

void TestListFileActions::savePx_marksSavedWhatWasWritten()
{
    Rig rig;
    QVERIFY(!rig.lists.List2.hasUnsavedEntries());
    rig.lists.List2.append(QStringLiteral("a:1"));
    QVERIFY(rig.lists.List2.hasUnsavedEntries());
    rig.CMD1.answers
        = QStringList{rig.dir.filePath(QStringLiteral("w.txt")), rig.dir.filePath(QStringLiteral("x.txt"))};
    rig.actions.SavePx(rig.lists.List2);
    rig.lists.List2.append(QStringLiteral("b:2")); // after the name was chosen: not in the file
    QVERIFY(rig.settle());
    // The save that has just ended marks only the entries it wrote. b:2 came after them and still
    // counts as unsaved.
    QVERIFY(rig.lists.List2.hasUnsavedEntries());
    rig.actions.SavePx(rig.lists.List2);
    QVERIFY(rig.settle());
    QVERIFY(!rig.lists.List2.hasUnsavedEntries());
    rig.lists.List2.append(QStringLiteral("c:3"));
    // c:3 was in no file, but once the list is cleared it has no entries left that could be
    // unsaved.
    rig.lists.List2.clear();
    QVERIFY(!rig.lists.List2.hasUnsavedEntries());
}

void TestListFileActions::savePx_notRegularFile_refusedAndUntouched_data()
{
    QTest::addColumn<int>("kind"); // a SpecialFile
    QTest::addColumn<bool>("viaLink");
    QTest::newRow("named pipe") << int(SpecialFile::NamedPipe) << false;
    QTest::newRow("symlink to a named pipe") << int(SpecialFile::NamedPipe) << true;
    QTest::newRow("unix socket") << int(SpecialFile::Socket) << false;
    QTest::newRow("device") << int(SpecialFile::Device) << false;
}

// Saving to a named pipe, a socket or a device would replace it with a file
// or, as root, write into a device: it is refused, as loading is.
void TestListFileActions::savePx_notRegularFile_refusedAndUntouched()
{
    QFETCH(int, kind);
    QFETCH(bool, viaLink);
    Rig rig;
    const QString path = rig.dir.filePath(QStringLiteral("list.txt"));
    // With a link, the special file gets a name of its own and the chosen path is a symlink to it;
    // otherwise the chosen path is the special file itself.
    const QString special = viaLink ? rig.dir.filePath(QStringLiteral("special")) : path;
    // Not every system or user may make each kind; a device node, for one, takes special rights.
    // Such a row is skipped with the system's reason.
    if (!makeSpecialFile(SpecialFile(kind), special))
        QSKIP(qPrintable(QStringLiteral("cannot make it here: %1").arg(qt_error_string(errno))));
    if (viaLink)
        QVERIFY(QFile::link(special, path));
    const QFileInfo before(special);
    rig.lists.List2.append(QStringLiteral("a:1"));
    rig.CMD1.answers = QStringList{path};

    rig.actions.SavePx(rig.lists.List2);
    QVERIFY(rig.settle());

    QCOMPARE(rig.messages.shown.size(), 1);
    QCOMPARE(rig.messages.shown[0].text,
        QStringLiteral("Could not save the proxy list to \"%1\": Not a regular file. Any file already there is "
                       "unchanged.")
            .arg(path));
    QCOMPARE(rig.messages.shown[0].icon, MessageBox::Icon::Warning);
    const QFileInfo after(special);
    // QFileInfo follows links, so this looks at the special file in both cases: still there, and
    // not turned into a regular file.
    QVERIFY(!after.isFile() && after.exists());
    QCOMPARE(after.fileTime(QFileDevice::FileMetadataChangeTime), before.fileTime(QFileDevice::FileMetadataChangeTime));
    // A save that put a new file at the chosen path would have replaced the link itself.
    QCOMPARE(QFileInfo(path).isSymLink(), viaLink);
}

void TestListFileActions::savePx_inPlaceFailure_tellsWhatBecameOfFile_data()
{
    QTest::addColumn<qsizetype>("oldSize");
    QTest::addColumn<bool>("fileChanged");
    // The file-size limit is below the list's size: known before a byte is
    // overwritten, whether the old file is shorter than the list or longer.
    QTest::newRow("old file shorter") << qsizetype(1024) << false;
    // The list is 1,238,890 bytes, so 1024 lies below both the list and the 65,536 limit, and
    // 4,194,304 above both. In the second row the file need not grow at all, and the save must
    // still be refused.
    QTest::newRow("old file longer") << qsizetype(4 * 1024 * 1024) << false;
}

// A file with a second name is written in place, where a failure cannot
// always leave the old list: the message says which it did.
void TestListFileActions::savePx_inPlaceFailure_tellsWhatBecameOfFile()
{
    QFETCH(qsizetype, oldSize);
    QFETCH(bool, fileChanged);
    Rig rig;
    const QByteArray old(oldSize, 'o');
    const QString path = rig.file("list.txt", old);
    const QString second = rig.dir.filePath(QStringLiteral("second name.txt"));
    // A hard link: both names lead to the same file. Putting a new file under one name would part
    // them and leave the old list under the other.
    QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(second).constData()), 0);
    for (const QString &entry : numbered("proxy%1.example:8080", 50'000)) // about 1 MB
        rig.lists.List2.append(entry);
    rig.CMD1.answers = QStringList{path};

    {
        // Made after the fixture, whose 4 MB could not be written under it, and held until the
        // save has ended.
        FileSizeLimit limit(64 * 1024);
        QVERIFY(limit.isSet());
        rig.actions.SavePx(rig.lists.List2);
        QVERIFY(rig.settle());
    }

    QCOMPARE(rig.messages.shown.size(), 1);
    const QString text = rig.messages.shown[0].text;
    const QString lead = QStringLiteral("Could not save the proxy list to \"%1\": ").arg(path);
    const QString tail = fileChanged ? QStringLiteral(". The file may now hold only part of the list.")
                                     : QStringLiteral(". Any file already there is unchanged.");
    QVERIFY2(text.startsWith(lead) && text.endsWith(tail) && text.size() > lead.size() + tail.size(), qPrintable(text));
    QCOMPARE(fileBytes(path) == old, !fileChanged);
    // The two names still show the same content, whatever became of the save.
    QCOMPARE(fileBytes(second), fileBytes(path));
    QCOMPARE(QDir(rig.dir.path()).entryList(QDir::Files), (QStringList{"list.txt", "second name.txt"}));
}

void TestListFileActions::saveThenLoad_afterRun_queueEqualsWorkingList()
{
    Rig rig;
    FakeTcpClient &client = rig.run.client;
    CheckEngine &engine = rig.run.engine;
    const QByteArray replies[]
        = {"HTTP/1.0 200 OK\r\n", "HTTP/1.1 403 Forbidden\r\n", "HTTP/1.1 200 OK\r\n", "HTTP/1.0 200 OK\r\n"};
    for (const char *entry : {"10.0.0.1:80", "10.0.0.2:80", "h\xf6st.example:0080", "10.0.0.3:3128"})
        rig.lists.List1.append(QString::fromLatin1(entry));
    engine.Start();
    // Each turn answers one whole check, after which the engine goes on to the next entry by
    // itself, ready for the next deliverConnect().
    for (const QByteArray &reply : replies) {
        QVERIFY(client.deliverConnect());
        QVERIFY(client.deliverData(reply));
    }
    // The run has used up the queue, so after the load it holds the file's entries and nothing
    // else.
    QCOMPARE(rig.lists.List1.count(), 0);
    const QStringList working = entriesOf(rig.lists.List2);
    // The port 0080 comes back from the check as 80. The round trip is therefore compared with the
    // working list and not with the entries first put in.
    QCOMPARE(working, (QStringList{"10.0.0.1:80", QString::fromLatin1("h\xf6st.example:80"), "10.0.0.3:3128"}));

    const QString path = rig.dir.filePath(QStringLiteral("working.pxy"));
    rig.CMD1.answers = QStringList{path, path};
    rig.actions.SavePx(rig.lists.List2);
    QVERIFY(rig.settle());
    rig.actions.LoadPx();
    QVERIFY(rig.settle());
    QCOMPARE(entriesOf(rig.lists.List1), working);
    QVERIFY(rig.messages.shown.isEmpty());
}

void TestListFileActions::duringLoad_queueEditsAndRunGoOn_fileLandsBehind()
{
    Rig rig;
    FakeTcpClient &client = rig.run.client;
    CheckEngine &engine = rig.run.engine;
    for (const char *entry : {"1.1.1.1:80", "2.2.2.2:80", "3.3.3.3:80", "4.4.4.4:80"})
        rig.lists.List1.append(QString::fromLatin1(entry));
    engine.Start();
    const QStringList file = numbered("10.0.0.%1:80", 100);
    rig.CMD1.answers = QStringList{rig.file("list.txt", crlfLines(file))};

    // Until the file is read nothing of it is in the queue; the run, Stop,
    // Start and the queue's own edits go on meanwhile.
    rig.actions.LoadPx();
    QVERIFY(rig.actions.isLoading());
    QVERIFY(client.deliverConnect());
    QVERIFY(client.deliverData("HTTP/1.0 200 OK\r\n"));
    engine.Stop();
    engine.Start();
    rig.lists.List1.remove(2);
    QCOMPARE(entriesOf(rig.lists.List1), (QStringList{"2.2.2.2:80", "3.3.3.3:80"}));
    QVERIFY(rig.settle());

    QCOMPARE(entriesOf(rig.lists.List1), (QStringList{"2.2.2.2:80", "3.3.3.3:80"} + file));
    QCOMPARE(entriesOf(rig.lists.List2), QStringList{"1.1.1.1:80"});
    // The last calls are Stop's Close and the new Start's Connect to the top entry. The file
    // landing behind it has not disturbed the check under way.
    QCOMPARE(client.calls.mid(client.calls.size() - 2), (QStringList{"Close", "Connect 2.2.2.2:80"}));

    // Cleared before the file lands: the file's entries are all there is.
    rig.CMD1.answers = QStringList{rig.file("list.txt", crlfLines(file))};
    // Clear empties the queue but does not call off the load.
    rig.actions.LoadPx();
    rig.lists.List1.clear();
    QVERIFY(rig.settle());
    QCOMPARE(entriesOf(rig.lists.List1), file);
}

void TestListFileActions::duringLoad_eventLoopKeepsTurning()
{
    // Timers, sockets and the window system come in while the file is read.
    constexpr int total = 100'000;
    Rig rig;
    // The numbers run far past 255, so many entries are no real addresses. A load takes them as
    // text and does not mind.
    rig.CMD1.answers = QStringList{rig.file("long.txt", crlfLines(numbered("10.0.%1.1:80", total)))};
    int ticksWhileLoading = 0;
    QTimer ticks;
    // An interval of 0 fires each time the event loop comes round, so a load that held the loop
    // until it was done would leave the count at 0.
    ticks.setInterval(0);
    QObject::connect(&ticks, &QTimer::timeout, [&] { ticksWhileLoading += rig.actions.isLoading() ? 1 : 0; });
    ticks.start();
    rig.actions.LoadPx();
    QVERIFY(rig.settle());
    ticks.stop();
    QCOMPARE(rig.lists.List1.count(), total);
    QVERIFY2(ticksWhileLoading >= 1, "the event loop did not turn during the load");
}

void TestListFileActions::duringLoad_moreLoads_followInOrder()
{
    Rig rig;
    const QStringList first = numbered("first%1:80", 10);
    const QStringList second = numbered("second%1:80", 5);
    // One answer for each of the four calls: two good files, one that does not exist, and a
    // cancelled dialog.
    rig.CMD1.answers = QStringList{rig.file("first.txt", crlfLines(first)), rig.file("second.txt", crlfLines(second)),
        rig.dir.filePath(QStringLiteral("missing.txt")), QString()};
    rig.actions.LoadPx();
    rig.actions.LoadPx();
    rig.actions.LoadPx(); // unreadable: told, the loads go on
    rig.actions.LoadPx(); // cancelled
    QVERIFY(rig.settle());

    QCOMPARE(entriesOf(rig.lists.List1), first + second);
    QCOMPARE(rig.CMD1.shown.size(), 4);
    // The missing file is told and the cancelled dialog is not.
    QCOMPARE(rig.messages.shown.size(), 1);
    QVERIFY(rig.messages.shown[0].text.contains(QStringLiteral("missing.txt")));
}

void TestListFileActions::abortLoad_dropsLoadsNotYetAdded()
{
    Rig rig;
    const QStringList first = numbered("first%1:80", 1000);
    const QStringList second = numbered("second%1:80", 5);
    const QString firstPath = rig.file("first.txt", crlfLines(first));
    const QString secondPath = rig.file("second.txt", crlfLines(second));
    rig.CMD1.answers = QStringList{firstPath, secondPath};
    rig.actions.LoadPx();
    rig.actions.LoadPx();
    rig.actions.abortLoad();
    // True at once, before the event loop turns, though two loads had been asked for.
    QVERIFY(!rig.actions.isLoading());
    deliverPendingEvents(); // anything of the dropped loads on its way would land now
    QCOMPARE(rig.lists.List1.count(), 0);

    // A load asked for after the abort runs.
    rig.CMD1.answers = QStringList{secondPath};
    rig.actions.LoadPx();
    QVERIFY(rig.settle());
    QCOMPARE(entriesOf(rig.lists.List1), second);

    // Aborted while its dialog is open: the chosen file is not loaded.
    rig.CMD1.answers = QStringList{secondPath};
    // Runs inside LoadPx(), before the dialog has handed back its path, so the abort comes when
    // there is no load yet to drop.
    rig.CMD1.whileOpen = [&] { rig.actions.abortLoad(); };
    rig.actions.LoadPx();
    QVERIFY(!rig.actions.isLoading());
    // Still the five entries of the load before.
    QCOMPARE(rig.lists.List1.count(), second.size());
}

void TestListFileActions::destroyed_duringLoadOrDialog_returnsSafely()
{
    Rig rig;
    const QStringList file = numbered("10.0.0.%1:80", 100);
    const QString path = rig.file("list.txt", crlfLines(file));

    // Gone while its file is read: nothing lands later.
    auto *actions = new ListFileActions(rig.CMD1, rig.messages, rig.lists.List1);
    rig.CMD1.answers = QStringList{path};
    actions->LoadPx();
    // The file may still be being read at this point. The turn of the event loop that follows
    // would bring in its entries if any were still on their way.
    delete actions;
    deliverPendingEvents();
    QCOMPARE(rig.lists.List1.count(), 0);

    // Gone while its dialog is open: the chosen file is neither read nor written.
    rig.lists.List2.append(QStringLiteral("a:1"));
    for (const bool loading : {true, false}) {
        actions = new ListFileActions(rig.CMD1, rig.messages, rig.lists.List1);
        rig.CMD1.answers = QStringList{loading ? path : rig.dir.filePath(QStringLiteral("saved.txt"))};
        // Deletes the object from inside its own LoadPx() or SavePx(). When the dialog returns,
        // that method is running on an object that is gone and must leave without touching a
        // member. The pointer is captured by reference, so each turn deletes the object it made.
        rig.CMD1.whileOpen = [&] { delete actions; };
        if (loading)
            actions->LoadPx();
        else
            actions->SavePx(rig.lists.List2);
    }
    deliverPendingEvents();
    QCOMPARE(rig.lists.List1.count(), 0);
    QVERIFY(!QFileInfo::exists(rig.dir.filePath(QStringLiteral("saved.txt"))));
    QVERIFY(rig.messages.shown.isEmpty());
}

void TestListFileActions::destroyed_writesEverySaveAskedFor()
{
    // Three saves asked for and the object gone before any has been told:
    // each file holds its list, as the list stood when its file was chosen.
    Rig rig;
    auto *actions = new ListFileActions(rig.CMD1, rig.messages, rig.lists.List1);
    QStringList paths;
    QList<QByteArray> expected;
    for (int save = 0; save < 3; ++save) {
        // The list grows by one entry before each save, so the three files must hold one, two and
        // three entries. Sharing the list as it stands at the end would show up as three equal
        // files.
        rig.lists.List2.append(QStringLiteral("10.0.0.%1:80").arg(save));
        paths.append(rig.dir.filePath(QStringLiteral("saved%1.txt").arg(save)));
        expected.append(crlfLines(entriesOf(rig.lists.List2)));
        rig.CMD1.answers = QStringList{paths.last()};
        actions->SavePx(rig.lists.List2);
    }
    QVERIFY(actions->isSaving());
    // The files are read straight after this with no turn of the event loop, so the destructor may
    // not return before all three are written.
    delete actions;
    for (int save = 0; save < 3; ++save)
        QCOMPARE(fileBytes(paths[save]), expected[save]);
    deliverPendingEvents();
    QVERIFY(rig.messages.shown.isEmpty());
}

void TestListFileActions::load_landsInBatchesFromEventLoop_clearTakesOnlyWhatLanded()
{
    // Three full batches and part of a fourth. Clear after the first batch
    // has landed takes that batch; the rest goes on landing, in file order.
    const qsizetype batch = ListFileActions::kBatchEntries;
    const QStringList file = numbered("10.%1.0.1:80", int(3 * batch + 5));
    Rig rig;
    rig.CMD1.answers = QStringList{rig.file("long.txt", crlfLines(file))};
    QList<qsizetype> countsSeen;
    connect(&rig.actions, &ListFileActions::entriesLanded, this, [&] {
        countsSeen.append(rig.lists.List1.count());
        // Cleared from within the signal, while the load is still going on.
        if (countsSeen.size() == 1)
            rig.lists.List1.clear();
    });
    rig.actions.LoadPx();
    QCOMPARE(rig.lists.List1.count(), 0); // nothing lands outside the event loop
    QVERIFY(rig.settle());
    // The first count is taken before the clear. The queue then starts again from nothing and
    // grows by a batch, by another, and by the last 5.
    QCOMPARE(countsSeen, (QList<qsizetype>{batch, batch, 2 * batch, 2 * batch + 5}));
    // Only the first batch is missing; the rest is complete and in order.
    QCOMPARE(entriesOf(rig.lists.List1), file.mid(batch));
}

void TestListFileActions::failures_toldOneBoxAtATimeInOrder()
{
    // Thirty files that cannot be read, as a shell glob hands them over:
    // every one is told, in order, in as few boxes as came; those that fail
    // while a box is up wait for the next; no box opens on top of another.
    Rig rig;
    constexpr int kFiles = 30;
    for (int file = 0; file < kFiles; ++file)
        rig.actions.LoadFile(rig.dir.filePath(QStringLiteral("missing%1.txt").arg(file)));
    // Turns the event loop while a box is up, so that more failures arrive at just that time. If
    // each opened its own box, mostOpenAtOnce would go above 1.
    rig.messages.whileShown = [&] { QTest::qWait(1); };
    QVERIFY(rig.settle());
    // The loads can be over before their failures are told, so settle() alone does not mean that a
    // box has been shown.
    QTRY_VERIFY(!rig.messages.shown.isEmpty());
    deliverPendingEvents();

    QCOMPARE(rig.messages.mostOpenAtOnce, 1);
    const auto told = [&](int file) {
        return QStringLiteral("Could not load the proxy list file \"%1\": No such file or directory. Nothing was "
                              "added to the queue.")
            .arg(rig.dir.filePath(QStringLiteral("missing%1.txt").arg(file)));
    };
    // The number of the first file not yet told; each box has to go on from there.
    int next = 0;
    for (const RecordingMessageBox::Shown &box : std::as_const(rig.messages.shown)) {
        QStringList lines = box.text.split(u'\n');
        // A box for a single failure is that failure's message alone, with no header.
        if (lines.size() == 1) {
            QCOMPARE(lines[0], told(next++));
            continue;
        }
        // The header starts with how many failures the box covers, as in "2 proxy list files could
        // not be loaded or saved:".
        const int count = lines.takeFirst().section(u' ', 0, 0).toInt();
        QCOMPARE(lines.takeFirst(), told(next)); // the header counts, then names in order
        // At most ten are named. A box for all thirty would have the header, ten messages and "and
        // 20 more."
        for (int i = 1; i < qMin(count, 10); ++i)
            QCOMPARE(lines.takeFirst(), told(next + i));
        if (count > 10)
            QCOMPARE(lines.takeFirst(), QStringLiteral("and %1 more.").arg(count - 10));
        QVERIFY(lines.isEmpty());
        // Moves past those the box only counted as well, so the next box must start behind them.
        next += count;
    }
    // No file was left out and none was told twice.
    QCOMPARE(next, kFiles);
}

void TestListFileActions::noThread_toldAsThatLoadsOrSavesFailure()
{
    Rig rig;
    const QString list = rig.file("list.txt", "a:1\r\n");
    const QString saved = rig.dir.filePath(QStringLiteral("saved.txt"));
    rig.lists.List2.append(QStringLiteral("b:2"));
    {
        // Has to last until both have failed, so settle() is inside the block. It ends before the
        // second try below.
        NoThreads noThreads;
        QVERIFY(noThreads.isSet());
        rig.CMD1.answers = QStringList{list, saved};
        rig.actions.LoadPx();
        rig.actions.SavePx(rig.lists.List2);
        QVERIFY(rig.settle());
    }
    QCOMPARE(rig.lists.List1.count(), 0);
    QVERIFY(!QFileInfo::exists(saved));
    // b:2 is in no file, so the list must still count as unsaved.
    QVERIFY(rig.lists.List2.hasUnsavedEntries());
    // Both failed before a box could show: one box tells both.
    QCOMPARE(rig.messages.shown.size(), 1);
    QCOMPARE(rig.messages.shown[0].text,
        QStringLiteral("2 proxy list files could not be loaded or saved:\n"
                       "Could not load the proxy list file \"%1\": Not enough memory to start reading or writing "
                       "it. Nothing was added to the queue.\n"
                       "Could not save the proxy list to \"%2\": Not enough memory to start reading or writing it. "
                       "Any file already there is unchanged.")
            .arg(list, saved));

    // With threads to be had again, both work.
    rig.CMD1.answers = QStringList{list, saved};
    // The same object is used again: a thread that could not start must not leave it believing
    // that a load or save is under way.
    rig.actions.LoadPx();
    rig.actions.SavePx(rig.lists.List2);
    QVERIFY(rig.settle());
    QCOMPARE(entriesOf(rig.lists.List1), QStringList{"a:1"});
    QCOMPARE(fileBytes(saved), QByteArray("b:2\r\n"));
}

void TestListFileActions::loadNativeFile_nameNotUtf8_loads()
{
    // A name the system holds as bytes that are no text in UTF-8.
    Rig rig;
    // Put together as bytes, because 0xff occurs nowhere in UTF-8 and the name would not survive
    // being turned into a QString and back.
    const QByteArray name = QFile::encodeName(rig.dir.path()) + "/list\xe9\xff.txt";
    QVERIFY(writeFileBytes(rig.dir.filePath(QStringLiteral("plain.txt")), "a:1\r\n"));
    // The file is written under a plain name first and renamed by the system call, which takes the
    // bytes as they are.
    QCOMPARE(
        ::rename(QFile::encodeName(rig.dir.filePath(QStringLiteral("plain.txt"))).constData(), name.constData()), 0);
    rig.actions.LoadNativeFile(name);
    QVERIFY(rig.settle());
    QVERIFY(rig.messages.shown.isEmpty());
    QCOMPARE(entriesOf(rig.lists.List1), QStringList{"a:1"});
    ::unlink(name.constData()); // which QTemporaryDir cannot name
}

// Makes no GUI application, so these tests need no display: the dialog and the message box are
// scripted and draw nothing.
QTEST_GUILESS_MAIN(TestListFileActions)
#include "tst_listfileactions.moc"
