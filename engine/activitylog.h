// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QString>
#include <QStringBuilder>

// The activity log of the check under way, kept as a string of its own: a
// text box would hand back "\n" where the log holds "\r\n". Every line ends
// with CR LF.
class TextLog final : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Takes a QString or a string expression (a + b + ...), which is
    // written straight into the log.
    template <typename Line> void append(const Line &line)
    {
        m_text += line;
        m_text += QLatin1String("\r\n");
        Q_EMIT changed();
    }
    void clear();
    const QString &text() const { return m_text; }

Q_SIGNALS:
    void changed();

private:
    static constexpr qsizetype kSlack = 4096;
    QString m_text;
};
