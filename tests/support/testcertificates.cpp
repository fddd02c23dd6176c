// SPDX-License-Identifier: MIT
#include "testcertificates.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <memory>

namespace {

// Makes X.509 certificates with OpenSSL and writes them as PEM files: the constructor builds a
// self-signed authority, and issue() makes leaves signed by it or by their own key. Both go
// through makeCertificate(), which fills in the fields, adds the extensions and signs last. The
// constructor hands the authority's key and certificate to the members together, and only once
// ca.pem is written, so isValid() can answer for both by testing one. Until then, and for leaves
// throughout, unique_ptrs with these deleters free the OpenSSL objects on every return.
struct KeyFree
{
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct CertificateFree
{
    void operator()(X509 *certificate) const { X509_free(certificate); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Certificate = std::unique_ptr<X509, CertificateFree>;

bool addExtension(X509 *certificate, X509V3_CTX &context, int nid, const QByteArray &value)
{
    X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.constData());
    if (!extension)
        return false;
    const bool added = X509_add_ext(certificate, extension, -1) == 1;
    // X509_add_ext() stores a copy, so the extension is freed here whether or not it was added.
    X509_EXTENSION_free(extension);
    return added;
}

struct Extension
{
    int nid;
    QByteArray value;
};

// A certificate for key, named commonName, signed by issuerKey as issuer (itself when issuer is null).
Certificate makeCertificate(EVP_PKEY *key, const QByteArray &commonName, long serial, long fromSeconds,
    long untilSeconds, X509 *issuer, EVP_PKEY *issuerKey, const QList<Extension> &extensions)
{
    Certificate certificate(X509_new());
    if (!certificate)
        return {};
    X509 *x = certificate.get();
    X509_NAME *name = X509_get_subject_name(x);
    // The chain stops at the first step that fails. The times are offsets in seconds from now, so
    // a negative one lies in the past. The common name must be added before the issuer name is
    // set, because a self-signed certificate copies its own subject there.
    const bool made = X509_set_version(x, X509_VERSION_3) == 1
        && ASN1_INTEGER_set(X509_get_serialNumber(x), serial) == 1
        && X509_gmtime_adj(X509_getm_notBefore(x), fromSeconds) && X509_gmtime_adj(X509_getm_notAfter(x), untilSeconds)
        && X509_set_pubkey(x, key) == 1
        && X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
               reinterpret_cast<const unsigned char *>(commonName.constData()), int(commonName.size()), -1, 0)
            == 1
        && X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : name) == 1;
    if (!made)
        return {};
    X509V3_CTX context;
    // The extension values are worked out from this context: "hash" digests the subject's public
    // key, and "keyid:always" copies the issuer's key identifier. The public key must therefore be
    // set already.
    X509V3_set_ctx(&context, issuer ? issuer : x, x, nullptr, nullptr, 0);
    for (const Extension &extension : extensions) {
        if (!addExtension(x, context, extension.nid, extension.value))
            return {};
    }
    // The signature covers all the fields and extensions, so nothing may change after it.
    // X509_sign() returns the signature's size, and 0 on failure.
    if (X509_sign(x, issuerKey, EVP_sha256()) <= 0)
        return {};
    return certificate;
}

bool writeCertificate(const QString &path, X509 *certificate)
{
    BIO *file = BIO_new_file(path.toLocal8Bit().constData(), "w");
    if (!file)
        return false;
    const bool written = PEM_write_bio_X509(file, certificate) == 1;
    // BIO_free() stands first so that && cannot skip it: the file is closed even when the write
    // failed.
    return BIO_free(file) == 1 && written;
}

bool writeKey(const QString &path, EVP_PKEY *key)
{
    BIO *file = BIO_new_file(path.toLocal8Bit().constData(), "w");
    if (!file)
        return false;
    const bool written = PEM_write_bio_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    return BIO_free(file) == 1 && written;
}

constexpr long kDay = 24 * 60 * 60;

} // namespace

TestCertificates::TestCertificates(const QString &folder, const QByteArray &authorityName)
    : m_folder(folder)
{
    Key key(EVP_EC_gen("P-256"));
    if (!key)
        return;
    Certificate certificate
        = makeCertificate(key.get(), authorityName, m_nextSerial++, -kDay, 30 * kDay, nullptr, key.get(),
            {{NID_basic_constraints, "critical,CA:TRUE"}, {NID_key_usage, "critical,keyCertSign,cRLSign"},
                {NID_subject_key_identifier, "hash"}});
    // Ownership passes to the members only when everything worked; otherwise both stay null and
    // the unique_ptrs clean up. The authority takes serial 1, so the first leaf gets 2.
    if (certificate && writeCertificate(caFile(), certificate.get())) {
        m_key = key.release();
        m_certificate = certificate.release();
    }
    ERR_clear_error();
}

TestCertificates::~TestCertificates()
{
    // Both calls accept null, which is what a failed constructor leaves.
    X509_free(m_certificate);
    EVP_PKEY_free(m_key);
}

TestCertificate TestCertificates::issue(const QString &stem, const TestLeaf &leaf)
{
    if (!isValid())
        return {};
    Key key(EVP_EC_gen("P-256"));
    if (!key)
        return {};
    QByteArrayList names;
    for (const QByteArray &name : leaf.dnsNames)
        names.append("DNS:" + name);
    for (const QByteArray &address : leaf.ipAddresses)
        names.append("IP:" + address);
    QList<Extension> extensions{{NID_basic_constraints, "critical,CA:FALSE"}, {NID_subject_key_identifier, "hash"},
        {NID_ext_key_usage, "serverAuth"}};
    // A self-signed leaf has no key usage, as such certificates usually
    // have none: with one that forbids signing certificates OpenSSL would
    // not take it as self-signed at all.
    if (!leaf.selfSigned) {
        extensions.append({NID_key_usage, "critical,digitalSignature"});
        extensions.append({NID_authority_key_identifier, "keyid:always"});
    }
    if (!names.isEmpty())
        extensions.append({NID_subject_alt_name, names.join(',')});
    const QByteArray commonName = leaf.dnsNames.isEmpty() ? QByteArray("Gatelark test leaf") : leaf.dnsNames.first();
    // An expired leaf ran from two days ago to one day ago; any other began yesterday and has 30
    // days left.
    const long from = leaf.expired ? -2 * kDay : -kDay;
    const long until = leaf.expired ? -kDay : 30 * kDay;
    Certificate certificate = leaf.selfSigned
        ? makeCertificate(key.get(), commonName, m_nextSerial++, from, until, nullptr, key.get(), extensions)
        : makeCertificate(key.get(), commonName, m_nextSerial++, from, until, m_certificate, m_key, extensions);
    TestCertificate written{
        m_folder + u'/' + stem + QStringLiteral(".pem"), m_folder + u'/' + stem + QStringLiteral(".key")};
    const bool ok = certificate && writeCertificate(written.certificateFile, certificate.get())
        && writeKey(written.keyFile, key.get());
    // OpenSSL's error queue belongs to the thread, so entries left here could be taken for errors
    // of a later TLS call.
    ERR_clear_error();
    return ok ? written : TestCertificate{};
}
