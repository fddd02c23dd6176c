// SPDX-License-Identifier: MIT
// A save in a process of its own, for tst_savekill to end part-way:
//
//   savechild PATH ENTRIES
//
// saves ENTRIES numbered entries to PATH as Save does, prints "saving" once
// the save has been asked for, and waits for a signal. Each write into a
// regular file is followed by a pause, so that a test on a busy machine can
// freeze the save between two of them, however fast the disk. It ends as the
// program does on SIGTERM: the event loop stops, and the save is written
// before the process ends.
#include "listfileactions.h"
#include "proxylist.h"
#include "recordingmessagebox.h"
#include "scriptedfiledialog.h"
#include "terminationsignals.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

// In the program's dynamic symbols (it links with -rdynamic): every write
// of the process comes here first, the library's own calls included.
extern "C" ssize_t write(int fd, const void *buffer, size_t size)
{
    using Write = ssize_t (*)(int, const void *, size_t);
    static const auto next = reinterpret_cast<Write>(::dlsym(RTLD_NEXT, "write"));
    const ssize_t written = next(fd, buffer, size);
    struct stat file;
    if (written > 0 && ::fstat(fd, &file) == 0 && S_ISREG(file.st_mode))
        ::usleep(20'000);
    return written;
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    ProxyList queue;
    ProxyList list;
    const int entries = QByteArray(argv[2]).toInt();
    for (int i = 0; i < entries; ++i)
        list.append(QStringLiteral("proxy%1.example:8080").arg(i));
    ScriptedFileDialog CMD1;
    CMD1.answers = QStringList{QString::fromLocal8Bit(argv[1])};
    RecordingMessageBox messages;
    TerminationSignals terminations({SIGTERM, SIGINT, SIGHUP}, [](int) { QCoreApplication::exit(); });
    {
        ListFileActions actions(CMD1, messages, queue);
        actions.SavePx(list);
        std::puts("saving");
        std::fflush(stdout);
        app.exec();
    }
    if (terminations.received() != 0)
        terminations.endAsReceived();
    return 0;
}
