// SPDX-License-Identifier: MIT
#pragma once

#include "checkresult.h"
#include "entrystore.h"

#include <QFile>
#include <QString>

struct CheckSettings;

// Where a check run's results go: each working entry to standard output as
// it is found, unless a working file was asked for; the result lists, kept
// until the end and then written as Save writes them; the report, one JSON
// object per entry as each check ends.
class CheckOutputs
{
public:
    explicit CheckOutputs(const CheckSettings &settings);

    // Opens the report file, if one was asked for; false and why if it
    // cannot be.
    bool open(QString &error);
    void add(const CheckResult &result);
    // Writes the result lists and ends the report; false and the first
    // failure if any of them could not be written.
    bool finish(QString &error);

    qsizetype checked() const { return m_checked; }
    qsizetype working() const { return m_working; }

    // One line of the report, without its line end; a run over TLS has a
    // "tls" field on every line.
    static QByteArray reportLine(const CheckResult &result, bool overTls);

private:
    const CheckSettings &m_settings;
    EntryStore m_workingList;
    EntryStore m_notWorkingList;
    QFile m_report;
    qsizetype m_checked = 0;
    qsizetype m_working = 0;
};
