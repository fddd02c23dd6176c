// SPDX-License-Identifier: MIT
#include "artwork.h"
#include "checkcommand.h"
#include "checkoptions.h"
#include "commandline.h"
#include "frmproxy.h"
#include "judgecommand.h"
#include "listfileactions.h"
#include "product.h"
#include "standardstreams.h"
#include "terminationsignals.h"

#include <QApplication>

#include <csignal>
#include <cstdlib>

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

int main(int argc, char *argv[])
{
    // Before anything opens a file: none of Qt's descriptors may take the
    // number of a standard stream the program was given closed.
    StandardStreams::openClosedOnes();
    // Also the class in the window's WM_CLASS on X11, which the desktop
    // entry names as its StartupWMClass.
    QCoreApplication::setApplicationName(Product::kName);
    QCoreApplication::setApplicationVersion(Product::kVersion);
    // The judge serves its page and nothing else, without a display.
    if (JudgeCommand::requested(argc, argv))
        return JudgeCommand::run(argc, argv);
    // Decided first, before any QGuiApplication: the check mode needs no
    // display, and answers its own usage errors.
    if (CheckOptions::requested(argc, argv))
        return CheckCommand::run(argc, argv);
    if (CommandLine::answerNeedsNoDisplay(argc, argv)) {
        QCoreApplication app(argc, argv);
        return CommandLine().answer(app, argc, argv).value_or(EXIT_SUCCESS);
    }

    QApplication app(argc, argv); // takes Qt's own options out of argv
    CommandLine commandLine;
    if (const std::optional<int> status = commandLine.answer(app, argc, argv))
        return *status;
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
        status = app.exec();
    }
    if (terminations.received() != 0)
        terminations.endAsReceived();
    return status;
}
