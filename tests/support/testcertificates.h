#pragma once

#include <string>

namespace kestravo::testsupport {

// A certificate with its private key, both PEM.
struct PemPair
{
    std::string certificate;
    std::string key;
};

// A throw-away PKI made at run time: a CA, a server certificate for 127.0.0.1 and
// localhost, and a client certificate, all signed by the CA; plus a second, unrelated CA
// with a server certificate of its own (for "wrong CA" cases). EC P-256 keys, valid
// from one hour ago for one day.
class TestCertificates
{
public:
    TestCertificates();
    // One set per test process; making keys is the slow part.
    static const TestCertificates &Shared();

    PemPair ca;
    PemPair server;
    PemPair client;
    PemPair otherCa;
    PemPair otherServer;
};

// A temporary folder removed with its contents when the object goes.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &Path() const { return path; }
    // Writes contents to name inside the folder and returns the file's full path.
    std::string WriteFile(const std::string &name, const std::string &contents) const;

private:
    std::string path;
};

} // namespace kestravo::testsupport
