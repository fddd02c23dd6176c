// SPDX-License-Identifier: MIT
#pragma once

struct ssl_ctx_st;

// What every TLS session of a run shares: one OpenSSL context, with the
// system's trust store as OpenSSL's default paths give it (so SSL_CERT_FILE
// and SSL_CERT_DIR work as in any OpenSSL program), read once when the
// context is made, and TLS 1.2 at least. Sessions keep what they need of it
// alive, so it may go before they do. One thread at a time.
class TlsContext
{
public:
    // insecure: a certificate that does not verify is accepted, and its
    // session says it is not verified.
    explicit TlsContext(bool insecure = false);
    ~TlsContext();
    TlsContext(const TlsContext &) = delete;
    TlsContext &operator=(const TlsContext &) = delete;

    bool insecure() const { return m_insecure; }
    // OpenSSL's context, for TlsSession; null if OpenSSL could not make one
    // (out of memory), which fails every session.
    ssl_ctx_st *handle() const { return m_context; }

private:
    ssl_ctx_st *m_context = nullptr;
    bool m_insecure;
};
