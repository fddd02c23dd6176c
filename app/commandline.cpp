// SPDX-License-Identifier: MIT
#include "commandline.h"

#include "complaint.h"
#include "givenoptions.h"
#include "optiontable.h"
#include "product.h"

namespace {

// Turns the raw arguments into a CommandLine of one kind, with the fields that kind needs filled
// in. GivenOptions parses them against the option table; then help and version are answered, a
// mode is chosen, the given options are held against it, and only then are the mode's own settings
// built. The order decides which answer wins: a parse error comes before --help, and --help before
// an option of the wrong mode. Refusals go through fail(), so a caller looks at kind() before it
// reads any other field.
QString optionText(const OptionSpec &option)
{
    return QLatin1String("--") + QString::fromLatin1(option.name());
}

// Why an option is not taken in the mode asked for.
QString notTakenReason(const OptionSpec &option, OptionMode mode)
{
    switch (mode) {
    case OptionMode::Window:
        // Neither --check nor --judge was given here, so the message names the one that is
        // wanting: --jobs gives "--jobs goes with --check only", --verbose "--verbose goes with
        // --judge only". An option with both flags would name --check.
        return QStringLiteral("%1 goes with %2 only")
            .arg(optionText(option),
                option.modes.testFlag(OptionMode::Check) ? QStringLiteral("--check") : QStringLiteral("--judge"));
    case OptionMode::Check:
        return QStringLiteral("%1 does not go with --check").arg(optionText(option));
    case OptionMode::Judge:
        return QStringLiteral("%1 does not go with --judge").arg(optionText(option));
    }
    return {};
}

// The words Qt's application object takes the option in: the value in the
// next word, but for the QML debugger's, which Qt takes after '=' alone.
QByteArrayList qtWords(const GivenOptions::Given &given)
{
    // One dash, however the option was typed: --title Proxies becomes -title and Proxies, --sync
    // just -sync, and --qmljsdebugger port:3768 the one word -qmljsdebugger=port:3768.
    const QByteArray word = '-' + given.option->name();
    if (!given.option->takesValue())
        return {word};
    if (given.option->name() == "qmljsdebugger")
        return {word + '=' + given.value};
    return {word, given.value};
}

} // namespace

CommandLine CommandLine::read(int argc, const char *const *argv)
{
    CommandLine commandLine;
    QString error;
    const std::optional<GivenOptions> given = GivenOptions::read(argc, argv, OptionTable::options(), error);
    if (!given) {
        commandLine.fail(error);
        return commandLine;
    }

    // Asked for with anything else, they answer as alone.
    const QByteArrayView program = argc > 0 ? QByteArrayView(argv[0]) : QByteArrayView("gatelark");
    // Of several given together, --help-all wins over --help, and either over --version, which is
    // looked at later.
    if (given->isSet(OptionTable::kHelpAll) || given->isSet(OptionTable::kHelp)) {
        const bool all = given->isSet(OptionTable::kHelpAll);
        commandLine.m_kind = all ? Kind::HelpAll : Kind::Help;
        commandLine.m_answer = OptionTable::help(program, all);
        return commandLine;
    }
    if (given->isSet(OptionTable::kVersion)) {
        commandLine.m_kind = Kind::Version;
        commandLine.m_answer = (Product::kName + u' ' + Product::kVersion + u'\n').toLatin1();
        return commandLine;
    }

    // --judge serves a judge, but with --check names one to check against.
    const OptionMode mode = given->isSet(CheckOptions::kCheck) ? OptionMode::Check
        : given->isSet(OptionTable::kJudge)                    ? OptionMode::Judge
                                                               : OptionMode::Window;
    // The first option without the mode's flag ends the reading, so the settings built below come
    // only from options that go with the mode: --judge 8080 --jobs 4 stops here with "--jobs does
    // not go with --judge".
    for (const GivenOptions::Given &option : given->given()) {
        if (!option.option->modes.testFlag(mode)) {
            commandLine.fail(notTakenReason(*option.option, mode));
            return commandLine;
        }
    }

    switch (mode) {
    case OptionMode::Check:
        if (const std::optional<CheckSettings> settings = CheckOptions::checkSettings(*given, error)) {
            commandLine.m_kind = Kind::Check;
            commandLine.m_checkSettings = *settings;
        } else {
            commandLine.fail(error);
        }
        break;
    case OptionMode::Judge:
        // The loop above looks at options only, so a stray FILE beside --judge has to be refused
        // here.
        if (!given->files().isEmpty()) {
            commandLine.fail(QStringLiteral("--judge takes no other argument, not '%1'")
                                 .arg(Complaint::argumentText(given->files().constFirst())));
        } else if (given->count(OptionTable::kJudge) != 1) {
            commandLine.fail(QStringLiteral("--judge is given once"));
        } else {
            commandLine.m_kind = Kind::Judge;
            commandLine.m_judgeSettings = {given->value(OptionTable::kJudge), given->isSet(OptionTable::kVerbose)};
        }
        break;
    case OptionMode::Window:
        if (const std::optional<ReplyRule> rule = CheckOptions::windowRule(*given, error)) {
            commandLine.m_kind = Kind::Window;
            commandLine.m_replyRule = *rule;
            commandLine.m_files = given->files();
            for (const GivenOptions::Given &option : given->given()) {
                if (option.option->forQt)
                    commandLine.m_qtArguments += qtWords(option);
            }
        } else {
            commandLine.fail(error);
        }
        break;
    }
    return commandLine;
}

void CommandLine::fail(const QString &reason)
{
    // The kind starts out as Window, so a failure that set only the reason would open the window.
    m_kind = Kind::UsageError;
    m_error = reason;
}
