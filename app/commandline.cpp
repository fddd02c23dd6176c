// SPDX-License-Identifier: MIT
#include "commandline.h"

#include "checkoptions.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>

namespace {

// Arguments are read one byte a character (see argumentsOf), so what came
// from them goes back out as the same bytes.
void print(const QString &text, std::FILE *stream)
{
    std::fputs(text.toLatin1().constData(), stream);
}

// Each byte one character: option names are ASCII whatever the locale, and
// a file name turns back into exactly the bytes the system gave, which need
// not be text in any encoding.
QStringList argumentsOf(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLatin1(argv[i]));
    return arguments;
}

int usageError(const QStringList &arguments, const QString &error)
{
    QString name = QFileInfo(arguments.value(0)).fileName();
    if (name.isEmpty())
        name = QStringLiteral("gatelark");
    print(QStringLiteral("%1: %2\nTry '%1 --help' for more information.\n").arg(name, error), stderr);
    return CommandLine::kUsageError;
}

// The options Qt's application objects take out of the arguments (Qt GUI,
// Qt Widgets and the xcb platform). Known here too, hidden from --help, so
// that the arguments can be read before a display is opened: an option
// that is none of these nor this program's is answered without one.
void addQtOptions(QCommandLineParser &parser)
{
    const char *const withValue[]
        = {"platform", "platformpluginpath", "platformtheme", "plugin", "qmljsdebugger", "qwindowgeometry", "geometry",
            "qwindowtitle", "title", "qwindowicon", "icon", "session", "display", "name", "style", "stylesheet"};
    const char *const flags[] = {"reverse", "testability", "sync", "nograb", "dograb", "widgetcount"};
    for (const char *name : withValue) {
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char *name : flags) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
}

} // namespace

CommandLine::CommandLine()
    : m_help(m_parser.addHelpOption())
    , m_version(m_parser.addVersionOption())
{
    m_parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    m_parser.setApplicationDescription(
        QStringLiteral("Checks HTTP proxies one at a time and sorts them into working and not working ones.\n"
                       "With --check, checks them without a window, several at once, for scripts."));
    m_parser.addPositionalArgument(QStringLiteral("FILE"),
        QStringLiteral("A proxy list file (.pxy or .txt) to load into the queue at start. Several files load in "
                       "the order given, each as Load would load it."),
        QStringLiteral("[FILE...]"));
    CheckOptions::addTo(m_parser);
    addQtOptions(m_parser);
}

bool CommandLine::answerNeedsNoDisplay(int argc, char **argv)
{
    const QStringList arguments = argumentsOf(argc, argv);
    // The parser knows Qt's options too, so an option it does not know is
    // answered here, as with a display, rather than ending the program in
    // the platform plugin. --help-all lists what Qt's application object
    // adds.
    CommandLine commandLine;
    QCommandLineParser &parser = commandLine.m_parser;
    if (!parser.parse(arguments))
        return true;
    return !parser.isSet(QStringLiteral("help-all"))
        && (parser.isSet(commandLine.m_help) || parser.isSet(commandLine.m_version));
}

std::optional<int> CommandLine::answer(const QCoreApplication &app, int argc, char **argv)
{
    const QStringList arguments = argumentsOf(argc, argv);
    if (!m_parser.parse(arguments))
        return usageError(arguments, m_parser.errorText());
    if (m_parser.isSet(QStringLiteral("help-all")))
        m_parser.process(app);
    if (m_parser.isSet(m_help)) {
        print(m_parser.helpText(), stdout);
        return EXIT_SUCCESS;
    }
    if (m_parser.isSet(m_version)) {
        print(QCoreApplication::applicationName() + u' ' + QCoreApplication::applicationVersion() + u'\n', stdout);
        return EXIT_SUCCESS;
    }
    QString error;
    const std::optional<ReplyRule> rule = CheckOptions::windowRule(m_parser, error);
    if (!rule)
        return usageError(arguments, error);
    m_replyRule = *rule;
    return std::nullopt;
}

QByteArrayList CommandLine::files() const
{
    QByteArrayList files;
    for (const QString &file : m_parser.positionalArguments())
        files.append(file.toLatin1());
    return files;
}
