// SPDX-License-Identifier: MIT
#include "tlscontext.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

TlsContext::TlsContext(bool insecure)
    : m_insecure(insecure)
{
    m_context = SSL_CTX_new(TLS_client_method());
    if (m_context) {
        // The default paths read SSL_CERT_FILE now; a missing file or folder
        // only leaves the store without what it would have held.
        SSL_CTX_set_default_verify_paths(m_context);
        SSL_CTX_set_min_proto_version(m_context, TLS1_2_VERSION);
        // A check never renegotiates; refusing it keeps a write from ever
        // having to wait for a read.
        SSL_CTX_set_options(m_context, SSL_OP_NO_RENEGOTIATION);
    }
    // Nothing that failed here may be blamed on the first session.
    ERR_clear_error();
}

TlsContext::~TlsContext()
{
    SSL_CTX_free(m_context);
}
