// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArrayView>
#include <QString>

// The one way every mode tells, on standard error, what stops it.
//
// The command line's words are bytes in no encoding the program can know
// (a file name need not be text at all): each is read one character a
// byte, so that what a complaint quotes of them goes back out as the very
// bytes they were.
namespace Complaint {

// An argument's bytes as text, one character a byte.
inline QString argumentText(QByteArrayView bytes)
{
    return QString::fromLatin1(bytes);
}

// Prints "gatelark: WHAT" and a line end, each character as one byte, and
// gives ExitStatus::kTrouble.
int print(const QString &what);

} // namespace Complaint
