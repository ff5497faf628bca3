// kestravo-faketarget: a pretend gNMI device to try Kestravo against without a real one.
// It serves Capabilities, Get, Set and Subscribe over a small OpenConfig data set until
// it is stopped with Ctrl+C.

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "devicedata.h"
#include "faketarget.h"
#include "testcertificates.h"

using kestravo::faketarget::DeviceData;
using kestravo::faketarget::JsonLayout;
using kestravo::testsupport::FakeTarget;
using kestravo::testsupport::RecordedCall;
using kestravo::testsupport::SubscribeScript;
using kestravo::testsupport::TargetResponder;
using kestravo::testsupport::TargetTls;
using kestravo::testsupport::TestCertificates;

namespace {

// The text that --help prints to standard output. Every option it lists has a branch in
// ParseOptions, so a new option needs both an entry here and a branch there.
const char *const usage = R"(Usage: kestravo-faketarget [options]

A pretend gNMI device for trying Kestravo. It serves Capabilities, Get, Set and
Subscribe (ONCE, POLL, STREAM) over OpenConfig data: interfaces with counters that
grow (interfaces/interface[name=eth0]/state/counters), the system configuration
(system/config, and a leaf list at system/aaa/authentication/config) and a network instance whose protocol list has two keys
(network-instances/network-instance[name=DEFAULT]/protocols). Get answers JSON or
JSON_IETF values; subscriptions send one update per leaf. Every call is written to
standard output. Stop it with Ctrl+C.

Options:
  --host ADDRESS     address to listen on (default 127.0.0.1)
  --port NUMBER      port to listen on (default 9339; 0 lets the system choose)
  --tls FOLDER       serve TLS with certificates made at start; writes ca.pem (the
                     CA file for the Site Manager), client.pem and client-key.pem
                     into FOLDER
  --mutual           with --tls: require a client certificate signed by that CA
  --user NAME        refuse calls that do not carry this user name ...
  --password TEXT    ... and this password (either may be given alone)
  --interval MS      milliseconds between stream updates when a subscription asks
                     for a sample interval of 0 (default 1000)
  --interfaces N     serve N more interfaces (eth3, eth4, ...) besides the first
                     three, for a Get answer or a stream of a large device's size
  --repetitive-values MB
                     also serve blobs: MB string leaves of one megabyte each, every
                     value a run of the letter A (as Base64 of zero-filled data is),
                     for a Get answer of that size
  --encodings LIST   encodings announced, in order, from JSON and JSON_IETF
                     (default JSON,JSON_IETF, so that the client picks JSON_IETF)
  --end-streams-after N
                     close every STREAM subscription with an OK status after N
                     stream updates (default 0: never)
  --json-layout KIND how Get answers write their JSON values: compact (default),
                     spaced (a blank after every comma and colon) or indented
                     (one member a line, indented by two blanks)
  --help             show this text
)";

// Settings from the command line; each default below is what applies when its option is not given.
struct Options
{
    std::string host = "127.0.0.1";
    // Port 0 is passed on in the listening address unchanged, and main prints the port actually
    // bound, read back from the target.
    int port = 9339;
    std::string tlsFolder;
    bool mutual = false;
    std::string user;
    std::string password;
    // Used only when no subscription in a request carries a sample_interval other than 0.
    int intervalMs = 1000;
    int extraInterfaces = 0;
    int repetitiveMegabytes = 0;
    // Handed to every subscription script as its streamCount; the usage text describes 0 as never
    // ending a stream.
    int endStreamsAfter = 0;
    // Capabilities announces these encodings in this order; --encodings replaces the whole list
    // rather than adding to it.
    std::vector<gnmi::Encoding> encodings { gnmi::JSON, gnmi::JSON_IETF };
    JsonLayout jsonLayout = JsonLayout::Compact;
};

// Accepts only text that stol reads to its very end as a value within low..high, and leaves number
// untouched on any failure. For example, "80x" stops after 2 of 3 characters and fails, "-1" for
// the port is below 0 and fails, and twenty nines make stol throw out_of_range, which the catch
// turns into false.
bool ParseNumber(const std::string &text, int low, int high, int &number)
{
    try {
        size_t used = 0;
        const long value = std::stol(text, &used);
        if (used != text.size() || value < low || value > high) {
            return false;
        }
        // The range check above keeps value within the caller's bounds, and every bound used in
        // ParseOptions fits in an int.
        number = static_cast<int>(value);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

// Names are matched exactly and case-sensitively, and duplicates are kept. An empty name between
// commas fails, as in "JSON,,JSON_IETF", while one trailing comma ends getline without producing a
// name.
bool ParseEncodings(const std::string &text, std::vector<gnmi::Encoding> &encodings)
{
    // Clearing first is what lets --encodings replace the defaults; a later failure leaves a
    // partial list, but the caller gives up in that case anyway.
    encodings.clear();
    std::stringstream list(text);
    std::string name;
    while (std::getline(list, name, ',')) {
        if (name == "JSON") {
            encodings.push_back(gnmi::JSON);
        } else if (name == "JSON_IETF") {
            encodings.push_back(gnmi::JSON_IETF);
        } else {
            return false;
        }
    }
    // Empty text yields no names, which also counts as a mistake.
    return !encodings.empty();
}

// Nullopt after --help or a mistake, with the exit code in code.
std::optional<Options> ParseOptions(int argc, char **argv, int &code)
{
    Options options;
    // The lambda's return type is std::nullopt_t, which converts to an empty optional<Options> at
    // each return fail(...).
    const auto fail = [&](const std::string &text) {
        std::cerr << "kestravo-faketarget: " << text << "\nTry --help.\n";
        code = 2;
        return std::nullopt;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // Help ends parsing at once with exit code 0, so options after it are never checked.
        if (option == "--help" || option == "-h") {
            std::cout << usage;
            code = 0;
            return std::nullopt;
        }
        // The only option without a value, so it has to be handled before the check for a
        // following argument.
        if (option == "--mutual") {
            options.mutual = true;
            continue;
        }
        // Every other option, unknown ones included, takes the next argument as its value. An
        // unknown option given last is therefore reported as "unknown option or missing value",
        // and one given earlier as "unknown option".
        if (i + 1 >= argc) {
            return fail("unknown option or missing value: " + option);
        }
        // The value is taken as it stands even if it looks like an option, so "--host --port"
        // makes the host "--port". When an option is repeated, the later one wins.
        const std::string value = argv[++i];
        if (option == "--host") {
            options.host = value;
        } else if (option == "--port") {
            if (!ParseNumber(value, 0, 65535, options.port)) {
                return fail("the port must be a number from 0 to 65535");
            }
        } else if (option == "--tls") {
            options.tlsFolder = value;
        } else if (option == "--user") {
            options.user = value;
        } else if (option == "--password") {
            options.password = value;
        } else if (option == "--interval") {
            if (!ParseNumber(value, 1, 3600000, options.intervalMs)) {
                return fail("the interval must be a number of milliseconds from 1 to 3600000");
            }
        } else if (option == "--interfaces") {
            if (!ParseNumber(value, 0, 1000000, options.extraInterfaces)) {
                return fail("the number of interfaces must be from 0 to 1000000");
            }
        } else if (option == "--repetitive-values") {
            if (!ParseNumber(value, 0, 4096, options.repetitiveMegabytes)) {
                return fail("--repetitive-values needs a number of megabytes from 0 to 4096");
            }
        } else if (option == "--end-streams-after") {
            if (!ParseNumber(value, 0, 1000000000, options.endStreamsAfter)) {
                return fail("--end-streams-after needs a number of updates from 0 to 1000000000");
            }
        } else if (option == "--encodings") {
            if (!ParseEncodings(value, options.encodings)) {
                return fail("the encodings are a comma-separated list of JSON and JSON_IETF");
            }
        } else if (option == "--json-layout") {
            if (value == "compact") {
                options.jsonLayout = JsonLayout::Compact;
            } else if (value == "spaced") {
                options.jsonLayout = JsonLayout::Spaced;
            } else if (value == "indented") {
                options.jsonLayout = JsonLayout::Indented;
            } else {
                return fail("the JSON layout is compact, spaced or indented");
            }
        } else {
            return fail("unknown option: " + option);
        }
    }
    // Checked after the loop, so --mutual and --tls may come in either order.
    if (options.mutual && options.tlsFolder.empty()) {
        return fail("--mutual needs --tls");
    }
    return options;
}

// Truncates any existing file and reports success as the stream's state after the write, which is
// false when the file could not be opened.
bool WriteFile(const std::filesystem::path &file, const std::string &contents)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << contents;
    return static_cast<bool>(out);
}

// Makes the certificates and writes the client's files; empty on failure.
std::optional<TargetTls> PrepareTls(const Options &options)
{
    const TestCertificates certificates;
    const std::filesystem::path folder(options.tlsFolder);
    std::error_code error;
    // The error is deliberately not checked here; a folder that cannot be made shows up as a
    // failed write just below.
    std::filesystem::create_directories(folder, error);
    if (!WriteFile(folder / "ca.pem", certificates.ca.certificate)
        || !WriteFile(folder / "client.pem", certificates.client.certificate)
        || !WriteFile(folder / "client-key.pem", certificates.client.key)) {
        std::cerr << "kestravo-faketarget: cannot write the certificates into " << options.tlsFolder
                  << "\n";
        return std::nullopt;
    }
    // Restricts the client key to the owner's read and write; a failure here only fills error and
    // does not stop the start.
    std::filesystem::permissions(folder / "client-key.pem",
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
        std::filesystem::perm_options::replace, error);
    std::cout << "CA file for the Site Manager: "
              << std::filesystem::absolute(folder / "ca.pem").string() << std::endl;
    TargetTls tls;
    tls.certificate = certificates.server.certificate;
    tls.key = certificates.server.key;
    // Without --mutual the client files are still written, but the server is given no client CA
    // and does not require a certificate.
    if (options.mutual) {
        tls.clientCa = certificates.ca.certificate;
        tls.requireClientCertificate = true;
        std::cout << "Client certificate and key: "
                  << std::filesystem::absolute(folder / "client.pem").string() << ", "
                  << std::filesystem::absolute(folder / "client-key.pem").string() << std::endl;
    }
    return tls;
}

// Encoding_Name gives an empty name for a number outside the enum, so an unknown value such as 42
// is printed as "42".
std::string EncodingName(int encoding)
{
    const std::string name = gnmi::Encoding_Name(static_cast<gnmi::Encoding>(encoding));
    return name.empty() ? std::to_string(encoding) : name;
}

void Report(const std::string &line)
{
    // One write per line keeps the lines of concurrent calls whole.
    std::cout << (line + "\n") << std::flush;
}

TargetResponder MakeResponder(DeviceData &data, const Options &options)
{
    TargetResponder responder;
    // Captures the options by value. An empty user or password skips just that one check.
    // Capabilities is reported here because its answer comes from the announcement set in main,
    // not from a handler of its own.
    responder.admit = [options](const RecordedCall &call) {
        const bool userOk = options.user.empty() || call.Metadata("username") == options.user;
        const bool passwordOk
            = options.password.empty() || call.Metadata("password") == options.password;
        if (!userOk || !passwordOk) {
            Report(call.method + ": refused the user name \"" + call.Metadata("username")
                + "\" or its password");
            return grpc::Status(grpc::StatusCode::UNAUTHENTICATED, "wrong user name or password");
        }
        if (call.method == "Capabilities") {
            Report("Capabilities");
        }
        return grpc::Status::OK;
    };
    // The handlers hold data by reference, so data must outlive the responder; main declares data
    // before the target and resets the target first.
    responder.get = [&data](const gnmi::GetRequest &request, gnmi::GetResponse *response) {
        std::string paths;
        for (const gnmi::Path &path : request.path()) {
            paths += " " + DeviceData::PathText(path);
        }
        // The call is made before reporting so that the line can carry the failure text.
        grpc::Status status = data.Get(request, response);
        Report("Get" + paths + " (" + gnmi::GetRequest::DataType_Name(request.type()) + ", "
            + EncodingName(request.encoding()) + ")"
            + (status.ok() ? "" : ": " + status.error_message()));
        return status;
    };
    responder.set = [&data](const gnmi::SetRequest &request, gnmi::SetResponse *response) {
        std::string changes;
        // Changes are listed as deletes, then replaces, then updates, whatever order the request
        // gives its fields in.
        for (const gnmi::Path &path : request.delete_()) {
            changes += " delete " + DeviceData::PathText(path);
        }
        for (const gnmi::Update &update : request.replace()) {
            changes += " replace " + DeviceData::PathText(update.path());
        }
        for (const gnmi::Update &update : request.update()) {
            changes += " update " + DeviceData::PathText(update.path());
        }
        grpc::Status status = data.Set(request, response);
        Report("Set" + changes + (status.ok() ? "" : ": " + status.error_message()));
        return status;
    };
    const int intervalMs = options.intervalMs;
    const size_t endAfter = size_t(options.endStreamsAfter);
    // Turns the first request of a call into a script of what to send: the initial set, the stream
    // responses and their interval, or a failure before any response.
    responder.subscribe = [&data, intervalMs, endAfter](const gnmi::SubscribeRequest &request) {
        SubscribeScript script;
        // A call whose first request is not a subscription list fails with INVALID_ARGUMENT before
        // sending anything.
        if (!request.has_subscribe()) {
            script.failBeforeFirst = true;
            script.endStatus = grpc::Status(
                grpc::StatusCode::INVALID_ARGUMENT, "the first request must be a subscription");
            return script;
        }
        const gnmi::SubscriptionList list = request.subscribe();
        std::vector<gnmi::Path> paths;
        bool sampled = false;
        uint64_t intervalNs = 0;
        std::string text;
        for (const gnmi::Subscription &subscription : list.subscription()) {
            paths.push_back(subscription.path());
            // One SAMPLE subscription is enough to make the stream send every leaf. The interval
            // is the first non-zero sample_interval: intervals 0, 5000000000 and 1000000000 give
            // 5000000000 ns.
            sampled = sampled || subscription.mode() == gnmi::SAMPLE;
            if (intervalNs == 0) {
                intervalNs = subscription.sample_interval();
            }
            text += " " + DeviceData::PathText(subscription.path()) + " "
                + gnmi::SubscriptionMode_Name(subscription.mode());
        }
        Report("Subscribe " + gnmi::SubscriptionList::Mode_Name(list.mode()) + text + " ("
            + EncodingName(list.encoding()) + ")");
        gnmi::Notification probe;
        // Resolving the paths once up front turns a path that names no data into the call's end
        // status before the first response, instead of an empty answer.
        if (grpc::Status found = data.Leaves(list.prefix(), paths, false, &probe); !found.ok()) {
            script.failBeforeFirst = true;
            script.endStatus = found;
            return script;
        }
        // The prefix and paths are copied into the lambdas because list is a local that ends when
        // this handler returns.
        const gnmi::Path prefix = list.prefix();
        // Everything at the start and for every poll; a sampled stream sends every leaf
        // each interval, any other only the counters, which change all the time.
        const auto current = [&data, prefix, paths](bool countersOnly) {
            std::optional<gnmi::SubscribeResponse> response(std::in_place);
            data.Leaves(prefix, paths, countersOnly, response->mutable_update());
            // A notification without updates becomes nullopt, so makeSet leaves it out of the set.
            if (response->update().update_size() == 0) {
                response.reset();
            }
            return response;
        };
        const bool updatesOnly = list.updates_only();
        // With updates_only the set is empty; otherwise it holds at most one response carrying
        // every leaf.
        script.makeSet = [current, updatesOnly] {
            std::vector<gnmi::SubscribeResponse> set;
            if (!updatesOnly) {
                if (std::optional<gnmi::SubscribeResponse> response = current(false)) {
                    set.push_back(*response);
                }
            }
            return set;
        };
        // Without any SAMPLE subscription only the counters are sent, because nothing else changes
        // by itself.
        script.makeStreamResponse = [current, sampled] { return current(!sampled); };
        script.streamCount = endAfter;
        // A nanosecond interval is cut down to whole microseconds, e.g. 2500000000 ns becomes
        // 2500000 µs; without one, the --interval default of 1000 ms becomes 1000000 µs.
        script.interval = intervalNs > 0
            ? std::chrono::duration_cast<std::chrono::microseconds>(
                std::chrono::nanoseconds(intervalNs))
            : std::chrono::microseconds(std::chrono::milliseconds(intervalMs));
        return script;
    };
    return responder;
}

} // namespace

int main(int argc, char **argv)
{
    int code = 0;
    std::optional<Options> options = ParseOptions(argc, argv, code);
    if (!options) {
        return code;
    }
    // Ctrl+C and kill are taken by sigwait below, not by whichever thread they hit.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Blocked before the target is made, so every thread started after this line inherits the
    // block. Done any later, a signal could reach such a thread and end the process by its default
    // action instead of reaching sigwait.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    TargetTls tls;
    if (!options->tlsFolder.empty()) {
        std::optional<TargetTls> prepared = PrepareTls(*options);
        if (!prepared) {
            return 1;
        }
        // Without --tls, tls keeps an empty certificate, which the startup message below reports
        // as plaintext.
        tls = *prepared;
    }
    // Declared before target so that it is destroyed after the target, whose handlers use it.
    DeviceData data(options->extraInterfaces, options->repetitiveMegabytes);
    data.SetJsonLayout(options->jsonLayout);
    std::optional<FakeTarget> target;
    const std::string address = options->host + ":" + std::to_string(options->port);
    try {
        // Construction throws when the address cannot be served; only the address is reported, not
        // the exception's text.
        target.emplace(tls, address);
    } catch (const std::exception &) {
        std::cerr << "kestravo-faketarget: cannot listen on " << address << "\n";
        return 1;
    }
    target->SetCapabilities(DeviceData::Capabilities(options->encodings));
    target->SetResponder(MakeResponder(data, *options));
    // Port() reports the port actually bound, which is the only way to learn it when --port 0 was
    // given.
    std::cout << "Listening on " << options->host << ":" << target->Port() << " ("
              << (tls.certificate.empty() ? "plaintext" : (options->mutual ? "mutual TLS" : "TLS"))
              << (options->user.empty() && options->password.empty() ? "" : ", login checked")
              << ")" << std::endl;

    int received = 0;
    // Blocks the main thread until SIGINT or SIGTERM arrives; the signal's number in received is
    // not used.
    sigwait(&stopSignals, &received);
    Report("Stopping");
    // The target is torn down here, while data is still alive, before main returns 0.
    target.reset();
    return 0;
}
