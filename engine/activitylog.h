// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QString>

// The activity log of the check under way. Every line ends with CR LF.
class ActivityLog
{
public:
    virtual ~ActivityLog() = default;
    virtual void append(const QString &line) = 0;
    virtual void clear() = 0;
};

// The log kept as a string of its own: a text box would hand back "\n" where
// the log holds "\r\n".
class TextLog final : public QObject, public ActivityLog
{
    Q_OBJECT

public:
    using QObject::QObject;

    void append(const QString &line) override;
    void clear() override;
    const QString &text() const { return m_text; }

Q_SIGNALS:
    void changed();

private:
    QString m_text;
};
