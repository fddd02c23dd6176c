// SPDX-License-Identifier: MIT
#include "realservers.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>

#include <arpa/inet.h>
#include <dirent.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Squid takes about a second to start; a sanitizer build under load, more.
constexpr int kStartMs = 20000;
// Counts attempts in which the server ended early; one that runs but never accepts is not tried
// again.
constexpr int kTries = 3;

// Runs the server in place of the shell, beside a watcher that ends the
// whole process group once the test's end of standard input closes, as it
// does when the test process dies without its destructors.
const char kSupervisor[] = "exec 3<&0\n"
                           "(cat <&3 >/dev/null; kill -KILL 0) &\n"
                           "exec 3<&- </dev/null\n"
                           "exec \"$@\"\n";

// Free when asked: whatever takes it before the server does makes the
// server end, and start() tries another.
quint16 freeLoopbackPort()
{
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return 0;
    // The port stays 0, which makes bind() pick a free one; getsockname() then tells which.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    quint16 port = 0;
    if (::bind(probe, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && ::getsockname(probe, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(probe);
    // The probe is closed by now, so that the server can bind the port itself.
    return port;
}

// Tries one connection and drops it at once. The server sees it as a client that connects and
// sends nothing.
bool acceptsConnections(quint16 port)
{
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (client < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool accepted = ::connect(client, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    // A non-blocking connect may still be under way. The socket turns writable when it ends, well
    // or badly, so SO_ERROR has to tell which; after 500 ms without an end it counts as refused.
    if (!accepted && errno == EINPROGRESS) {
        pollfd writable{client, POLLOUT, 0};
        int error = 0;
        socklen_t length = sizeof error;
        accepted = ::poll(&writable, 1, 500) == 1 && ::getsockopt(client, SOL_SOCKET, SO_ERROR, &error, &length) == 0
            && error == 0;
    }
    ::close(client);
    return accepted;
}

// Whether the socket listening on 127.0.0.1:port is the process's own,
// rather than another's that took the port first. True when the process's
// descriptors cannot be read.
bool listensItself(qint64 pid, quint16 port)
{
    // Works in two steps: the kernel's table gives the inode of the socket listening on the port,
    // then the process's descriptors are searched for that inode.
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return true;
    // The kernel prints the address as the number its bytes make here.
    const QByteArray local = QByteArray::number(quint32(htonl(INADDR_LOOPBACK)), 16).rightJustified(8, '0').toUpper()
        + ':' + QByteArray::number(port, 16).rightJustified(4, '0').toUpper();
    QByteArray socket;
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // Field 1 is the local address, 3 the state, where 0A means listening, and 9 the inode. On
        // a little-endian machine port 8080 is looked up as 0100007F:1F90.
        if (fields.size() > 9 && fields[1] == local && fields[3] == "0A")
            socket = "socket:[" + fields[9] + ']';
    }
    // Nobody listens there any more, so whoever accepted the connection has gone.
    if (socket.isEmpty())
        return false;
    const QByteArray folder = "/proc/" + QByteArray::number(pid) + "/fd";
    DIR *descriptors = ::opendir(folder.constData());
    if (!descriptors)
        return true;
    bool found = false;
    while (const dirent *entry = ::readdir(descriptors)) {
        char target[64] = {};
        const QByteArray link = folder + '/' + entry->d_name;
        // readlink() does not end the text with a zero, so the comparison below goes by the length
        // it returns. A socket's link reads like socket:[12345].
        const ssize_t length = ::readlink(link.constData(), target, sizeof target - 1);
        if (length > 0 && socket == QByteArray(target, length)) {
            found = true;
            break;
        }
    }
    ::closedir(descriptors);
    return found;
}

// An unreadable or absent file gives an empty string, so log() can name a file the server never
// got to write.
QString fileText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLocal8Bit(file.readAll());
}

// Null when the system has no such account. The result lies in storage the C library reuses, so
// callers read it at once and do not keep it.
const passwd *unprivilegedAccount()
{
    return ::getpwnam("nobody");
}

} // namespace

RealServer::RealServer(QString name)
    : m_name(std::move(name))
{
    m_process.setWorkingDirectory(m_dir.path());
    // Standard error joins standard output in output.log, which log() puts last.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setStandardOutputFile(pathOf(QStringLiteral("output.log")));
    // A group of its own, which the destructor and the watcher end whole.
    m_process.setChildProcessModifier([] { ::setpgid(0, 0); });
    // A server started by root may switch to the unprivileged account, which must then be able to
    // create its logs and pid file in this folder.
    if (runByRoot()) {
        if (const passwd *account = unprivilegedAccount())
            (void)!::chown(QFile::encodeName(m_dir.path()).constData(), account->pw_uid, account->pw_gid);
    }
}

RealServer::~RealServer()
{
    stop();
}

bool RealServer::mustRun()
{
    // Only the exact text "true" counts; "1" or "TRUE" does not.
    return qEnvironmentVariable("CI") == QLatin1String("true");
}

// Each attempt takes a new port, writes the configuration for it, launches the server and polls
// until it accepts. Returns true with the server running; otherwise why holds the reason, with the
// log when the server ran but did not come up.
bool RealServer::start(QString &why)
{
    if (!m_dir.isValid()) {
        why = m_name + QStringLiteral(": no temporary folder: ") + m_dir.errorString();
        return false;
    }
    for (int attempt = 1;; ++attempt) {
        // Clears away what the attempt before left, such as its watcher, and a server still
        // running from an earlier start().
        stop();
        m_port = freeLoopbackPort();
        if (m_port == 0) {
            why = m_name + QStringLiteral(": no free port on 127.0.0.1");
            return false;
        }
        // The port has to be chosen before this, as prepare() and arguments() read it through
        // port(). A failure here is final, since another port would not cure it.
        if (!prepare(why) || !launch(why))
            return false;
        const QDeadlineTimer deadline(kStartMs);
        while (m_process.state() == QProcess::Running && !deadline.hasExpired()) {
            // A connection alone proves little, as another process may have taken the port between
            // the probe and the launch; the second check tells the two apart.
            if (acceptsConnections(m_port) && listensItself(m_group, m_port))
                return true;
            // More than a pause of up to 25 ms: with no event loop running, this is what lets
            // QProcess notice that the server ended, and so lets the loop stop before the
            // deadline.
            m_process.waitForFinished(25);
        }
        // Still running at the deadline means slow or stuck rather than a lost port, so it is
        // reported at once.
        if (m_process.state() == QProcess::Running) {
            why = m_name
                + QStringLiteral(" did not accept connections on 127.0.0.1:%1 within %2 s; its log:\n")
                      .arg(m_port)
                      .arg(kStartMs / 1000)
                + log();
            stop();
            return false;
        }
        // Ending early is what a server does when its port was taken, so the first two times the
        // loop goes round with another port; the third is reported with the exit code.
        if (attempt == kTries) {
            why = m_name
                + QStringLiteral(" ended (exit code %1) before it accepted connections on 127.0.0.1:%2; its log:\n")
                      .arg(m_process.exitCode())
                      .arg(m_port)
                + log();
            stop();
            return false;
        }
    }
}

bool RealServer::launch(QString &why)
{
    // The log of a failure is the last attempt's alone (the output is
    // truncated at each start).
    const QStringList logs = logFiles();
    for (const QString &log : logs)
        QFile::remove(log);
    // After the script, "sh" becomes $0 and the program $1, so "$@" in the script expands to the
    // program and its arguments, each passed whole without any quoting.
    QStringList arguments{QStringLiteral("-c"), QString::fromLatin1(kSupervisor), QStringLiteral("sh"), program()};
    arguments += this->arguments();
    m_process.start(QStringLiteral("/bin/sh"), arguments);
    if (!m_process.waitForStarted()) {
        why = m_name + QStringLiteral(": could not start /bin/sh: ") + m_process.errorString();
        return false;
    }
    // One number in three roles: the shell made itself a group leader, so its process id is the
    // group's id, and exec then put the server in the shell's place under the same id. start()
    // uses it as the server's process, stop() as the group.
    m_group = m_process.processId();
    return true;
}

// Can be called at any time, also twice or before any launch. The group must be above 0 for the
// kill, since a target of 0 would mean the test's own process group.
void RealServer::stop()
{
    // The group outlives the server while the watcher or a child of the
    // server is left.
    if (m_group > 0)
        ::kill(-pid_t(m_group), SIGKILL);
    // Forgotten at once, so that a later call cannot signal a group that has since been given the
    // same number.
    m_group = 0;
    // Reaps the killed process, so that QProcess is back in its not running state before the next
    // start.
    if (m_process.state() != QProcess::NotRunning)
        m_process.waitForFinished(5000);
}

QString RealServer::log() const
{
    QString text;
    QStringList files = logFiles();
    files.append(pathOf(QStringLiteral("output.log")));
    for (const QString &file : std::as_const(files))
        text += QStringLiteral("--- %1\n").arg(QFileInfo(file).fileName()) + fileText(file);
    return text;
}

// For servers set up by their command line alone, as MicroSocks and the OpenSSL origin are; the
// others write their configuration here.
bool RealServer::prepare(QString &)
{
    return true;
}

QString RealServer::pathOf(const QString &name) const
{
    return m_dir.filePath(name);
}

bool RealServer::writeFile(const QString &name, const QByteArray &bytes, QString &why) const
{
    QFile file(pathOf(name));
    // Others may read the file because a server started by root may read it after switching
    // accounts. A short write counts as a failure too.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()
        || !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther)) {
        why = m_name + QStringLiteral(": cannot write ") + file.fileName() + QStringLiteral(": ") + file.errorString();
        return false;
    }
    return true;
}

// Stops at the first path that is not an executable file and names it in why, which is left alone
// on success.
bool RealServer::filesPresent(const QString &server, const QStringList &paths, QString &why)
{
    for (const QString &path : paths) {
        if (!QFileInfo(path).isExecutable()) {
            why = server + QStringLiteral(" is not installed (no ") + path
                + QStringLiteral("): scripts/setup.sh test installs it");
            return false;
        }
    }
    return true;
}

bool RealServer::runByRoot()
{
    return ::geteuid() == 0;
}

QString RealServer::unprivilegedUser()
{
    const passwd *account = unprivilegedAccount();
    return account ? QString::fromLocal8Bit(account->pw_name) : QString();
}

// Gives the name of the account's primary group, which need not match the user's name. Empty when
// the account or its group is not found.
QString RealServer::unprivilegedGroup()
{
    const passwd *account = unprivilegedAccount();
    const group *primary = account ? ::getgrgid(account->pw_gid) : nullptr;
    return primary ? QString::fromLocal8Bit(primary->gr_name) : QString();
}

// Squid

namespace {

const QString kSquid = QStringLiteral("/usr/sbin/squid");
const QString kBasicNcsaAuth = QStringLiteral("/usr/lib/squid/basic_ncsa_auth");
const QString kOpenssl = QStringLiteral("/usr/bin/openssl");

// An htpasswd line, with the password in Apache's MD5 form.
bool passwordLine(const QString &user, const QString &password, QByteArray &line, QString &why)
{
    QProcess openssl;
    openssl.start(kOpenssl, {QStringLiteral("passwd"), QStringLiteral("-apr1"), QStringLiteral("-stdin")});
    // The password travels by standard input, which keeps it out of the process list; the newline
    // ends it.
    openssl.write(password.toUtf8() + '\n');
    // Without the end of input openssl would wait for another password and never finish.
    openssl.closeWriteChannel();
    if (!openssl.waitForFinished() || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
        why = QStringLiteral("openssl passwd failed: ") + QString::fromLocal8Bit(openssl.readAllStandardError());
        return false;
    }
    // Trimming drops openssl's own newline, so the line ends in just one: user:$apr1$salt$hash.
    line = user.toUtf8() + ':' + openssl.readAllStandardOutput().trimmed() + '\n';
    return true;
}

} // namespace

RealSquid::RealSquid()
    : RealServer(QStringLiteral("squid"))
{
}

bool RealSquid::available(QString &why)
{
    // The openssl program is asked for even when no login is set, since passwordLine() needs it
    // once one is.
    return filesPresent(QStringLiteral("squid"), {kSquid, kBasicNcsaAuth, kOpenssl}, why);
}

// Only stored here: prepare() turns it into configuration, so it takes effect at the next start().
// An empty user name means no login.
void RealSquid::requireLogin(const QString &user, const QString &password)
{
    m_user = user;
    m_password = password;
}

void RealSquid::addConfigLine(const QString &line)
{
    m_extraLines.append(line);
}

QString RealSquid::program() const
{
    return kSquid;
}

QStringList RealSquid::arguments() const
{
    // With -N Squid stays in the foreground as a single process. If it went to the background, the
    // process start() watches would end and look like a failed attempt.
    return {QStringLiteral("-N"), QStringLiteral("-f"), pathOf(QStringLiteral("squid.conf"))};
}

QStringList RealSquid::logFiles() const
{
    return {pathOf(QStringLiteral("cache.log"))};
}

bool RealSquid::prepare(QString &why)
{
    QStringList lines{
        QStringLiteral("http_port 127.0.0.1:%1").arg(port()),
        QStringLiteral("pid_filename ") + pathOf(QStringLiteral("squid.pid")),
        QStringLiteral("cache_log ") + pathOf(QStringLiteral("cache.log")),
        QStringLiteral("access_log stdio:") + pathOf(QStringLiteral("access.log")),
        QStringLiteral("cache_store_log none"),
        QStringLiteral("coredump_dir ") + pathOf(QString()),
        QStringLiteral("cache deny all"),
        QStringLiteral("cache_mem 0 MB"),
        QStringLiteral("digest_generation off"),
        QStringLiteral("pinger_enable off"),
        // Never the machine's own name servers: names other than localhost
        // come to nothing.
        QStringLiteral("dns_nameservers 127.0.0.1"),
        QStringLiteral("visible_hostname localhost"),
        QStringLiteral("shutdown_lifetime 0 seconds"),
        QStringLiteral("acl origins dst 127.0.0.0/8"),
    };
    // Run by root, Squid drops to this account; the constructor has already given it the folder
    // the logs and pid file go to.
    if (runByRoot())
        lines.append(QStringLiteral("cache_effective_user ") + unprivilegedUser());
    // The password file is written before the configuration that names it, and both anew on each
    // attempt.
    if (!m_user.isEmpty()) {
        QByteArray passwords;
        if (!passwordLine(m_user, m_password, passwords, why)
            || !writeFile(QStringLiteral("passwords"), passwords, why))
            return false;
        lines += {
            QStringLiteral("auth_param basic program ") + kBasicNcsaAuth + QLatin1Char(' ')
                + pathOf(QStringLiteral("passwords")),
            QStringLiteral("auth_param basic children 1"),
            QStringLiteral("auth_param basic realm gatelark-test"),
            QStringLiteral("acl login proxy_auth REQUIRED"),
        };
    }
    // Added lines come after the acl definitions, so they can refer to origins and login, and
    // before the http_access rules below, so that a rule of the test's own is matched first.
    lines += m_extraLines;
    if (!m_user.isEmpty())
        lines.append(QStringLiteral("http_access deny !login"));
    lines += {QStringLiteral("http_access allow origins"), QStringLiteral("http_access deny all")};
    return writeFile(QStringLiteral("squid.conf"), lines.join(QLatin1Char('\n')).toUtf8() + '\n', why);
}

// Tinyproxy

namespace {

const QString kTinyproxy = QStringLiteral("/usr/bin/tinyproxy");

// For the paths in Tinyproxy's configuration, which takes them in double quotes.
QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

RealTinyproxy::RealTinyproxy()
    : RealServer(QStringLiteral("tinyproxy"))
{
}

bool RealTinyproxy::available(QString &why)
{
    return filesPresent(QStringLiteral("tinyproxy"), {kTinyproxy}, why);
}

void RealTinyproxy::requireLogin(const QString &user, const QString &password)
{
    m_user = user;
    m_password = password;
}

void RealTinyproxy::addConfigLine(const QString &line)
{
    m_extraLines.append(line);
}

QString RealTinyproxy::program() const
{
    return kTinyproxy;
}

QStringList RealTinyproxy::arguments() const
{
    // With -d Tinyproxy stays in the foreground, so the process that start() watches remains the
    // server.
    return {QStringLiteral("-d"), QStringLiteral("-c"), pathOf(QStringLiteral("tinyproxy.conf"))};
}

QStringList RealTinyproxy::logFiles() const
{
    return {pathOf(QStringLiteral("tinyproxy.log"))};
}

bool RealTinyproxy::prepare(QString &why)
{
    QStringList lines{
        QStringLiteral("Port %1").arg(port()),
        QStringLiteral("Listen 127.0.0.1"),
        QStringLiteral("Allow 127.0.0.1"),
        QStringLiteral("Timeout 30"),
        QStringLiteral("MaxClients 20"),
        QStringLiteral("LogLevel Info"),
        QStringLiteral("LogFile ") + quoted(pathOf(QStringLiteral("tinyproxy.log"))),
        QStringLiteral("PidFile ") + quoted(pathOf(QStringLiteral("tinyproxy.pid"))),
    };
    // Only root can switch accounts, so a test run by an ordinary user leaves both lines out and
    // the server keeps that user's rights.
    if (runByRoot())
        lines += {QStringLiteral("User ") + unprivilegedUser(), QStringLiteral("Group ") + unprivilegedGroup()};
    // The two are separated by a space, so neither may contain one. Filling both places in a
    // single arg() call keeps a "%2" in the user name from being replaced by the password.
    if (!m_user.isEmpty())
        lines.append(QStringLiteral("BasicAuth %1 %2").arg(m_user, m_password));
    lines += m_extraLines;
    return writeFile(QStringLiteral("tinyproxy.conf"), lines.join(QLatin1Char('\n')).toUtf8() + '\n', why);
}

// MicroSocks

namespace {

const QString kMicrosocks = QStringLiteral("/usr/bin/microsocks");

} // namespace

RealMicrosocks::RealMicrosocks()
    : RealServer(QStringLiteral("microsocks"))
{
}

bool RealMicrosocks::available(QString &why)
{
    return filesPresent(QStringLiteral("microsocks"), {kMicrosocks}, why);
}

void RealMicrosocks::requireLogin(const QString &user, const QString &password)
{
    m_user = user;
    m_password = password;
}

void RealMicrosocks::setBindAddress(const QString &address)
{
    m_bindAddress = address;
}

QString RealMicrosocks::program() const
{
    return kMicrosocks;
}

QStringList RealMicrosocks::arguments() const
{
    // Everything MicroSocks needs is on the command line, and the list is built anew at each
    // launch, so it carries that attempt's port.
    QStringList arguments{
        QStringLiteral("-i"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(port())};
    // MicroSocks takes a user and a password only together.
    if (!m_user.isEmpty())
        arguments += {QStringLiteral("-u"), m_user, QStringLiteral("-P"), m_password};
    // The address its outgoing connections leave from, not the one it listens on, which stays
    // 127.0.0.1.
    if (!m_bindAddress.isEmpty())
        arguments += {QStringLiteral("-b"), m_bindAddress};
    return arguments;
}

// Dante

namespace {

const QString kDanted = QStringLiteral("/usr/sbin/danted");

} // namespace

RealDante::RealDante()
    : RealServer(QStringLiteral("danted"))
{
}

bool RealDante::available(QString &why)
{
    return filesPresent(QStringLiteral("danted"), {kDanted}, why);
}

// Goes into the "external:" line at the next start(): the address Dante's outgoing connections
// leave from.
void RealDante::setExternalAddress(const QString &address)
{
    m_external = address;
}

QString RealDante::program() const
{
    return kDanted;
}

QStringList RealDante::arguments() const
{
    // Without -D Dante stays in the foreground, as start() needs. The pid file is put in the
    // server's own folder.
    return {QStringLiteral("-f"), pathOf(QStringLiteral("danted.conf")), QStringLiteral("-p"),
        pathOf(QStringLiteral("danted.pid"))};
}

QStringList RealDante::logFiles() const
{
    return {pathOf(QStringLiteral("danted.log"))};
}

bool RealDante::prepare(QString &why)
{
    QStringList lines{
        QStringLiteral("logoutput: ") + pathOf(QStringLiteral("danted.log")),
        QStringLiteral("internal: 127.0.0.1 port = %1").arg(port()),
        QStringLiteral("external: ") + m_external,
        QStringLiteral("clientmethod: none"),
        QStringLiteral("socksmethod: none"),
    };
    // Dante switches between these accounts as it works, which takes root; otherwise it keeps the
    // rights of the user who runs the test.
    if (runByRoot()) {
        lines += {QStringLiteral("user.privileged: root"), QStringLiteral("user.unprivileged: ") + unprivilegedUser(),
            QStringLiteral("user.libwrap: ") + unprivilegedUser()};
    }
    lines += {
        QStringLiteral("client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }"),
        QStringLiteral("socks pass { from: 127.0.0.0/8 to: 127.0.0.0/8 command: connect }"),
        QStringLiteral("socks block { from: 0.0.0.0/0 to: 0.0.0.0/0 }"),
    };
    return writeFile(QStringLiteral("danted.conf"), lines.join(QLatin1Char('\n')).toUtf8() + '\n', why);
}

// The TLS origin

OpensslOrigin::OpensslOrigin(QString certificate, QString key)
    : RealServer(QStringLiteral("openssl s_server"))
    , m_certificate(std::move(certificate))
    , m_key(std::move(key))
{
}

bool OpensslOrigin::available(QString &why)
{
    return filesPresent(QStringLiteral("openssl"), {kOpenssl}, why);
}

QString OpensslOrigin::program() const
{
    return kOpenssl;
}

QStringList OpensslOrigin::arguments() const
{
    // The server runs in its own temporary folder, so the certificate and key paths should be
    // absolute. With -www it answers a request with a status page over HTTP instead of waiting for
    // typed input.
    return {QStringLiteral("s_server"), QStringLiteral("-accept"), QStringLiteral("127.0.0.1:%1").arg(port()),
        QStringLiteral("-cert"), m_certificate, QStringLiteral("-key"), m_key, QStringLiteral("-www")};
}
