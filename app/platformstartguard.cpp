// SPDX-License-Identifier: MIT
#include "platformstartguard.h"

#include "exitstatus.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdio>
#include <mutex>

#include <unistd.h>

namespace {

struct HeldMessage
{
    QtMsgType type;
    QByteArray file;
    int line;
    QByteArray function;
    QByteArray category;
    QString text;
};

std::mutex heldLock;
QList<HeldMessage> held;
QtMessageHandler passOn = nullptr;

// Why the platform did not start, in one line: no display at all (the
// xcb and Wayland plugins' own words for it), else what the plugin loader
// said of the platform, else the first line of Qt's fatal message.
QString whyNot(const QString &fatal)
{
    for (const HeldMessage &message : std::as_const(held)) {
        if (message.text.contains(QLatin1String("could not connect to display"), Qt::CaseInsensitive)
            || message.text.contains(QLatin1String("Failed to create wl_display")))
            return QStringLiteral("no display (set DISPLAY or WAYLAND_DISPLAY, or use --check)");
    }
    for (const HeldMessage &message : std::as_const(held)) {
        if (message.category == "qt.qpa.plugin")
            return message.text.section(u'\n', 0, 0);
    }
    return fatal.section(u'\n', 0, 0);
}

void hold(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    const std::lock_guard lock(heldLock);
    if (type == QtFatalMsg) {
        // Qt aborts once this returns: the one line, then out, as a usage
        // error ends, with nothing of what Qt said on the way.
        const QByteArray line = "gatelark: cannot open the window: " + whyNot(text).toLocal8Bit() + '\n';
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        std::fflush(stderr);
        ::_exit(ExitStatus::kTrouble);
    }
    held.append({type, context.file, context.line, context.function, context.category, text});
}

} // namespace

PlatformStartGuard::PlatformStartGuard()
{
    passOn = qInstallMessageHandler(hold);
}

PlatformStartGuard::~PlatformStartGuard()
{
    qInstallMessageHandler(passOn);
    const std::lock_guard lock(heldLock);
    for (const HeldMessage &message : std::as_const(held)) {
        const QMessageLogContext context(message.file.isNull() ? nullptr : message.file.constData(), message.line,
            message.function.isNull() ? nullptr : message.function.constData(),
            message.category.isNull() ? nullptr : message.category.constData());
        if (passOn != nullptr)
            passOn(message.type, context, message.text);
    }
    held.clear();
}
