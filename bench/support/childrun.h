// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <string>
#include <vector>

// A program run to its end in a child process, as a script runs it: its
// standard output into a file, read back once it has ended; standard input
// from /dev/null; standard error the benchmark's unless dropped. Timed
// from its start to its end, with what the kernel says it used.
struct ChildRun
{
    double seconds = 0;
    double cpuSeconds = 0; // user and system time of the child
    int exitCode = -1; // -1 when a signal ended it
    double peakMiB = 0; // its maximum resident set
    QByteArray out;

    static std::optional<ChildRun> run(
        const std::vector<std::string> &arguments, const QString &outPath, bool dropErrors = false);
};

// Writes the entries one a line, each ended by CR LF.
bool writeListFile(const QString &path, const std::vector<QByteArray> &entries);
