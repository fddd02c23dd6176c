// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// A modal message with a single OK button. The window shows it as a real
// message box; tests record it.
class MessageBox
{
public:
    enum class Icon { None, Critical, Warning };

    virtual ~MessageBox() = default;
    virtual void show(const QString &text, const QString &caption, Icon icon) = 0;
};
