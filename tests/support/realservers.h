// SPDX-License-Identifier: MIT
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <source_location>

// Debian's own proxy servers, and a real TLS origin, for checking the program
// against servers that read the protocols their own way. Each is started by
// the test on a free port of 127.0.0.1 with a configuration made in a
// temporary folder of its own, which also holds its logs and its pid file.
// The server and every process it starts end with the object, and with the
// test process should it die first.
class RealServer
{
public:
    virtual ~RealServer();
    RealServer(const RealServer &) = delete;
    RealServer &operator=(const RealServer &) = delete;

    // Returns once the server accepts connections on port(), or says why
    // not, with the server's own log. Started again on another port when it
    // ends before it listens (another process may have taken the port).
    bool start(QString &why);
    quint16 port() const { return m_port; }
    // What the server has written to its logs and its output so far.
    QString log() const;
    // The process group of the server and of everything it started; 0 when
    // not running.
    qint64 processGroup() const { return m_group; }

    // CI runs every real server: there a missing one fails the test.
    static bool mustRun();

protected:
    explicit RealServer(QString name);

    virtual QString program() const = 0;
    virtual QStringList arguments() const = 0;
    // Writes what the server reads, for port(); called before each start.
    virtual bool prepare(QString &why);
    // Logs the server writes beside its output, as paths.
    virtual QStringList logFiles() const { return {}; }

    QString pathOf(const QString &name) const;
    // Readable by the server's own user too.
    bool writeFile(const QString &name, const QByteArray &bytes, QString &why) const;
    // Says what is missing from the files a server needs.
    static bool filesPresent(const QString &server, const QStringList &paths, QString &why);

    // A server run by root drops to this user (and its group), which can
    // read and write the server's folder.
    static bool runByRoot();
    static QString unprivilegedUser();
    static QString unprivilegedGroup();

private:
    bool launch(QString &why);
    void stop();

    QString m_name;
    QTemporaryDir m_dir;
    QProcess m_process;
    qint64 m_group = 0;
    quint16 m_port = 0;
};

// Whether the test goes on with a server of this kind: where it is not
// installed the test is skipped, except in CI, where it fails.
template <class Server> bool realServerInstalled(std::source_location where = std::source_location::current())
{
    QString why;
    if (Server::available(why))
        return true;
    if (RealServer::mustRun())
        QTest::qFail(qPrintable(why), where.file_name(), int(where.line()));
    else
        QTest::qSkip(qPrintable(why), where.file_name(), int(where.line()));
    return false;
}

// Squid 5 (/usr/sbin/squid) with no cache, open or asking every request for
// a Basic login (basic_ncsa_auth with a password file). It forwards
// requests, and tunnels CONNECT to any port, only to 127.0.0.0/8.
class RealSquid final : public RealServer
{
public:
    RealSquid();
    static bool available(QString &why);

    // Before start(). A wrong password is answered 407.
    void requireLogin(const QString &user, const QString &password);
    // Before start(): a line of the test's own (forwarded_for, via,
    // tcp_outgoing_address...), read before the access rules.
    void addConfigLine(const QString &line);

protected:
    QString program() const override;
    QStringList arguments() const override;
    bool prepare(QString &why) override;
    QStringList logFiles() const override;

private:
    QString m_user;
    QString m_password;
    QStringList m_extraLines;
};

// Tinyproxy (/usr/bin/tinyproxy), open or with its BasicAuth, taking
// clients from 127.0.0.1 only. Without a ConnectPort line it tunnels CONNECT
// to any port.
class RealTinyproxy final : public RealServer
{
public:
    RealTinyproxy();
    static bool available(QString &why);

    // Before start(); neither may hold a space. A missing login is answered
    // 407, a wrong one 401.
    void requireLogin(const QString &user, const QString &password);
    // Before start(): a line of the test's own (Bind, ConnectPort,
    // DisableViaHeader...).
    void addConfigLine(const QString &line);

protected:
    QString program() const override;
    QStringList arguments() const override;
    bool prepare(QString &why) override;
    QStringList logFiles() const override;

private:
    QString m_user;
    QString m_password;
    QStringList m_extraLines;
};

// MicroSocks (/usr/bin/microsocks): SOCKS5 only, open or with a user name
// and password.
class RealMicrosocks final : public RealServer
{
public:
    RealMicrosocks();
    static bool available(QString &why);

    // Before start().
    void requireLogin(const QString &user, const QString &password);
    // Before start(): the address its outgoing connections come from.
    void setBindAddress(const QString &address);

protected:
    QString program() const override;
    QStringList arguments() const override;

private:
    QString m_user;
    QString m_password;
    QString m_bindAddress;
};

// Dante (/usr/sbin/danted), SOCKS4 and SOCKS5 without authentication, for
// clients on 127.0.0.0/8 connecting to 127.0.0.0/8. It does not take
// SOCKS4a's host names (the request is refused), and its username method
// checks the system's own users, which a test cannot make, so it is open
// only.
class RealDante final : public RealServer
{
public:
    RealDante();
    static bool available(QString &why);

    // Before start(): the address its outgoing connections come from
    // (127.0.0.1 unless told).
    void setExternalAddress(const QString &address);

protected:
    QString program() const override;
    QStringList arguments() const override;
    bool prepare(QString &why) override;
    QStringList logFiles() const override;

private:
    QString m_external = QStringLiteral("127.0.0.1");
};

// A TLS origin: openssl s_server answering every GET with "HTTP/1.0 200 ok"
// and a page about the session, one connection at a time.
class OpensslOrigin final : public RealServer
{
public:
    // PEM files.
    OpensslOrigin(QString certificate, QString key);
    static bool available(QString &why);

protected:
    QString program() const override;
    QStringList arguments() const override;

private:
    QString m_certificate;
    QString m_key;
};
