// SPDX-License-Identifier: MIT
// The program's main window run as the program runs it, with a scripted file
// dialog, and driven by timers through one of the ways a user ends it:
//
//   exitprobe run PORT        close while checking 127.0.0.1:PORT
//   exitprobe load            close while a long list file loads
//   exitprobe dialog          close while the URL dialog is open
//   exitprobe save PATH COUNT save COUNT entries to PATH, saying "saving"
//                             on stdout first, then "saved"
//
// It returns what the application's event loop returns, as main() does.
#include "frmlink.h"
#include "frmproxy.h"
#include "listfileactions.h"
#include "recordingmessagebox.h"
#include "scriptedfiledialog.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

// Runs the action once the condition holds, looking every millisecond.
void when(QObject *context, std::function<bool()> condition, std::function<void()> action)
{
    auto *poll = new QTimer(context);
    QObject::connect(poll, &QTimer::timeout, context, [poll, condition, action] {
        if (!condition())
            return;
        poll->stop();
        action();
    });
    poll->start(1);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    const QString scenario = args.value(0);

    QTemporaryDir dir;
    ScriptedFileDialog dialog;
    RecordingMessageBox messages;
    frmproxy window(&dialog, &messages);
    window.show();
    window.Text2->setText(QStringLiteral("http://example.com/"));

    if (scenario == QLatin1String("run")) {
        window.lists().List1.append(QStringLiteral("127.0.0.1:") + args.value(1));
        window.lists().List1.append(QStringLiteral("127.0.0.1:") + args.value(1));
        QTimer::singleShot(0, &window, [&] { window.lblstart_Click(); });
        when(
            &window, [&] { return window.log().text().contains(QLatin1String("Connected: ")); },
            [&] { window.lblexit_Click(); });
    } else if (scenario == QLatin1String("load")) {
        QByteArray list;
        for (int i = 0; i < 100'000; ++i)
            list += "10.0." + QByteArray::number(i / 256 % 256) + '.' + QByteArray::number(i % 256) + ":8080\r\n";
        QFile file(dir.filePath(QStringLiteral("long.txt")));
        if (!file.open(QIODevice::WriteOnly) || file.write(list) != list.size())
            return 3;
        file.close();
        dialog.answers = {file.fileName()};
        // Closed in the same turn as Load, while the load is surely under
        // way: a poll could come only after a quick load had ended, and then
        // never close.
        QTimer::singleShot(0, &window, [&] {
            window.lblload_Click();
            if (!window.listFiles().isLoading())
                QCoreApplication::exit(4);
            window.lblexit_Click();
        });
    } else if (scenario == QLatin1String("dialog")) {
        QTimer::singleShot(0, &window, [&] { window.Label1_Click(); });
        when(
            &window, [&] { return window.shownLinkDialog() && window.shownLinkDialog()->isVisible(); },
            [&] { window.lblexit_Click(); });
    } else if (scenario == QLatin1String("save")) {
        const int count = args.value(2).toInt();
        for (int i = 0; i < count; ++i)
            window.lists().List2.append(QStringLiteral("proxy%1.example:8080").arg(i));
        dialog.answers = {args.value(1)};
        static bool asked = false;
        QTimer::singleShot(0, &window, [&] {
            std::fputs("saving\n", stdout);
            std::fflush(stdout);
            window.lblsavew_Click();
            asked = true;
        });
        when(
            &window, [&] { return asked && !window.listFiles().isSaving(); },
            [&] {
                std::fputs(messages.shown.isEmpty() ? "saved\n" : "failed\n", stdout);
                std::fflush(stdout);
                window.lblexit_Click();
            });
    } else {
        return 2;
    }
    return app.exec();
}
