// SPDX-License-Identifier: MIT
#include "helptext.h"

#include <QStringList>

namespace {

constexpr qsizetype kWidth = 79;
constexpr qsizetype kIndent = 2;
// A column of names no wider than this: a longer name pushes its help down.
constexpr qsizetype kWidestColumn = 50;

bool listed(const OptionSpec &option, bool all)
{
    return option.listing == OptionListing::Help || (all && option.listing == OptionListing::HelpAll);
}

// "-h, --help", "--jobs <N>": one dash for a name of one letter.
QString namesOf(const OptionSpec &option)
{
    QStringList names;
    for (const QByteArray &name : option.names)
        names.append((name.size() == 1 ? QLatin1String("-") : QLatin1String("--")) + QString::fromLatin1(name));
    QString text = names.join(QLatin1String(", "));
    if (option.takesValue())
        text += QLatin1String(" <") + QString::fromLatin1(option.valueName) + u'>';
    return text;
}

// The help's words in lines of at most `room` characters, and one more
// for each line after the first, as the help has always been laid out; a
// word longer than that is cut.
QStringList wrapped(const QString &help, qsizetype room)
{
    QStringList lines;
    QString line;
    const auto fits = [&](qsizetype size) { return size <= (lines.isEmpty() ? room : room + 1); };
    for (QString word : help.split(u' ', Qt::SkipEmptyParts)) {
        if (!line.isEmpty() && fits(line.size() + 1 + word.size())) {
            line += u' ' + word;
            continue;
        }
        if (!line.isEmpty())
            lines.append(line);
        line.clear();
        while (!fits(word.size())) {
            const qsizetype cut = lines.isEmpty() ? room : room + 1;
            lines.append(word.first(cut));
            word.remove(0, cut);
        }
        line = word;
    }
    if (!line.isEmpty() || lines.isEmpty())
        lines.append(line);
    return lines;
}

QString entry(const QString &names, const QString &help, qsizetype column)
{
    const QString indent(kIndent, u' ');
    const QStringList lines = wrapped(help, kWidth - (kIndent + column + 1));
    QString text;
    for (qsizetype i = 0; i < lines.size(); ++i)
        text += indent + (i == 0 ? names : QString()).leftJustified(column) + u' ' + lines[i] + u'\n';
    return text;
}

} // namespace

namespace HelpText {

QByteArray format(QByteArrayView program, const QString &description, const QList<OptionSpec> &table,
    const QList<Argument> &arguments, bool all)
{
    QList<std::pair<QString, QString>> options;
    qsizetype widest = 0;
    for (const OptionSpec &option : table) {
        if (!listed(option, all))
            continue;
        options.append({namesOf(option), option.help});
        widest = qMax(widest, options.constLast().first.size());
    }
    const qsizetype column = qMin(kWidestColumn, widest + 1);

    QString text = QLatin1String("Usage: ") + QString::fromLatin1(program);
    if (!options.isEmpty())
        text += QLatin1String(" [options]");
    for (const Argument &argument : arguments)
        text += u' ' + argument.syntax;
    text += u'\n';
    if (!description.isEmpty())
        text += description + u'\n';
    text += u'\n';
    if (!options.isEmpty()) {
        text += QLatin1String("Options:\n");
        for (const auto &[names, help] : std::as_const(options))
            text += entry(names, help, column);
    }
    if (!arguments.isEmpty()) {
        if (!options.isEmpty())
            text += u'\n';
        text += QLatin1String("Arguments:\n");
        for (const Argument &argument : arguments)
            text += entry(argument.name, argument.help, column);
    }
    return text.toLatin1();
}

} // namespace HelpText
