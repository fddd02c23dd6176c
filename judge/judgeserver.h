// SPDX-License-Identifier: MIT
#pragma once

#include "epollset.h"
#include "judgeconnection.h"

#include <QByteArrayList>
#include <QObject>
#include <QString>

#include <chrono>
#include <list>
#include <vector>

struct ListenAddress;

// The judge: an echo page on its own non-blocking sockets, on the Qt event
// loop, that answers every request with what reached it (JudgeResponse)
// and closes. It is made to face anyone on the internet:
// - one request a connection; a head over 16 KiB gets 431, bytes that are
//   not HTTP get 400, and no body is read;
// - a connection whose head has not come within the time-out of its
//   accept is dropped, and so is one whose answer and drain take longer
//   again;
// - at most kMostConnections at once: while that many are open it stops
//   accepting, and the rest wait in the kernel's backlog;
// - it writes no file and runs nothing.
//
// The time-outs are kept in one list, connections in the order of their
// deadlines: each phase of every connection lasts the same time, so a
// connection starting a phase goes to the back, and the timer only ever
// looks at the front.
class JudgeServer final : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{10'000};
    static constexpr int kMostConnections = 1024;
    // Connections the kernel holds complete for the judge to accept.
    static constexpr int kBacklog = 4096;

    explicit JudgeServer(std::chrono::milliseconds timeout = kDefaultTimeout, QObject *parent = nullptr);
    ~JudgeServer() override;

    // Listens on the address (every address of both families when it is
    // empty) and port, 0 for any free one. False, and why, when it cannot
    // listen on all it was asked.
    bool listen(const ListenAddress &where, QString &error);

    quint16 port() const { return m_port; }
    // One URL for each listening socket, as http://127.0.0.1:8080/.
    QByteArrayList urls() const;

    // One line a request is handed to the function (without a line end):
    // time, peer, method, target, status. None by default.
    void setLog(std::function<void(const QByteArray &line)> log);

    int openConnections() const { return int(m_open.size()); }
    // The most connections that were open at once.
    int mostConnections() const { return m_mostConnections; }

private:
    struct Listener final : EpollSet::Watcher
    {
        JudgeServer *server = nullptr;
        int socket = -1;
        QByteArray url;
        void onEvents(std::uint32_t) override { server->acceptFrom(*this); }
    };
    struct Timer final : EpollSet::Watcher
    {
        JudgeServer *server = nullptr;
        void onEvents(std::uint32_t) override { server->onTimer(); }
    };

    // An open connection, in its place in the list of deadlines.
    struct Slot
    {
        Slot(JudgeServer &server, int socket, JudgePeer peer);
        JudgeConnection connection;
        std::list<Slot>::iterator place;
        qint64 deadline = 0; // on the monotonic clock, in nanoseconds
    };

    // 0, or the errno of the step that failed, with error set.
    int listenOn(int family, const QByteArray &address, quint16 port, QString &error);
    void acceptFrom(Listener &listener);
    void setAccepting(bool on);
    void onProgress(Slot &slot, JudgeConnection::Progress progress);
    void onTimer();
    void afterBatch();
    void armTimer();
    void closeListeners();
    void closeAll();

    const qint64 m_timeoutNs;
    EpollSet m_events;
    std::vector<std::unique_ptr<Listener>> m_listeners;
    Timer m_timer;
    int m_timerDescriptor = -1;
    qint64 m_timerArmedAt = 0; // 0: not armed
    quint16 m_port = 0;
    bool m_accepting = false;
    // Accepting stopped for want of descriptors: tried again shortly.
    bool m_outOfDescriptors = false;
    JudgeConnection::Log m_log;
    // Open connections, in the order of their deadlines.
    std::list<Slot> m_open;
    // Closed this turn of the event loop, freed at its end.
    std::list<Slot> m_closed;
    int m_mostConnections = 0;
};
