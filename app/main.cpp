// SPDX-License-Identifier: MIT
#include "artwork.h"
#include "checkcommand.h"
#include "commandline.h"
#include "frmproxy.h"
#include "judgecommand.h"
#include "listfileactions.h"
#include "platformstartguard.h"
#include "product.h"
#include "standardstreams.h"
#include "terminationsignals.h"
#include "usageerror.h"

#include <QApplication>

#include <csignal>
#include <cstdio>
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

int printAnswer(const QByteArray &answer)
{
    std::fwrite(answer.constData(), 1, size_t(answer.size()), stdout);
    return EXIT_SUCCESS;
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
    // Read once, before any application object: only the window needs a
    // display, and nothing else looks for one.
    const CommandLine commandLine = CommandLine::read(argc, argv);
    switch (commandLine.kind()) {
    case CommandLine::Kind::UsageError:
        return UsageError::print(commandLine.error());
    case CommandLine::Kind::Help:
    case CommandLine::Kind::HelpAll:
    case CommandLine::Kind::Version:
        return printAnswer(commandLine.answer());
    case CommandLine::Kind::Check:
        return CheckCommand::run(argc, argv, commandLine.checkSettings());
    case CommandLine::Kind::Judge:
        return JudgeCommand::run(argc, argv, commandLine.judgeSettings());
    case CommandLine::Kind::Window:
        break;
    }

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
