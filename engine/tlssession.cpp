// SPDX-License-Identifier: MIT
#include "tlssession.h"

#include "tlscontext.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <utility>

#include <arpa/inet.h>
#include <netinet/in.h>

namespace {

// Empties this thread's OpenSSL error queue on the way in, so that no one
// else's error is taken for the session's, and on the way out, so that none
// of the session's is left for anyone else.
class TlsErrorQueueScope
{
public:
    TlsErrorQueueScope() { ERR_clear_error(); }
    ~TlsErrorQueueScope() { ERR_clear_error(); }
    TlsErrorQueueScope(const TlsErrorQueueScope &) = delete;
    TlsErrorQueueScope &operator=(const TlsErrorQueueScope &) = delete;
};

// OpenSSL's reason for the earliest error on this thread's queue.
QString takeTlsErrorReason()
{
    // Takes the entry off the queue as it reads it; 0 means the queue was empty, and the caller
    // then gets an empty string, which failFromOpenSsl() replaces with words of its own.
    const unsigned long code = ERR_get_error();
    QString reason;
    if (code != 0) {
        if (const char *text = ERR_reason_error_string(code)) {
            reason = QString::fromLatin1(text);
        } else {
            // A code without a reason text still yields its numeric form; ERR_error_string_n cuts
            // it to the buffer and ends it with a NUL.
            char buffer[256];
            ERR_error_string_n(code, buffer, sizeof buffer);
            reason = QString::fromLatin1(buffer);
        }
    }
    return reason;
}

bool isTlsTargetAddress(const QByteArray &host)
{
    in6_addr address; // room for either family
    return inet_pton(AF_INET, host.constData(), &address) == 1 || inet_pton(AF_INET6, host.constData(), &address) == 1;
}

} // namespace

TlsSession::TlsSession(TlsContext &context, const QByteArray &serverName)
    : m_insecure(context.insecure())
{
    const TlsErrorQueueScope errors;
    // setUp() returns false either after its own fail(), whose message must stand, or with
    // OpenSSL's reason still queued. That reason is read here, before the scope above empties the
    // queue.
    if (!setUp(context, serverName) && m_state != State::Failed)
        fail(QStringLiteral("TLS could not be set up: ") + takeTlsErrorReason());
}

TlsSession::~TlsSession()
{
    // Frees both BIOs too, once SSL_set_bio has handed them over. A null m_ssl, left by an early
    // failure in setUp(), is accepted.
    SSL_free(m_ssl);
}

bool TlsSession::setUp(TlsContext &context, const QByteArray &serverName)
{
    // A copy, because one final dot may go: "example.test." becomes "example.test", while "."
    // becomes empty and is refused below.
    QByteArray host = serverName;
    // A fully qualified name is the same host; neither SNI nor the
    // certificate's names carry the final dot.
    if (host.endsWith('.'))
        host.chop(1);
    // OpenSSL takes names as C strings: a NUL would cut the name checked.
    if (host.isEmpty() || host.contains('\0')) {
        fail(QStringLiteral("The target's host name cannot be used for TLS"));
        return false;
    }
    if (!context.handle())
        return false;
    m_ssl = SSL_new(context.handle());
    if (!m_ssl)
        return false;
    m_incoming = BIO_new(BIO_s_mem());
    m_outgoing = BIO_new(BIO_s_mem());
    if (!m_incoming || !m_outgoing) {
        // The SSL does not own the BIOs yet, so whichever one was made is freed here. Nulling both
        // keeps takeOutgoing() off freed memory.
        BIO_free(m_incoming);
        BIO_free(m_outgoing);
        m_incoming = m_outgoing = nullptr;
        return false;
    }
    // Nothing to read means more may come: the end is told by peerClosed().
    BIO_set_mem_eof_return(m_incoming, -1);
    SSL_set_bio(m_ssl, m_incoming, m_outgoing);
    SSL_set_connect_state(m_ssl);
    // How the static verifyCallback() finds its session. OpenSSL holds the bare pointer, so the
    // session must stay at one address, as the deleted copying ensures.
    SSL_set_app_data(m_ssl, this);
    // Verification runs in insecure mode too, so verified() can tell.
    SSL_set_verify(m_ssl, SSL_VERIFY_PEER, verifyCallback);
    if (isTlsTargetAddress(host))
        return X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(m_ssl), host.constData()) == 1;
    return SSL_set_tlsext_host_name(m_ssl, host.constData()) == 1 && SSL_set1_host(m_ssl, host.constData()) == 1;
}

int TlsSession::verifyCallback(int preverifyOk, X509_STORE_CTX *store)
{
    const auto *ssl = static_cast<SSL *>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto *session = ssl ? static_cast<TlsSession *>(SSL_get_app_data(ssl)) : nullptr;
    if (!session)
        return preverifyOk;
    // In insecure mode verification goes on past an error, so this may run several times; only the
    // first error is kept. One reported without a code is stored as unspecified, so that it cannot
    // pass for X509_V_OK.
    if (!preverifyOk && session->m_firstVerifyError == X509_V_OK) {
        const int error = X509_STORE_CTX_get_error(store);
        session->m_firstVerifyError = error != X509_V_OK ? error : X509_V_ERR_UNSPECIFIED;
    }
    // Reads as (preverifyOk || insecure) ? 1 : 0. A 0 stops the handshake, and handshake() then
    // reports the stored error.
    return preverifyOk || session->m_insecure ? 1 : 0;
}

TlsSession::State TlsSession::start()
{
    const TlsErrorQueueScope errors;
    if (m_state == State::Handshaking)
        handshake();
    return m_state;
}

TlsSession::State TlsSession::feed(QByteArrayView ciphertext)
{
    // Failed and Closed are final: later bytes are dropped. This also protects a session whose
    // setup failed, where m_incoming may be null.
    if (m_state != State::Handshaking && m_state != State::Open)
        return m_state;
    const TlsErrorQueueScope errors;
    while (!ciphertext.isEmpty()) {
        size_t taken = 0;
        // Taking nothing counts as failure, or the loop would never end.
        if (BIO_write_ex(m_incoming, ciphertext.data(), size_t(ciphertext.size()), &taken) != 1 || taken == 0) {
            fail(QStringLiteral("TLS could not take the peer's bytes: ") + takeTlsErrorReason());
            return m_state;
        }
        ciphertext = ciphertext.sliced(qsizetype(taken));
    }
    if (m_state == State::Handshaking)
        handshake();
    else
        readPlaintext();
    return m_state;
}

void TlsSession::handshake()
{
    // Continues from wherever the last call stopped. The first call finds m_incoming empty, leaves
    // the ClientHello in m_outgoing and ends in SSL_ERROR_WANT_READ, which is no failure.
    const int result = SSL_do_handshake(m_ssl);
    if (result == 1) {
        m_state = State::Open;
        m_version = QString::fromLatin1(SSL_get_version(m_ssl));
        // The stored error counts because insecure mode lets the handshake succeed despite it. The
        // certificate must exist as well, since OpenSSL's verify result is also X509_V_OK when the
        // peer presented none.
        m_verified = m_firstVerifyError == X509_V_OK && SSL_get_verify_result(m_ssl) == X509_V_OK
            && SSL_get0_peer_certificate(m_ssl) != nullptr;
        // The peer's first data may have come with the end of the handshake.
        readPlaintext();
        return;
    }
    const int code = SSL_get_error(m_ssl, result);
    if (code == SSL_ERROR_WANT_READ)
        return;
    // Comes before the general case because the stored error names the cause, such as an expired
    // certificate, where the queue only says that verification failed.
    if (!m_insecure && m_firstVerifyError != X509_V_OK) {
        fail(QStringLiteral("The target's certificate did not verify: ")
            + QString::fromLatin1(X509_verify_cert_error_string(m_firstVerifyError)));
        return;
    }
    failFromOpenSsl(code, QStringLiteral("TLS handshake failed: "));
}

void TlsSession::readPlaintext()
{
    // Reads until OpenSSL has no whole record left, since one call returns data from one record at
    // most: 40000 bytes need at least three passes.
    for (;;) {
        char buffer[16384]; // one whole record
        size_t read = 0;
        // SSL_get_error reads the queue, which must hold nothing older.
        ERR_clear_error();
        if (SSL_read_ex(m_ssl, buffer, sizeof buffer, &read) == 1) {
            m_plaintext.append(buffer, qsizetype(read));
            continue;
        }
        const int code = SSL_get_error(m_ssl, 0);
        switch (code) {
        case SSL_ERROR_WANT_READ:
            return;
        case SSL_ERROR_ZERO_RETURN:
            // The peer's close_notify: ours answers it.
            m_state = State::Closed;
            // Puts the close_notify into m_outgoing, so takeOutgoing() still has bytes to send
            // after the state is Closed.
            SSL_shutdown(m_ssl);
            return;
        default:
            failFromOpenSsl(code, QStringLiteral("TLS connection failed: "));
            return;
        }
    }
}

bool TlsSession::write(QByteArrayView plaintext)
{
    if (m_state != State::Open)
        return false;
    // Succeeds without producing a record, but only once Open, as the state is checked first.
    if (plaintext.isEmpty())
        return true;
    const TlsErrorQueueScope errors;
    size_t written = 0;
    // The memory BIO grows as needed, so a write never has to wait for room; any result but the
    // whole plaintext taken fails the session.
    const int result = SSL_write_ex(m_ssl, plaintext.data(), size_t(plaintext.size()), &written);
    if (result == 1 && written == size_t(plaintext.size()))
        return true;
    failFromOpenSsl(SSL_get_error(m_ssl, result), QStringLiteral("TLS connection failed: "));
    return false;
}

QByteArray TlsSession::takeOutgoing()
{
    // Null only when setup failed before the BIOs were in place. The state is not asked, so an
    // alert written by a failing handshake can still be collected.
    if (!m_outgoing)
        return {};
    const size_t pending = BIO_ctrl_pending(m_outgoing);
    if (pending == 0)
        return {};
    const TlsErrorQueueScope errors;
    QByteArray bytes(qsizetype(pending), Qt::Uninitialized);
    size_t read = 0;
    if (BIO_read_ex(m_outgoing, bytes.data(), pending, &read) != 1)
        read = 0;
    bytes.truncate(qsizetype(read));
    return bytes;
}

QByteArray TlsSession::takePlaintext()
{
    // Leaves the buffer empty, so each byte is handed out once, in any state.
    return std::exchange(m_plaintext, QByteArray());
}

TlsSession::State TlsSession::peerClosed()
{
    // Closed and Failed stay as they are, which keeps an earlier error message.
    if (m_state == State::Open)
        m_state = State::Closed;
    else if (m_state == State::Handshaking)
        fail(QStringLiteral("The connection closed during the TLS handshake"));
    return m_state;
}

void TlsSession::fail(const QString &error)
{
    m_state = State::Failed;
    m_error = error;
}

void TlsSession::failFromOpenSsl(int code, const QString &prefix)
{
    // Needs the queue as the failed call left it, so callers run this inside their
    // TlsErrorQueueScope. The code only picks the fallback wording when the queue is empty.
    QString reason = takeTlsErrorReason();
    if (reason.isEmpty()) {
        reason = code == SSL_ERROR_ZERO_RETURN ? QStringLiteral("the target closed the connection")
                                               : QStringLiteral("OpenSSL gave no reason");
    }
    fail(prefix + reason);
}
