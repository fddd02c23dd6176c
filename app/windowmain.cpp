// SPDX-License-Identifier: MIT
// The window, in the module the program loads when it is asked for
// (windowentry.h): all that links Qt Widgets and Gui.
#include "artwork.h"
#include "commandline.h"
#include "frmproxy.h"
#include "listfileactions.h"
#include "platformstartguard.h"
#include "terminationsignals.h"
#include "windowentry.h"

#include <QApplication>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Loads the files named on the command line into the queue, each as Load
// loads the file chosen in its dialog, once the event loop runs: the window
// is up, so a warning has an owner, and closing it during a long load ends
// the program. Files after a close are left alone.
void loadAtStart(frmproxy &window, const QByteArrayList &files)
{
    if (files.isEmpty())
        return;
    QMetaObject::invokeMethod(
        &window,
        [&window, files] {
            for (const QByteArray &path : files) {
                if (!window.isVisible())
                    return;
                window.listFiles().LoadNativeFile(path);
            }
        },
        Qt::QueuedConnection);
}

} // namespace

extern "C" __attribute__((visibility("default"))) int gatelark_window_main(
    int /*argc*/, char *argv[], const CommandLine &commandLine)
{
    // Qt's own options and nothing else: a FILE is never taken for one.
    std::vector<QByteArray> qtWords{QByteArray(argv[0])};
    for (const QByteArray &word : commandLine.qtArguments())
        qtWords.push_back(word);
    std::vector<char *> qtArgv;
    for (QByteArray &word : qtWords)
        qtArgv.push_back(word.data());
    qtArgv.push_back(nullptr);
    int qtArgc = int(qtWords.size());
    std::unique_ptr<QApplication> app;
    {
        const PlatformStartGuard noDisplay;
        app = std::make_unique<QApplication>(qtArgc, qtArgv.data());
    }
    // Wayland docks and task switchers find the desktop entry, and its icon,
    // by this name.
    QApplication::setDesktopFileName(QStringLiteral(GATELARK_APP_ID));
    QApplication::setWindowIcon(Artwork::windowIcon());
    // A logout, Ctrl-C or kill ends the program as closing the window does,
    // without the question: the event loop ends, and the window, as it goes,
    // writes every save asked for.
    TerminationSignals terminations({SIGTERM, SIGINT, SIGHUP}, [](int) { QCoreApplication::exit(); });
    int status = EXIT_SUCCESS;
    {
        frmproxy window;
        window.setReplyRule(commandLine.replyRule());
        window.show();
        loadAtStart(window, commandLine.files());
        status = app->exec();
    }
    if (terminations.received() != 0)
        terminations.endAsReceived();
    return status;
}
