// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>

// A server certificate as public sites have them, made with OpenSSL when a
// benchmark starts and written as PEM files into a folder: a root authority
// for the client's SSL_CERT_FILE, an issuer it signs, and the server's
// certificate the issuer signs, sent with the issuer's (so a client checks
// two signatures of the chain). Keys are P-256.
struct BenchCertificate
{
    std::string caFile;
    std::string chainFile; // the server's certificate, then the issuer's
    std::string keyFile;

    // The server certificate names hostName (a DNS name) and 127.0.0.1.
    static std::optional<BenchCertificate> make(const std::string &folder, const std::string &hostName);
};
