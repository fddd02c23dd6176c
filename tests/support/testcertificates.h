// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

struct evp_pkey_st;
struct x509_st;

// A certificate and its private key, written as PEM files, as a TLS server
// loads them.
struct TestCertificate
{
    QString certificateFile;
    QString keyFile;

    bool isValid() const { return !certificateFile.isEmpty(); }
};

// What a leaf certificate says of itself.
struct TestLeaf
{
    QByteArrayList dnsNames; // the subject alternative names; the first is also the common name
    QByteArrayList ipAddresses; // as text, "127.0.0.1"
    bool expired = false; // valid until yesterday
    bool selfSigned = false; // signed with its own key rather than the authority's
};

// A certificate authority made at test time with OpenSSL, its certificate
// written to caFile() for SSL_CERT_FILE, and the leaves it issues, each
// written beside it. Keys are P-256, made fresh for every certificate.
class TestCertificates
{
public:
    explicit TestCertificates(const QString &folder, const QByteArray &authorityName = "Gatelark Test CA");
    ~TestCertificates();
    TestCertificates(const TestCertificates &) = delete;
    TestCertificates &operator=(const TestCertificates &) = delete;

    // Whether the authority was made and written.
    bool isValid() const { return m_certificate != nullptr; }
    // The authority's certificate, PEM.
    QString caFile() const { return m_folder + QStringLiteral("/ca.pem"); }
    // Makes a leaf and writes it as <stem>.pem and <stem>.key in the folder;
    // an invalid one if that failed.
    TestCertificate issue(const QString &stem, const TestLeaf &leaf);

private:
    QString m_folder;
    evp_pkey_st *m_key = nullptr;
    x509_st *m_certificate = nullptr;
    long m_nextSerial = 1;
};
