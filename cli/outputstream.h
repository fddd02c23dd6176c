// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

class QSocketNotifier;

// Where the check mode writes as it goes: standard output, the report, a
// named pipe, a device. It never makes the event loop wait: what is
// written in one turn of the event loop goes out in one write at its end
// (a terminal takes each line at once), and what the descriptor cannot
// take then waits in a buffer and goes when it can. A named pipe with no
// reader yet is opened once one comes.
//
// A failed write is told once, by failed(): brokenPipe() when the reader
// has gone, which ends a run quietly, like a signal; any other with its
// reason.
class OutputStream final : public QObject
{
    Q_OBJECT

public:
    ~OutputStream() override;

    // Standard output: its own open of the same pipe or terminal, so that
    // the shared one is never made non-blocking, or descriptor 1 itself for
    // a regular file, whose offset the shell shares.
    static std::unique_ptr<OutputStream> standardOutput(QString &error);
    // A file as the system spells it: a regular one made or emptied now, or
    // a named pipe, a device, a socket written as a stream. Nothing and why
    // when it cannot be opened at all.
    static std::unique_ptr<OutputStream> file(const QByteArray &path, QString &error);

    void write(QByteArrayView bytes);
    // The same, taking the bytes over rather than copying them when nothing
    // waits before them.
    void write(QByteArray &&bytes);
    // Writes what the descriptor takes now.
    void flush();
    // Everything written and taken, or failed: drained() comes once then.
    void drain();
    // Nothing owed: a named pipe that never had a reader and was given
    // nothing is drained too.
    bool isDrained() const { return m_buffer.isEmpty(); }
    // Bytes written but not yet taken by the descriptor.
    qsizetype pendingBytes() const { return m_buffer.size(); }

    bool hasFailed() const { return m_failed; }
    bool brokenPipe() const { return m_brokenPipe; }
    QString error() const { return m_error; }

Q_SIGNALS:
    void failed();
    void drained();
    // The descriptor took some of what waited.
    void took();

private:
    enum class Kind { Plain, Socket };

    OutputStream(int descriptor, Kind kind);
    // A named pipe without a reader: opened when one comes.
    explicit OutputStream(QByteArray fifoPath);

    void tryOpenFifo();
    void scheduleFlush();
    void writeBuffered();
    void fail(int error);
    void watchWritable(bool on);
    void checkDrained();

    int m_descriptor = -1;
    Kind m_kind = Kind::Plain;
    QByteArray m_fifoPath; // while its reader has not come
    QTimer m_fifoRetry;
    QByteArray m_buffer;
    std::unique_ptr<QSocketNotifier> m_writable;
    QTimer m_endOfTurn; // armed by the first write of a turn
    bool m_atOnce = false; // a terminal
    bool m_draining = false;
    bool m_failed = false;
    bool m_brokenPipe = false;
    QString m_error;
};
