// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A program run to its end in a child process, as a script runs it: its
// standard output into a file, read back once it has ended (or onto a
// descriptor, such as a pipe a drain reads); standard input from /dev/null
// (or a descriptor, such as a pipe fed as it is read); standard error the
// benchmark's unless dropped. Timed from its start to its end, with what
// the kernel says it used: the program runs under peaklauncher, a small
// program that forks it and counts it alone, so that its peak memory is
// its own and not the benchmark's (see peaklauncher.cpp).
struct ChildRun
{
    struct Streams
    {
        QString outPath; // standard output into this file, when output is -1
        int input = -1; // standard input; /dev/null when -1
        int output = -1; // standard output
        bool dropErrors = false;
    };

    double seconds = 0;
    double cpuSeconds = 0; // user and system time of the child
    int exitCode = -1; // -1 when a signal ended it
    std::int64_t peakBytes = 0; // its maximum resident set
    QByteArray out; // what it wrote to the file, if it wrote to one

    static std::optional<ChildRun> run(const std::vector<std::string> &arguments, const Streams &streams);
    static std::optional<ChildRun> run(
        const std::vector<std::string> &arguments, const QString &outPath, bool dropErrors = false);
};

// Writes the entries one a line, each ended by CR LF.
bool writeListFile(const QString &path, const std::vector<QByteArray> &entries);
