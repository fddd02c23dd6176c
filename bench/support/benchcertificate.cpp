// SPDX-License-Identifier: MIT
#include "benchcertificate.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <utility>
#include <vector>

namespace {

struct Free
{
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
    void operator()(X509 *certificate) const { X509_free(certificate); }
};
using Key = std::unique_ptr<EVP_PKEY, Free>;
using Certificate = std::unique_ptr<X509, Free>;

constexpr long kDay = 24 * 60 * 60;

// A certificate for key named commonName, signed by issuerKey as issuer,
// or by key itself when issuer is null.
Certificate makeCertificate(EVP_PKEY *key, const std::string &commonName, long serial, X509 *issuer,
    EVP_PKEY *issuerKey, const std::vector<std::pair<int, std::string>> &extensions)
{
    Certificate certificate(X509_new());
    X509 *x = certificate.get();
    if (!x)
        return {};
    X509_NAME *name = X509_get_subject_name(x);
    if (X509_set_version(x, X509_VERSION_3) != 1 || ASN1_INTEGER_set(X509_get_serialNumber(x), serial) != 1
        || !X509_gmtime_adj(X509_getm_notBefore(x), -kDay) || !X509_gmtime_adj(X509_getm_notAfter(x), 30 * kDay)
        || X509_set_pubkey(x, key) != 1
        || X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
               reinterpret_cast<const unsigned char *>(commonName.c_str()), int(commonName.size()), -1, 0)
            != 1
        || X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : name) != 1)
        return {};
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer ? issuer : x, x, nullptr, nullptr, 0);
    for (const auto &[nid, value] : extensions) {
        X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
        const bool added = extension && X509_add_ext(x, extension, -1) == 1;
        X509_EXTENSION_free(extension);
        if (!added)
            return {};
    }
    if (X509_sign(x, issuerKey, EVP_sha256()) <= 0)
        return {};
    return certificate;
}

bool writePem(const std::string &path, const std::vector<X509 *> &certificates, EVP_PKEY *key = nullptr)
{
    BIO *file = BIO_new_file(path.c_str(), "w");
    if (!file)
        return false;
    bool written = true;
    for (X509 *certificate : certificates)
        written &= PEM_write_bio_X509(file, certificate) == 1;
    if (key)
        written &= PEM_write_bio_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    return BIO_free(file) == 1 && written;
}

} // namespace

std::optional<BenchCertificate> BenchCertificate::make(const std::string &folder, const std::string &hostName)
{
    const Key rootKey(EVP_EC_gen("P-256"));
    const Key intermediateKey(EVP_EC_gen("P-256"));
    const Key serverKey(EVP_EC_gen("P-256"));
    if (!rootKey || !intermediateKey || !serverKey)
        return std::nullopt;
    const std::vector<std::pair<int, std::string>> authority = {{NID_basic_constraints, "critical,CA:TRUE"},
        {NID_key_usage, "critical,keyCertSign,cRLSign"}, {NID_subject_key_identifier, "hash"}};
    const Certificate root
        = makeCertificate(rootKey.get(), "Gatelark Bench Root", 1, nullptr, rootKey.get(), authority);
    if (!root)
        return std::nullopt;
    std::vector<std::pair<int, std::string>> issuing = authority;
    issuing.push_back({NID_authority_key_identifier, "keyid:always"});
    const Certificate intermediate
        = makeCertificate(intermediateKey.get(), "Gatelark Bench Issuer", 2, root.get(), rootKey.get(), issuing);
    if (!intermediate)
        return std::nullopt;
    const Certificate server = makeCertificate(serverKey.get(), hostName, 3, intermediate.get(), intermediateKey.get(),
        {{NID_basic_constraints, "critical,CA:FALSE"}, {NID_key_usage, "critical,digitalSignature"},
            {NID_ext_key_usage, "serverAuth"}, {NID_subject_key_identifier, "hash"},
            {NID_authority_key_identifier, "keyid:always"},
            {NID_subject_alt_name, "DNS:" + hostName + ",IP:127.0.0.1"}});
    if (!server)
        return std::nullopt;
    BenchCertificate made{folder + "/ca.pem", folder + "/server-chain.pem", folder + "/server.key"};
    if (!writePem(made.caFile, {root.get()}) || !writePem(made.chainFile, {server.get(), intermediate.get()})
        || !writePem(made.keyFile, {}, serverKey.get()))
        return std::nullopt;
    return made;
}
