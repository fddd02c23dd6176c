// SPDX-License-Identifier: MIT
#pragma once

#include "messagebox.h"
#include "product.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <utility>

// A warning told from the event loop, once however often it is asked for
// before it shows: the text is made as it shows, from the count of all the
// asks (each counting one thing, or as many as it says). Asks that come
// while its box is open are told in one more box after it. Nothing is told
// once the context object is gone.
class TellOnce
{
public:
    using Text = std::function<QString(int count)>;

    TellOnce(QObject &context, MessageBox &messages, Text text)
        : m_context(&context)
        , m_messages(messages)
        , m_text(std::move(text))
    {
    }

    void ask(int count = 1)
    {
        if (count <= 0)
            return;
        const bool waiting = m_asks > 0;
        m_asks += count;
        if (waiting || m_showing)
            return;
        QMetaObject::invokeMethod(
            m_context, [this] { show(); }, Qt::QueuedConnection);
    }

private:
    void show()
    {
        const QPointer<QObject> context(m_context);
        while (m_asks > 0) {
            const int asks = std::exchange(m_asks, 0);
            m_showing = true;
            m_messages.show(m_text(asks), Product::kName, MessageBox::Icon::Warning); // runs an event loop
            if (!context)
                return;
            m_showing = false;
        }
    }

    QObject *m_context;
    MessageBox &m_messages;
    Text m_text;
    int m_asks = 0;
    bool m_showing = false;
};
