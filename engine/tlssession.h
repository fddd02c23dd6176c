// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

class TlsContext;
struct ssl_st;
struct bio_st;
struct x509_store_ctx_st;

// The client side of one TLS connection, as a transform of bytes: what the
// peer sent goes in through feed(), what must go to it comes out of
// takeOutgoing(). It knows nothing of the transport, never blocks, and
// takes any bytes.
//
// The peer's certificate is always verified, chain and name; without the
// context's insecure mode one that does not verify fails the session.
class TlsSession
{
public:
    enum class State { Handshaking, Open, Closed, Failed };

    // serverName: the target host as ASCII, a name or an IP literal without
    // brackets. A name is sent as SNI and must match the certificate; an
    // address is not sent, and must match as an address.
    TlsSession(TlsContext &context, const QByteArray &serverName);
    ~TlsSession();
    TlsSession(const TlsSession &) = delete;
    TlsSession &operator=(const TlsSession &) = delete;

    // Starts the handshake: the ClientHello is then in takeOutgoing().
    State start();
    // Bytes from the peer, split anywhere: advances the handshake and
    // decrypts what it can.
    State feed(QByteArrayView ciphertext);
    // Once Open: encrypts into the outgoing bytes. False in any other state,
    // or if it failed the session.
    bool write(QByteArrayView plaintext);
    // Ciphertext to send: handshake records, encrypted data, alerts.
    QByteArray takeOutgoing();
    // What was decrypted so far and not yet taken.
    QByteArray takePlaintext();
    // The transport closed: Closed once Open (what was decrypted stays),
    // Failed during the handshake.
    State peerClosed();

    State state() const { return m_state; }
    // Why it failed, in plain words.
    QString error() const { return m_error; }
    // "TLSv1.3" or "TLSv1.2", once Open.
    QString version() const { return m_version; }
    // Chain and name verified, once Open.
    bool verified() const { return m_verified; }

private:
    static int verifyCallback(int preverifyOk, x509_store_ctx_st *store);

    bool setUp(TlsContext &context, const QByteArray &serverName);
    void handshake();
    void readPlaintext();
    void fail(const QString &error);
    void failFromOpenSsl(int code, const QString &prefix);

    ssl_st *m_ssl = nullptr;
    bio_st *m_incoming = nullptr; // owned by m_ssl
    bio_st *m_outgoing = nullptr; // owned by m_ssl
    QByteArray m_plaintext;
    QString m_error;
    QString m_version;
    State m_state = State::Handshaking;
    int m_firstVerifyError = 0; // X509_V_OK
    bool m_insecure = false;
    bool m_verified = false;
};
