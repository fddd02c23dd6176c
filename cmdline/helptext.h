// SPDX-License-Identifier: MIT
#pragma once

#include "optionspec.h"

#include <QByteArray>
#include <QList>
#include <QString>

// --help and --help-all, made from the table of options.
namespace HelpText {

// A word the command line takes besides its options, such as FILE.
struct Argument
{
    QString name; // FILE
    QString syntax; // [FILE...], in the usage line
    QString help;
};

// "Usage: PROGRAM [options] SYNTAX...", the description, then "Options:"
// with the table's options (Qt's too when all is set) and "Arguments:",
// each name in a column as wide as the longest and its help wrapped to 79
// columns beside it: the layout the program's help has always had. The
// program is given as it was started; each character of the text is one
// byte of what is given back.
QByteArray format(QByteArrayView program, const QString &description, const QList<OptionSpec> &table,
    const QList<Argument> &arguments, bool all);

} // namespace HelpText
