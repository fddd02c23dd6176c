// SPDX-License-Identifier: MIT
#pragma once

#include "optionspec.h"

#include <QByteArrayList>
#include <QList>
#include <QString>

#include <optional>

// The options and FILEs of a command line, read over the bytes main() gets,
// before any application object exists, against one table of options.
//
// Options are words after one dash or two (-help is --help), their values
// in the next word or after '=' (--jobs=8). A value is always a value, even
// one that starts with a dash (--expect -check). "--" ends the options:
// every word after it is a FILE. "-" alone is a FILE.
class GivenOptions
{
public:
    // One option as it was given.
    struct Given
    {
        const OptionSpec *option = nullptr; // a row of the table
        QByteArray word; // as typed, the value after '=' left out
        QByteArray value; // empty for an option that takes none
    };

    // The options and FILEs of argv[1] to argv[argc - 1]; nothing and a
    // one-line reason for a word that names no option of the table, an
    // option whose value is missing, or one given a value it does not take.
    // The table must outlive what is read.
    static std::optional<GivenOptions> read(
        int argc, const char *const *argv, const QList<OptionSpec> &table, QString &error);

    bool isSet(QByteArrayView name) const;
    // How many times the option was given.
    qsizetype count(QByteArrayView name) const;
    // The value given last; empty when the option was not given.
    QByteArray value(QByteArrayView name) const;

    // Every option, in the order given.
    const QList<Given> &given() const { return m_given; }
    // The FILEs, in the order given, as the bytes the system gave.
    const QByteArrayList &files() const { return m_files; }

private:
    QList<Given> m_given;
    QByteArrayList m_files;
};
