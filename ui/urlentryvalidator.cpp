// SPDX-License-Identifier: MIT
#include "urlentryvalidator.h"

#include "controlcharacter.h"

#include <algorithm>

UrlEntryValidator::UrlEntryValidator(qsizetype maxLength, QObject *parent)
    : QValidator(parent)
    , m_maxLength(maxLength)
{
}

QValidator::State UrlEntryValidator::validate(QString &input, int &pos) const
{
    const auto isControl = [](QChar c) { return isControlCharacter(c.unicode()); };
    if (std::any_of(input.cbegin(), input.cend(), isControl)) {
        const auto before = input.cbegin() + qMin(qsizetype(pos), input.size());
        // Counted before the removal shifts the text: with the cursor at 3 in "ab\ncd", one
        // control character precedes it and it moves to 2.
        pos -= int(std::count_if(input.cbegin(), before, isControl));
        input.removeIf(isControl);
    }
    // Measured after the removal, so control characters do not count towards the limit.
    return input.size() > m_maxLength ? Invalid : Acceptable;
}
