/*
 * Builds a small PKI in memory with OpenSSL: MakeKey makes an EC key, MakeCertificate signs a
 * certificate with that key or an issuer's, and ToPem turns each certificate and key into PEM text
 * through memory BIOs. The unique_ptr types free each OpenSSL object when it goes out of scope,
 * and Check turns any failed step into a runtime_error. Shared makes one set on first use and
 * keeps it for the process; TempDir gives a folder removed with its contents.
 */
#include "testcertificates.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace kestravo::testsupport {

namespace {

struct KeyFree
{
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct CertFree
{
    void operator()(X509 *cert) const { X509_free(cert); }
};
struct BioFree
{
    void operator()(BIO *bio) const { BIO_free(bio); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;
using BioPtr = std::unique_ptr<BIO, BioFree>;

void Check(bool ok, const char *what)
{
    if (!ok) {
        throw std::runtime_error(std::string("test certificate: ") + what);
    }
}

KeyPtr MakeKey()
{
    KeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    Check(key != nullptr, "key generation");
    return key;
}

void AddExtension(X509 *cert, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // With the issuer in the context, "keyid" can take the authority key identifier from the
    // issuer's subject key identifier, which the CA branch adds with "hash".
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    Check(ext != nullptr, "extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// issuer == nullptr makes a self-signed CA.
CertPtr MakeCertificate(EVP_PKEY *key, const char *commonName, X509 *issuer, EVP_PKEY *issuerKey,
    long serial, bool isCa, bool isServer)
{
    CertPtr cert(X509_new());
    Check(cert != nullptr, "X509_new");
    // The version field counts from zero, so 2 means X.509 v3, which extensions need.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
        reinterpret_cast<const unsigned char *>("Kestravo tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(
        name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(commonName), -1, -1, 0);
    // A self-signed CA is its own signer: its issuer name is its own subject, and it signs with
    // its own key below.
    X509 *signer = issuer != nullptr ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));

    if (isCa) {
        AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    } else {
        AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        AddExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
        AddExtension(cert.get(), signer, NID_ext_key_usage, isServer ? "serverAuth" : "clientAuth");
        if (isServer) {
            AddExtension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
        }
        AddExtension(cert.get(), signer, NID_authority_key_identifier, "keyid");
    }
    Check(X509_sign(cert.get(), issuerKey != nullptr ? issuerKey : key, EVP_sha256()) > 0, "sign");
    return cert;
}

std::string BioText(BIO *bio)
{
    char *data = nullptr;
    // The pointer is into the BIO's own buffer, so the text is copied into a string before the BIO
    // is freed.
    long size = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<size_t>(size));
}

PemPair ToPem(X509 *cert, EVP_PKEY *key)
{
    PemPair pair;
    BioPtr certBio(BIO_new(BIO_s_mem()));
    Check(PEM_write_bio_X509(certBio.get(), cert) == 1, "PEM certificate");
    pair.certificate = BioText(certBio.get());
    BioPtr keyBio(BIO_new(BIO_s_mem()));
    // No cipher is given, so the key is written as an unencrypted private key.
    Check(PEM_write_bio_PrivateKey(keyBio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
        "PEM key");
    pair.key = BioText(keyBio.get());
    return pair;
}

} // namespace

TestCertificates::TestCertificates()
{
    KeyPtr caKey = MakeKey();
    // Each certificate has its own serial, 1 to 5; a CA must exist before the certificates it
    // signs.
    CertPtr caCert
        = MakeCertificate(caKey.get(), "Kestravo test CA", nullptr, nullptr, 1, true, false);
    ca = ToPem(caCert.get(), caKey.get());

    KeyPtr serverKey = MakeKey();
    CertPtr serverCert
        = MakeCertificate(serverKey.get(), "localhost", caCert.get(), caKey.get(), 2, false, true);
    server = ToPem(serverCert.get(), serverKey.get());

    KeyPtr clientKey = MakeKey();
    CertPtr clientCert
        = MakeCertificate(clientKey.get(), "operator", caCert.get(), caKey.get(), 3, false, false);
    client = ToPem(clientCert.get(), clientKey.get());

    KeyPtr otherCaKey = MakeKey();
    CertPtr otherCaCert
        = MakeCertificate(otherCaKey.get(), "Unrelated test CA", nullptr, nullptr, 4, true, false);
    otherCa = ToPem(otherCaCert.get(), otherCaKey.get());

    KeyPtr otherServerKey = MakeKey();
    CertPtr otherServerCert = MakeCertificate(
        otherServerKey.get(), "localhost", otherCaCert.get(), otherCaKey.get(), 5, false, true);
    otherServer = ToPem(otherServerCert.get(), otherServerKey.get());
}

const TestCertificates &TestCertificates::Shared()
{
    // A function-local static, made once on first call even with several threads, and kept until
    // exit.
    static const TestCertificates certificates;
    return certificates;
}

TempDir::TempDir()
{
    std::string base = std::filesystem::temp_directory_path().string() + "/kestravo-test-XXXXXX";
    // mkdtemp replaces XXXXXX in the buffer itself, so path holds the real name.
    if (mkdtemp(base.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path = base;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // Errors are dropped so the destructor never throws.
    std::filesystem::remove_all(path, ignored);
}

std::string TempDir::WriteFile(const std::string &name, const std::string &contents) const
{
    std::string full = path + "/" + name;
    // Binary and truncating, so the file holds exactly contents, replacing any earlier file of
    // that name.
    std::ofstream file(full, std::ios::out | std::ios::binary | std::ios::trunc);
    file << contents;
    return full;
}

} // namespace kestravo::testsupport
