// SPDX-License-Identifier: MIT
#pragma once

#include <QValidator>

// Keeps a URL entry box to what the request line will carry.
//
// A control character typed, pasted or dropped in is removed as it arrives,
// so a URL copied with its line end shows, and is sent, without it. Text
// longer than maxLength is refused whole: the box then undoes the edit and
// emits inputRejected() rather than keeping a part of it. Give the box a
// maxLength() above this one, or it cuts a long paste before this sees it.
class UrlEntryValidator final : public QValidator
{
    Q_OBJECT

public:
    explicit UrlEntryValidator(qsizetype maxLength, QObject *parent = nullptr);

    State validate(QString &input, int &pos) const override;

private:
    qsizetype m_maxLength;
};
