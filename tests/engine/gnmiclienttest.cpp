#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "faketarget.h"
#include "gnmiclient.h"
#include "nonregularfile.h"
#include "testcertificates.h"

using kestravo::CapabilitiesResult;
using kestravo::gNMIClient;
using kestravo::testsupport::CallScript;
using kestravo::testsupport::FakeTarget;
using kestravo::testsupport::NonRegular;
using kestravo::testsupport::PlantNonRegular;
using kestravo::testsupport::ReturnsWithin;
using kestravo::testsupport::RecordedCall;
using kestravo::testsupport::TargetTls;
using kestravo::testsupport::TempDir;
using kestravo::testsupport::TestCertificates;
using Clock = std::chrono::steady_clock;

// Table cases print and name themselves by their name field.
template <typename Case>
requires requires(Case c)
{
    // The constraint limits this overload to types that have a name member, so it does not take
    // over printing for other types.
    c.name;
}
// googletest looks for a PrintTo overload when it prints a parameter value; this one shows the
// case name in failure messages instead of the default byte dump.
void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

// Serves as the name generator of each INSTANTIATE_TEST_SUITE_P here. googletest requires names
// that are unique within a suite and built from letters, digits and underscores, and every name
// field keeps to that.
template <typename Case> std::string CaseName(const testing::TestParamInfo<Case> &param)
{
    return param.param.name;
}

namespace {

// Paths handed to the client for the CA, client certificate and key. An empty CA path is what
// makes Connect use plaintext, whatever the other two hold.
struct ClientFiles
{
    ClientFiles(std::string caFile = {}, std::string certFile = {}, std::string keyFile = {})
        : ca(std::move(caFile))
        , cert(std::move(certFile))
        , key(std::move(keyFile))
    {
    }
    std::string ca;
    std::string cert;
    std::string key;
};

// Timeout 0 is raised to the 20 s floor by the constructor, which is why the deadline tests below
// wait at least 20 s.
std::unique_ptr<gNMIClient> MakeClient(const FakeTarget &target, const std::string &user = "",
    const std::string &password = "", const ClientFiles &files = ClientFiles())
{
    return std::make_unique<gNMIClient>(
        "127.0.0.1", target.Port(), 0, user, password, files.ca, files.cert, files.key);
}

// Uses EXPECT_TRUE because ASSERT_* cannot appear in a function that returns a value. A failed
// connect is recorded, and the test carries on with the unconnected client.
std::unique_ptr<gNMIClient> ConnectedClient(
    const FakeTarget &target, const std::string &user = "", const std::string &password = "")
{
    auto client = MakeClient(target, user, password);
    EXPECT_TRUE(client->Connect());
    return client;
}

// Builds the answer the target gives to Capabilities. Encodings are passed as raw ints and cast,
// so numbers outside the enum, such as 9 or 42, can be sent to test unknown encodings. Each model
// gets the same fixed organization and version.
gnmi::CapabilityResponse Answer(const std::vector<int> &encodings,
    const std::vector<std::string> &models = {}, const std::string &version = "0.10.0")
{
    gnmi::CapabilityResponse response;
    for (int number : encodings) {
        response.add_supported_encodings(static_cast<gnmi::Encoding>(number));
    }
    for (const std::string &name : models) {
        gnmi::ModelData *model = response.add_supported_models();
        model->set_name(name);
        model->set_organization("OpenConfig working group");
        model->set_version("1.0.0");
    }
    response.set_gnmi_version(version);
    return response;
}

// Server-side TLS material from the shared test PKI. The target receives the CA to check client
// certificates against only when a client certificate is required.
TargetTls ServerTls(bool requireClientCertificate = false)
{
    const TestCertificates &pki = TestCertificates::Shared();
    TargetTls tls;
    tls.certificate = pki.server.certificate;
    tls.key = pki.server.key;
    if (requireClientCertificate) {
        tls.clientCa = pki.ca.certificate;
        tls.requireClientCertificate = true;
    }
    return tls;
}

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

// --- Construction -------------------------------------------------------------------------

struct ConstructionCase
{
    const char *name;
    std::string host;
    int port;
    int timeout;
    // What the client keeps: any timeout below 20, including 0 and negatives, becomes 20, while 21
    // stays 21.
    int expectedTimeout;
    // Host and port joined by ':' with no validation, so "h" and -1 give "h:-1".
    std::string expectedTarget;
};

class ConstructionTest : public testing::TestWithParam<ConstructionCase>
{
};

TEST_P(ConstructionTest, KeepsTheTimeoutFloorAndBuildsTheTarget)
{
    const ConstructionCase &c = GetParam();
    gNMIClient client(c.host, c.port, c.timeout, "u", "p", "ca", "cert", "key");
    EXPECT_EQ(client.timeoutSeconds, c.expectedTimeout);
    EXPECT_EQ(client.target, c.expectedTarget);
    EXPECT_EQ(client.port, c.port);
    EXPECT_EQ(client.host, c.host);
    // Encoding -1 means no Capabilities answer has chosen an encoding yet.
    EXPECT_EQ(client.encoding, -1);
    EXPECT_FALSE(client.streamActive);
    EXPECT_FALSE(client.pollActive);
    EXPECT_TRUE(client.lastError.empty());
    EXPECT_EQ(client.channel, nullptr);
    EXPECT_EQ(client.stub, nullptr);
    EXPECT_EQ(client.stream, nullptr);
    EXPECT_EQ(client.activeContext, nullptr);
    EXPECT_EQ(client.streamContext, nullptr);
    EXPECT_FALSE(client.streamCancelled);
}

INSTANTIATE_TEST_SUITE_P(Table, ConstructionTest,
    testing::Values(ConstructionCase { "Timeout0", "r1", 830, 0, 20, "r1:830" },
        ConstructionCase { "Timeout5", "r1", 830, 5, 20, "r1:830" },
        ConstructionCase { "Timeout20", "r1", 830, 20, 20, "r1:830" },
        ConstructionCase { "Timeout21", "r1", 830, 21, 21, "r1:830" },
        ConstructionCase { "NegativeTimeout", "r1", 830, -7, 20, "r1:830" },
        ConstructionCase { "Address", "10.1.2.3", 57400, 300, 300, "10.1.2.3:57400" },
        ConstructionCase { "PortZero", "h", 0, 20, 20, "h:0" },
        ConstructionCase { "NegativePort", "h", -1, 20, 20, "h:-1" }),
    CaseName<ConstructionCase>);

// --- Connect ------------------------------------------------------------------------------

TEST(ConnectTest, PlaintextTargetReadyAtOnceTakesTheInitialPause)
{
    FakeTarget target;
    auto client = MakeClient(target);
    const auto start = Clock::now();
    ASSERT_TRUE(client->Connect());
    // Even a target that is ready at once makes Connect take at least one second.
    EXPECT_GE(SecondsSince(start), 1.0);
    EXPECT_NE(client->stub, nullptr);
    EXPECT_NE(client->channel, nullptr);
    EXPECT_TRUE(client->lastError.empty());
}

TEST(ConnectTest, EmptyCaPathGivesPlaintextEvenWithCertificateAndKeySet)
{
    FakeTarget target; // plaintext only: a TLS hello would never get it ready
    auto client
        = MakeClient(target, "", "", { "", "/nonexistent/cert.pem", "/nonexistent/key.pem" });
    // The certificate and key paths point nowhere, yet Connect and the call both succeed. With no
    // CA, those files are never read.
    EXPECT_TRUE(client->Connect());
    client->Capabilities();
    EXPECT_TRUE(client->lastError.empty()) << client->lastError;
}

TEST(ConnectTest, TlsWithTheRightCa)
{
    FakeTarget target(ServerTls());
    TempDir dir;
    auto client = MakeClient(
        target, "", "", { dir.WriteFile("ca.pem", TestCertificates::Shared().ca.certificate) });
    ASSERT_TRUE(client->Connect());
    target.SetCapabilities(Answer({ gnmi::JSON_IETF }));
    CapabilitiesResult result = client->Capabilities();
    EXPECT_TRUE(client->lastError.empty()) << client->lastError;
    EXPECT_EQ(result.encodings, std::vector<std::string> { "JSON_IETF" });
    ASSERT_EQ(target.Calls().size(), 1u);
    // Exactly one call was recorded, and the target saw no client certificate because none was
    // configured.
    EXPECT_FALSE(target.Calls()[0].clientCertificate);
}

TEST(ConnectTest, TlsWithTheClientCertificateTheTargetRequires)
{
    FakeTarget target(ServerTls(true));
    const TestCertificates &pki = TestCertificates::Shared();
    TempDir dir;
    auto client = MakeClient(target, "", "",
        { dir.WriteFile("ca.pem", pki.ca.certificate),
            dir.WriteFile("client.pem", pki.client.certificate),
            dir.WriteFile("client.key", pki.client.key) });
    ASSERT_TRUE(client->Connect());
    // A successful connect leaves connectError empty.
    EXPECT_TRUE(client->connectError.empty()) << client->connectError;
    client->Capabilities();
    EXPECT_TRUE(client->lastError.empty()) << client->lastError;
    ASSERT_EQ(target.Calls().size(), 1u);
    EXPECT_TRUE(target.Calls()[0].clientCertificate);
}

// A TLS material path that is given but cannot be used ends Connect at once, before any
// channel exists, with the file and the reason in connectError: empty root certificates
// would make the library trust public CAs, a named pipe would hold the connect for ever and
// a device such as /dev/zero would be read until memory ran out.
enum class TlsRole { Ca, Cert, Key };
enum class Unusable { Missing, Empty, TooLarge, NamedPipe, LinkToDevZero, Folder };

struct UnreadableFileCase
{
    const char *name;
    TlsRole role;
    Unusable what;
    const char *reason; // in connectError, after the file's path
};

class UnreadableTlsFileTest : public testing::TestWithParam<UnreadableFileCase>
{
};

TEST_P(UnreadableTlsFileTest, ConnectFailsAtOnceWithoutChannel)
{
    const UnreadableFileCase &c = GetParam();
    FakeTarget target(ServerTls(true));
    const TestCertificates &pki = TestCertificates::Shared();
    TempDir dir;
    ClientFiles files { dir.WriteFile("ca.pem", pki.ca.certificate),
        dir.WriteFile("client.pem", pki.client.certificate),
        dir.WriteFile("client.key", pki.client.key) };
    // Binds a reference into files, so only the chosen role's path is replaced. The other two stay
    // valid, which ties the failure to that one role.
    std::string &path = c.role == TlsRole::Ca ? files.ca
        : c.role == TlsRole::Cert             ? files.cert
                                              : files.key;
    path = dir.Path() + "/unusable.pem";
    switch (c.what) {
    // Nothing is created, so the path does not exist.
    case Unusable::Missing:
        break;
    case Unusable::Empty:
        dir.WriteFile("unusable.pem", "");
        break;
    case Unusable::TooLarge:
        dir.WriteFile("unusable.pem", "");
        // Grows the empty file to 16 MiB + 1 byte (16,777,217) without writing any data. One byte
        // over the bound is enough to be rejected.
        ASSERT_EQ(::truncate(path.c_str(), (off_t(16) << 20) + 1), 0); // sparse
        break;
    case Unusable::NamedPipe:
        PlantNonRegular(NonRegular::NamedPipe, path);
        break;
    case Unusable::LinkToDevZero:
        PlantNonRegular(NonRegular::LinkToDevZero, path);
        break;
    case Unusable::Folder:
        PlantNonRegular(NonRegular::Folder, path);
        break;
    }
    const char *roleName = c.role == TlsRole::Ca ? "CA file"
        : c.role == TlsRole::Cert                ? "certificate file"
                                                 : "key file";
    auto client = MakeClient(target, "", "", files);
    bool connected = true;
    // Connect runs under a 5 s limit, with the planted path handed to the helper, so a Connect
    // stuck on the file fails the test instead of hanging it.
    EXPECT_TRUE(ReturnsWithin(std::chrono::seconds(5), { path },
        [&] { connected = client->Connect(); }))
        << "Connect waited for the file";
    EXPECT_FALSE(connected);
    EXPECT_EQ(client->channel, nullptr);
    EXPECT_EQ(client->stub, nullptr);
    EXPECT_TRUE(client->lastError.empty());
    // rfind with position 0 can only match at the start, so this checks that connectError begins
    // with the role name and the full path.
    EXPECT_EQ(client->connectError.rfind(std::string("The ") + roleName + " " + path + " cannot be used: ", 0), 0u)
        << client->connectError;
    EXPECT_NE(client->connectError.find(c.reason), std::string::npos) << client->connectError;
    // No RPC reached the target.
    EXPECT_TRUE(target.Calls().empty());
}

// Empty and over-size files are tabled only for the CA; the certificate and key rows cover missing
// and non-regular files.
INSTANTIATE_TEST_SUITE_P(Table, UnreadableTlsFileTest,
    testing::Values(
        UnreadableFileCase { "MissingCa", TlsRole::Ca, Unusable::Missing, "No such file" },
        UnreadableFileCase { "EmptyCa", TlsRole::Ca, Unusable::Empty, "it is empty" },
        UnreadableFileCase { "CaOverTheBound", TlsRole::Ca, Unusable::TooLarge,
            "larger than 16 MiB" },
        UnreadableFileCase { "CaIsANamedPipe", TlsRole::Ca, Unusable::NamedPipe,
            "not a regular file" },
        UnreadableFileCase { "CaIsALinkToDevZero", TlsRole::Ca, Unusable::LinkToDevZero,
            "not a regular file" },
        UnreadableFileCase { "CaIsAFolder", TlsRole::Ca, Unusable::Folder,
            "not a regular file" },
        UnreadableFileCase { "MissingCert", TlsRole::Cert, Unusable::Missing, "No such file" },
        UnreadableFileCase { "CertIsANamedPipe", TlsRole::Cert, Unusable::NamedPipe,
            "not a regular file" },
        UnreadableFileCase { "CertIsALinkToDevZero", TlsRole::Cert, Unusable::LinkToDevZero,
            "not a regular file" },
        UnreadableFileCase { "KeyIsAFolder", TlsRole::Key, Unusable::Folder,
            "not a regular file" },
        UnreadableFileCase { "KeyIsANamedPipe", TlsRole::Key, Unusable::NamedPipe,
            "not a regular file" },
        UnreadableFileCase { "KeyIsALinkToDevZero", TlsRole::Key, Unusable::LinkToDevZero,
            "not a regular file" }),
    CaseName<UnreadableFileCase>);

// The deadline cases wait the full 20 s floor; each is its own test so ctest runs them
// side by side.
void ExpectFalseAtDeadline(gNMIClient &client)
{
    const auto start = Clock::now();
    EXPECT_FALSE(client.Connect());
    const double elapsed = SecondsSince(start);
    // The lower bound is the 20 s floor that timeout 0 produces; the upper bound leaves slack for
    // slow machines.
    EXPECT_GE(elapsed, 20.0);
    EXPECT_LT(elapsed, 40.0);
    // A failed connect leaves no stub and does not touch lastError.
    EXPECT_EQ(client.stub, nullptr);
    EXPECT_TRUE(client.lastError.empty());
}

TEST(ConnectDeadlineTest, WrongCaFailsAtTheDeadline)
{
    // The client trusts a different CA from the one that signed the server certificate, so the
    // handshake never completes and Connect runs out its deadline.
    FakeTarget target(ServerTls());
    TempDir dir;
    auto client = MakeClient(target, "", "",
        { dir.WriteFile("ca.pem", TestCertificates::Shared().otherCa.certificate) });
    ExpectFalseAtDeadline(*client);
}

TEST(ConnectDeadlineTest, MissingClientCertificateFailsAtTheDeadline)
{
    // The client sends no certificate while the target demands one.
    FakeTarget target(ServerTls(true));
    TempDir dir;
    auto client = MakeClient(
        target, "", "", { dir.WriteFile("ca.pem", TestCertificates::Shared().ca.certificate) });
    ExpectFalseAtDeadline(*client);
}

TEST(ConnectDeadlineTest, TlsClientAgainstPlaintextTargetFailsAtTheDeadline)
{
    // A TLS hello reaches a plaintext-only target, which never answers it properly.
    FakeTarget target;
    TempDir dir;
    auto client = MakeClient(
        target, "", "", { dir.WriteFile("ca.pem", TestCertificates::Shared().ca.certificate) });
    ExpectFalseAtDeadline(*client);
}

TEST(ConnectDeadlineTest, UnreachableTargetFailsAtTheDeadline)
{
    int port = 0;
    {
        FakeTarget closed; // take a port the OS just handed out, then free it
        port = closed.Port();
    }
    // Built directly with timeout 0, since there is no live FakeTarget to pass to MakeClient.
    gNMIClient client("127.0.0.1", port, 0, "", "", "", "", "");
    ExpectFalseAtDeadline(client);
}

// --- Call metadata ------------------------------------------------------------------------

struct MetadataCase
{
    const char *name;
    std::string user;
    std::string password;
};

class MetadataTest : public testing::TestWithParam<MetadataCase>
{
};

TEST_P(MetadataTest, SendsEachCredentialOnlyWhenNotEmpty)
{
    const MetadataCase &c = GetParam();
    FakeTarget target;
    auto client = ConnectedClient(target, c.user, c.password);
    client->Capabilities();
    client->Capabilities(); // every call carries them again
    std::vector<RecordedCall> calls = target.Calls("Capabilities");
    ASSERT_EQ(calls.size(), 2u);
    for (const RecordedCall &call : calls) {
        EXPECT_EQ(call.HasMetadata("username"), !c.user.empty());
        EXPECT_EQ(call.HasMetadata("password"), !c.password.empty());
        EXPECT_EQ(call.Metadata("username"), c.user);
        EXPECT_EQ(call.Metadata("password"), c.password);
        // Only the non-empty credentials are present, so the client adds no other metadata entries
        // to the call.
        EXPECT_EQ(call.metadata.size(), size_t(!c.user.empty()) + size_t(!c.password.empty()));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, MetadataTest,
    testing::Values(MetadataCase { "Both", "admin", "s3cret" },
        MetadataCase { "PasswordOnly", "", "s3cret" }, MetadataCase { "UserOnly", "admin", "" },
        MetadataCase { "Neither", "", "" }),
    CaseName<MetadataCase>);

// --- Encoding choice ----------------------------------------------------------------------

struct EncodingCase
{
    const char *name;
    std::vector<int> supported;
    std::vector<std::string> expectedNames;
    int expectedEncoding;
};

class SelectEncodingTest : public testing::TestWithParam<EncodingCase>
{
};

TEST_P(SelectEncodingTest, ChoosesTheLastKnownEncoding)
{
    const EncodingCase &c = GetParam();
    std::vector<std::string> names;
    // SelectEncoding returns the chosen encoding number and fills names with one entry per
    // supported encoding, in the answer's order.
    EXPECT_EQ(kestravo::SelectEncoding(Answer(c.supported), names), c.expectedEncoding);
    EXPECT_EQ(names, c.expectedNames);
}

// IetfProtoJson shows that the choice is the last known encoding in the answer's order, not the
// highest number: {4, 2, 0} gives 0. Unknown numbers (9, 42) get an empty name and are passed
// over; when none is known the result is 0.
INSTANTIATE_TEST_SUITE_P(Table, SelectEncodingTest,
    testing::Values(EncodingCase { "AllFive", { 0, 1, 2, 3, 4 },
                        { "JSON", "BYTES", "PROTO", "ASCII", "JSON_IETF" }, 4 },
        EncodingCase { "JsonThenIetf", { 0, 4 }, { "JSON", "JSON_IETF" }, 4 },
        EncodingCase { "IetfProtoJson", { 4, 2, 0 }, { "JSON_IETF", "PROTO", "JSON" }, 0 },
        EncodingCase { "ProtoOnly", { 2 }, { "PROTO" }, 2 },
        EncodingCase { "UnknownThenJson", { 9, 0 }, { "", "JSON" }, 0 },
        EncodingCase { "KnownThenUnknown", { 3, 42 }, { "ASCII", "" }, 3 },
        EncodingCase { "OnlyUnknown", { 9 }, { "" }, 0 }, EncodingCase { "None", {}, {}, 0 }),
    CaseName<EncodingCase>);

TEST(ModelNamesTest, KeepsOrderAndEmptyNames)
{
    EXPECT_EQ(
        kestravo::ModelNames(Answer({}, { "openconfig-interfaces", "", "openconfig-system" })),
        (std::vector<std::string> { "openconfig-interfaces", "", "openconfig-system" }));
    // An answer with no models gives an empty list.
    EXPECT_TRUE(kestravo::ModelNames(Answer({})).empty());
}

// --- Capabilities -------------------------------------------------------------------------

TEST(CapabilitiesTest, ReturnsTheAnswerAndSetsTheEncoding)
{
    FakeTarget target;
    target.SetCapabilities(Answer({ 0, 1, 2, 3, 4 }, { "openconfig-interfaces", "" }, "0.10.0"));
    auto client = ConnectedClient(target);
    CapabilitiesResult result = client->Capabilities();
    EXPECT_TRUE(client->lastError.empty());
    EXPECT_EQ(result.encodings,
        (std::vector<std::string> { "JSON", "BYTES", "PROTO", "ASCII", "JSON_IETF" }));
    EXPECT_EQ(result.models, (std::vector<std::string> { "openconfig-interfaces", "" }));
    EXPECT_EQ(result.gnmiVersion, "0.10.0");
    // 4 is JSON_IETF, the last of the five supported encodings.
    EXPECT_EQ(client->encoding, 4);
    // activeContext is cleared again once the call returns.
    EXPECT_EQ(client->activeContext, nullptr);

    // A later answer chooses again; a device without a version gives an empty one.
    target.SetCapabilities(Answer({ 2 }, {}, ""));
    result = client->Capabilities();
    EXPECT_EQ(client->encoding, 2);
    EXPECT_TRUE(result.gnmiVersion.empty());
    ASSERT_EQ(target.Calls().size(), 2u);
    // The Capabilities request sent to the target has no fields set.
    EXPECT_EQ(target.Calls()[0].Request<gnmi::CapabilityRequest>().ByteSizeLong(), 0u);
}

struct FailureCase
{
    const char *name;
    grpc::Status status;
    std::string expectedError;
};

class CapabilitiesFailureTest : public testing::TestWithParam<FailureCase>
{
};

TEST_P(CapabilitiesFailureTest, FailedCallKeepsTheEncodingAndReportsTheStatus)
{
    const FailureCase &c = GetParam();
    FakeTarget target;
    target.SetCapabilities(Answer({ 4 }, { "m" }, "0.10.0"));
    // A CallScript holding only a status makes the target fail each Capabilities call with that
    // status.
    target.SetScript("Capabilities", CallScript { c.status });
    auto client = ConnectedClient(target);

    CapabilitiesResult result = client->Capabilities();
    EXPECT_EQ(client->lastError, c.expectedError);
    // Still -1, because no call has succeeded yet.
    EXPECT_EQ(client->encoding, -1);
    EXPECT_TRUE(result.encodings.empty());
    EXPECT_TRUE(result.models.empty());
    EXPECT_TRUE(result.gnmiVersion.empty());

    // A success sets the encoding and clears the error; a later failure keeps the choice.
    target.SetScript("Capabilities", CallScript {});
    client->Capabilities();
    EXPECT_TRUE(client->lastError.empty());
    EXPECT_EQ(client->encoding, 4);
    target.SetScript("Capabilities", CallScript { c.status });
    client->Capabilities();
    EXPECT_EQ(client->encoding, 4);
    // LastErrorText gives the same text as lastError.
    EXPECT_EQ(client->LastErrorText(), c.expectedError);
}

// lastError is the status message, or the status code's name when the message is empty.
INSTANTIATE_TEST_SUITE_P(Table, CapabilitiesFailureTest,
    testing::Values(
        FailureCase { "WithMessage",
            grpc::Status(grpc::StatusCode::UNAUTHENTICATED, "login refused"), "login refused" },
        FailureCase { "EmptyMessageGivesCodeName", grpc::Status(grpc::StatusCode::UNAVAILABLE, ""),
            "UNAVAILABLE" },
        FailureCase { "PermissionDenied", grpc::Status(grpc::StatusCode::PERMISSION_DENIED, ""),
            "PERMISSION_DENIED" }),
    CaseName<FailureCase>);

TEST(CapabilitiesTest, TargetGoneReportsTheLibraryMessage)
{
    // Held by pointer so it can be destroyed mid-test, closing the server under a connected
    // client.
    auto target = std::make_unique<FakeTarget>();
    auto client = ConnectedClient(*target);
    target.reset();
    client->Capabilities();
    EXPECT_FALSE(client->lastError.empty());
    EXPECT_EQ(client->encoding, -1);
}

// --- Cancel -------------------------------------------------------------------------------

TEST(CancelTest, CancelsWithoutACallDoNothing)
{
    FakeTarget target;
    target.SetCapabilities(Answer({ 0 }));
    auto client = ConnectedClient(target);
    // Neither cancel has a call to reach; streamCancelled stays false and later calls still work.
    client->CancelActiveCall();
    client->CancelStream();
    EXPECT_FALSE(client->streamCancelled);
    client->Capabilities();
    EXPECT_TRUE(client->lastError.empty());
    EXPECT_EQ(client->encoding, 0);
    client->CancelActiveCall(); // after the call has ended: nothing to reach
    EXPECT_TRUE(client->lastError.empty());
}

TEST(CancelTest, CancelActiveCallEndsAHeldCapabilitiesCall)
{
    FakeTarget target;
    // Setting the third field makes the target hold the call until it is released or cancelled.
    target.SetScript("Capabilities", CallScript { grpc::Status::OK, {}, true });
    auto client = ConnectedClient(target);

    CapabilitiesResult result;
    std::thread caller([&] { result = client->Capabilities(); });
    // Waits until the target holds one call, so the cancel hits a call in flight rather than
    // racing its start.
    ASSERT_TRUE(target.WaitForHeld(1));
    client->CancelActiveCall();
    caller.join();

    // The cancelled call fails: lastError is set, and the encoding stays unchosen.
    EXPECT_FALSE(client->lastError.empty());
    EXPECT_EQ(client->encoding, -1);
    EXPECT_TRUE(result.encodings.empty());
    EXPECT_EQ(client->activeContext, nullptr);
    // Waits for the server side to finish before reading its cancelled flag.
    ASSERT_TRUE(target.WaitForEnded(0));
    EXPECT_TRUE(target.Calls()[0].cancelled);
}

TEST(CancelTest, CancelStreamLeavesAUnaryCallRunning)
{
    FakeTarget target;
    target.SetCapabilities(Answer({ 4 }));
    target.SetScript("Capabilities", CallScript { grpc::Status::OK, {}, true });
    auto client = ConnectedClient(target);

    std::thread caller([&] { client->Capabilities(); });
    ASSERT_TRUE(target.WaitForHeld(1));
    // CancelStream only reaches the streaming call. The held unary call keeps running, and
    // streamCancelled stays false.
    client->CancelStream();
    EXPECT_FALSE(client->streamCancelled);
    // Release lets the held call answer normally.
    target.Release();
    caller.join();

    EXPECT_TRUE(client->lastError.empty()) << client->lastError;
    EXPECT_EQ(client->encoding, 4);
    EXPECT_FALSE(target.Calls()[0].cancelled);
}
