// SPDX-License-Identifier: MIT
#include "checkcommand.h"
#include "commandline.h"
#include "judgecommand.h"
#include "product.h"
#include "standardstreams.h"
#include "usageerror.h"
#include "windowmodule.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

namespace {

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
    return WindowModule::run(argc, argv, commandLine);
}
