// SPDX-License-Identifier: MIT
#pragma once

#include <QFile>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

// What one start of the program with the window inspector gave.
struct InspectedRun
{
    QProcess::ExitStatus exitStatus = QProcess::NormalExit;
    int exitCode = -1;
    QString out;
    QString err;
    QString window; // "ltr" or "rtl" when the main window showed, else empty
    QStringList messages;
    QStringList queue;
    QStringList working; // with GATELARK_INSPECTOR_START_FREE
    QStringList notWorking;
};

// Starts the real program offscreen with the window inspector preloaded
// (tests/app/windowinspector.cpp), which reports what the window showed
// into a file in runtimeDir. The test's event loop turns until the program
// ends, so servers of the test's own answer meanwhile. environment is added
// to the test's own; a value of null takes the variable away.
inline InspectedRun startInspected(const QString &program, const QString &inspector, const QString &runtimeDir,
    const QString &workingDir, const QStringList &arguments, const QMap<QString, QString> &environment = {})
{
    const QString reportPath = runtimeDir + QStringLiteral("/report");
    QFile::remove(reportPath);
    QProcessEnvironment all = QProcessEnvironment::systemEnvironment();
    all.insert(QStringLiteral("LD_PRELOAD"), inspector);
    all.insert(QStringLiteral("GATELARK_INSPECTOR_REPORT"), reportPath);
    all.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir); // Qt wants it private
    for (auto variable = environment.cbegin(); variable != environment.cend(); ++variable) {
        if (variable.value().isNull())
            all.remove(variable.key());
        else
            all.insert(variable.key(), variable.value());
    }
    // A sanitizer build wants its runtime first; the inspector comes first.
    if (all.contains(QStringLiteral("ASAN_OPTIONS"))) {
        all.insert(QStringLiteral("ASAN_OPTIONS"),
            all.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":verify_asan_link_order=0"));
    }

    QProcess process;
    process.setProcessEnvironment(all);
    process.setWorkingDirectory(workingDir);
    process.start(program, arguments);
    InspectedRun run;
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 60'000)) {
        process.kill();
        process.waitForFinished();
        run.err = QStringLiteral("<still running after 60 s> ");
    }
    run.exitStatus = process.exitStatus();
    run.exitCode = process.exitCode();
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err += QString::fromLocal8Bit(process.readAllStandardError());

    QFile report(reportPath);
    if (report.open(QIODevice::ReadOnly)) {
        const QMap<QString, QStringList *> lists
            = {{QStringLiteral("message"), &run.messages}, {QStringLiteral("entry"), &run.queue},
                {QStringLiteral("working"), &run.working}, {QStringLiteral("notworking"), &run.notWorking}};
        for (const QString &line : QString::fromUtf8(report.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
            const QString kind = line.section(u' ', 0, 0);
            const QString rest = line.section(u' ', 1);
            if (kind == QLatin1String("window"))
                run.window = rest;
            else if (QStringList *list = lists.value(kind))
                list->append(rest);
        }
    }
    return run;
}
