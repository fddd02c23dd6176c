// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <QStringBuilder>

#include <initializer_list>
#include <variant>
#include <vector>

// The activity log of the check under way, kept as a string of its own: a
// text box would hand back "\n" where the log holds "\r\n". Every line ends
// with CR LF.
//
// A line may name a huge entry: such a part is held as the entry's own
// UTF-8 bytes, shared rather than copied, so that logging an entry of a
// gigabyte costs no more memory than the entry already takes.
class TextLog final : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // A part of a line given as UTF-8 bytes: part is a view of bytes, which
    // the log keeps a share of when the part is long.
    struct Utf8Part
    {
        const QByteArray &bytes;
        QByteArrayView part;
    };
    using Piece = std::variant<QStringView, Utf8Part>;

    // Takes a QString or a string expression (a + b + ...), which is
    // written straight into the log.
    template <typename Line> void append(const Line &line)
    {
        m_tail += line;
        m_tail += QLatin1String("\r\n");
        Q_EMIT changed();
    }
    // One line made of the pieces, in order.
    void appendLine(std::initializer_list<Piece> pieces);
    void clear();

    // The whole log; for a log holding a huge part this is as big as the
    // part, which shown() is not.
    QString text() const;
    // The log with no more than longestPart characters of each part held as
    // shared bytes: what a box that cuts long lines at that length shows.
    QString shown(qsizetype longestPart) const;

    // A part this long or longer is shared rather than copied.
    static constexpr qsizetype kSharedFrom = 4096;

Q_SIGNALS:
    void changed();

private:
    struct SharedPart
    {
        QString before; // the log's text in front of the part
        QByteArray bytes;
        QByteArrayView part;
    };

    static constexpr qsizetype kSlack = 4096;
    std::vector<SharedPart> m_shared;
    QString m_tail; // the text after the last shared part
};
