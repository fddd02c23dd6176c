// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArrayList>
#include <QFlags>
#include <QString>

// The ways the program runs: each option is taken by some of them.
enum class OptionMode : unsigned {
    Window = 1,
    Check = 2,
    Judge = 4,
};
Q_DECLARE_FLAGS(OptionModes, OptionMode)
Q_DECLARE_OPERATORS_FOR_FLAGS(OptionModes)

inline constexpr OptionModes kEveryMode = OptionModes(OptionMode::Window) | OptionMode::Check | OptionMode::Judge;

// Which help lists an option.
enum class OptionListing {
    Help, // --help and --help-all
    HelpAll, // --help-all alone: Qt's own options
    Unlisted,
};

// One row of a table of options: what the reading knows of an option, and
// what the help says of it.
struct OptionSpec
{
    // Without dashes, the long one last ({"h", "help"}); each is read after
    // one dash or two.
    QByteArrayList names;
    // Empty for an option that takes no value.
    QByteArray valueName;
    QString help;
    OptionModes modes;
    OptionListing listing = OptionListing::Help;
    // Qt's own: read here, and handed to Qt's application object to take.
    bool forQt = false;

    // The name an option is known by in reasons and lookups.
    const QByteArray &name() const { return names.constLast(); }
    bool takesValue() const { return !valueName.isEmpty(); }
};
