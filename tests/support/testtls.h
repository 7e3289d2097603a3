// Throwaway TLS material for tests, made at run time with OpenSSL: a CA and
// server certificates it signs, written as PEM files into a scratch
// directory. Keys are P-256, which is quick to generate. Nothing of this is
// ever stored in the repository.
#pragma once

#include "support/testsupport.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace vktest {

namespace tlsdetail {

struct KeyFree {
    void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
struct CertFree {
    void operator()(X509 *c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

inline void check(bool ok, const char *what)
{
    if (!ok)
        throw std::runtime_error(std::string("test TLS material: ") + what);
}

inline Key newKey()
{
    Key key(EVP_EC_gen("P-256"));
    check(key != nullptr, "EVP_EC_gen");
    return key;
}

inline void addExtension(X509 *cert, X509 *issuer, int nid, const std::string &value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    check(ext != nullptr, "X509V3_EXT_conf_nid");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A certificate for `subjectKey` named `commonName`, signed by `issuerKey`
// (self-signed when `issuer` is null).
inline Cert makeCert(EVP_PKEY *subjectKey, const std::string &commonName, X509 *issuer, EVP_PKEY *issuerKey,
                     long serial, bool ca, const std::string &subjectAltName)
{
    Cert cert(X509_new());
    check(cert != nullptr, "X509_new");
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24L * 3600);
    X509_set_pubkey(cert.get(), subjectKey);
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(commonName.c_str()),
                               -1, -1, 0);
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    X509 *issuerCert = issuer ? issuer : cert.get();
    if (ca) {
        addExtension(cert.get(), issuerCert, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert.get(), issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(cert.get(), issuerCert, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert.get(), issuerCert, NID_ext_key_usage, "serverAuth");
        addExtension(cert.get(), issuerCert, NID_subject_alt_name, subjectAltName);
    }
    addExtension(cert.get(), issuerCert, NID_subject_key_identifier, "hash");
    check(X509_sign(cert.get(), issuerKey, EVP_sha256()) > 0, "X509_sign");
    return cert;
}

inline void writeKey(const std::string &path, EVP_PKEY *key)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    check(f != nullptr, "open key file");
    const bool ok = PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    std::fclose(f);
    check(ok, "PEM_write_PrivateKey");
}

inline void writeCert(const std::string &path, X509 *cert)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    check(f != nullptr, "open certificate file");
    const bool ok = PEM_write_X509(f, cert) == 1;
    std::fclose(f);
    check(ok, "PEM_write_X509");
}

} // namespace tlsdetail

/// A CA in a scratch directory that issues server certificates.
class TestCa {
public:
    /// A new CA named `name`; its certificate is caFile().
    explicit TestCa(const std::string &name = "VelkarisTQ Test CA")
        : m_key(tlsdetail::newKey()),
          m_cert(tlsdetail::makeCert(m_key.get(), name, nullptr, m_key.get(), 1, true, std::string()))
    {
        m_caFile = m_dir / "ca.pem";
        tlsdetail::writeCert(m_caFile, m_cert.get());
    }

    const std::string &caFile() const { return m_caFile; }

    /// Certificate and key files of a server.
    struct ServerFiles {
        std::string certFile;
        std::string keyFile;
    };
    /// Issues a server certificate whose subject alternative names are
    /// `subjectAltName` (OpenSSL's notation, e.g. "DNS:localhost,IP:127.0.0.1").
    ServerFiles issueServer(const std::string &fileStem,
                            const std::string &subjectAltName = "DNS:localhost,IP:127.0.0.1")
    {
        tlsdetail::Key key = tlsdetail::newKey();
        tlsdetail::Cert cert =
            tlsdetail::makeCert(key.get(), "server", m_cert.get(), m_key.get(), ++m_serial, false, subjectAltName);
        ServerFiles files{m_dir / (fileStem + ".crt"), m_dir / (fileStem + ".key")};
        tlsdetail::writeCert(files.certFile, cert.get());
        tlsdetail::writeKey(files.keyFile, key.get());
        return files;
    }

private:
    TempDir m_dir{"vktls"};
    tlsdetail::Key m_key;
    tlsdetail::Cert m_cert;
    std::string m_caFile;
    long m_serial = 1;
};

} // namespace vktest
