/*
 * Runs the built kestravo-faketarget as a child process and talks to it over gNMI with gNMIClient.
 * ToolProcess starts it on port 0, learns the chosen port from its standard output and stops it at
 * the end; Connected makes a client for that port. Received and Subscribing collect the responses
 * of a Subscribe made on its own thread, which tests wait for, cancel and join. The tests cover
 * the help text, Capabilities, Get and Set with replace, merge and list keys, escaped text,
 * generated data of a chosen size, Subscribe modes, and TLS with a login.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gnmiclient.h"
#include "testcertificates.h"

extern char **environ;

using kestravo::gNMIClient;
using kestravo::testsupport::TempDir;

namespace {

std::string ReadAll(const std::string &file)
{
    // A file not yet written gives an empty string, which the port search below keeps polling
    // past.
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The built kestravo-faketarget as its own process on an OS-chosen port, as a user
// starts it; its standard output goes to a file. Stopped with SIGTERM at the end.
class ToolProcess
{
public:
    explicit ToolProcess(std::vector<std::string> options)
    {
        output = folder.Path() + "/output.txt";
        // Port 0 lets the OS pick a free port; the test's options follow in the order given.
        std::vector<std::string> words { KESTRAVO_FAKETARGET, "--port", "0" };
        words.insert(words.end(), options.begin(), options.end());
        std::vector<char *> argv;
        for (std::string &word : words) {
            // The pointers point into words, which outlives the posix_spawn call that reads them.
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Only the child's standard output goes to the file; its standard error stays with the
        // test's.
        posix_spawn_file_actions_addopen(
            &actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            // pid -1 keeps the destructor from signalling anything, and port stays 0, which each
            // test asserts against.
            pid = -1;
            return;
        }
        // The port is read from the tool's own "Listening on" line, polled every 20 ms for up to
        // 20 s; after a timeout port stays 0 and the failing test prints the output.
        const std::regex listening("Listening on 127\\.0\\.0\\.1:([0-9]+)");
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until) {
            std::smatch found;
            const std::string text = Output();
            if (std::regex_search(text, found, listening)) {
                port = std::stoi(found[1]);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~ToolProcess()
    {
        if (pid > 0) {
            // SIGTERM, then waitpid so the child is reaped; the members, the output folder among
            // them, go only after this body, once the process has stopped.
            kill(pid, SIGTERM);
            int status = 0;
            waitpid(pid, &status, 0);
        }
    }
    ToolProcess(const ToolProcess &) = delete;
    ToolProcess &operator=(const ToolProcess &) = delete;

    std::string Output() const { return ReadAll(output); }

    int port = 0;

private:
    TempDir folder;
    std::string output;
    pid_t pid = -1;
};

std::unique_ptr<gNMIClient> Connected(const ToolProcess &tool, const std::string &user = "",
    const std::string &password = "", const std::string &caFile = "")
{
    // A failed Connect fails the test but the client is still returned, so later calls report
    // their own errors.
    auto client
        = std::make_unique<gNMIClient>("127.0.0.1", tool.port, 20, user, password, caFile, "", "");
    EXPECT_TRUE(client->Connect());
    return client;
}

// The responses of one Subscribe on its own thread, as the program's stream thread gets them.
struct Received
{
    std::mutex lock;
    std::vector<gnmi::SubscribeResponse> responses;

    size_t Count()
    {
        std::lock_guard guard(lock);
        return responses.size();
    }
    bool WaitFor(size_t count)
    {
        // Polls every 10 ms for up to 10 s; the result is whether count responses arrived, read
        // once more under the lock.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (Count() < count && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return Count() >= count;
    }
};

std::thread Subscribing(gNMIClient &client, const std::string &listMode, const std::string &path,
    const std::string &mode, Received &received)
{
    // client and received are captured by reference, so both must outlive the thread; the strings
    // are copied.
    return std::thread([&client, listMode, path, mode, &received] {
        client.Subscribe(
            listMode, path, mode, 0,
            [&received](gNMIClient *, gnmi::SubscribeResponse response, bool) {
                // The callback runs on the subscribing thread while the test thread reads Count,
                // hence the lock.
                std::lock_guard guard(received.lock);
                received.responses.push_back(std::move(response));
            },
            nullptr, "");
    });
}

// Matches on the last path element only; 0 when no update names that leaf.
uint64_t LeafValue(const gnmi::SubscribeResponse &response, const std::string &leaf)
{
    for (const gnmi::Update &update : response.update().update()) {
        const auto &elems = update.path().elem();
        if (!elems.empty() && elems[elems.size() - 1].name() == leaf) {
            return update.val().uint_val();
        }
    }
    return 0;
}

TEST(FakeTargetTool, HelpDescribesTheOptions)
{
    const std::string command = std::string(KESTRAVO_FAKETARGET) + " --help";
    FILE *pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string text;
    char buffer[512];
    // Reads the help text to the end; pclose returning 0 means the tool exited normally with
    // status 0.
    while (size_t got = fread(buffer, 1, sizeof buffer, pipe)) {
        text.append(buffer, got);
    }
    EXPECT_EQ(pclose(pipe), 0);
    for (const char *option : { "--port", "--tls", "--user", "--password", "--interval",
             "--interfaces", "--repetitive-values", "--end-streams-after" }) {
        EXPECT_NE(text.find(option), std::string::npos) << option;
    }
}

TEST(FakeTargetTool, AnswersCapabilitiesGetAndSet)
{
    ToolProcess tool({});
    // Port 0 here means the tool never printed its port; its output shows why.
    ASSERT_NE(tool.port, 0) << tool.Output();
    std::unique_ptr<gNMIClient> client = Connected(tool);

    kestravo::CapabilitiesResult capabilities = client->Capabilities();
    EXPECT_EQ(capabilities.encodings, (std::vector<std::string> { "JSON", "JSON_IETF" }));
    EXPECT_EQ(capabilities.models,
        (std::vector<std::string> {
            "openconfig-interfaces", "openconfig-system", "openconfig-network-instance" }));
    EXPECT_EQ(capabilities.gnmiVersion, "0.10.0");
    EXPECT_EQ(client->encoding, gnmi::JSON_IETF);

    // JSON_IETF names the module of the members at the top of the value.
    std::vector<std::string> system = client->Get("ALL", "system/config", false);
    ASSERT_EQ(system.size(), 1u) << client->LastErrorText();
    EXPECT_NE(system[0].find(R"("openconfig-system:hostname":"dev01")"), std::string::npos)
        << system[0];

    ASSERT_TRUE(client->Set("UPDATE", "interfaces/interface[name=eth0]/config", R"("mtu":9000)"))
        << client->LastErrorText();
    std::vector<std::string> mtu = client->Get("ALL", "interfaces/interface[name=eth0]", false);
    ASSERT_EQ(mtu.size(), 1u);
    EXPECT_NE(mtu[0].find(R"("mtu":9000)"), std::string::npos) << mtu[0];

    // A string where mtu holds a number is refused with a type error, and a list entry that does
    // not exist gives no texts and a "no data" error.
    EXPECT_FALSE(client->Set("UPDATE", "interfaces/interface[name=eth0]/config", R"("mtu":"big")"));
    EXPECT_NE(client->LastErrorText().find("wrong type"), std::string::npos);
    EXPECT_TRUE(client->Get("ALL", "interfaces/interface[name=nothing]", false).empty());
    EXPECT_NE(client->LastErrorText().find("no data"), std::string::npos);
}

TEST(FakeTargetTool, ReplaceAtALeafChangesThatLeafAlone)
{
    ToolProcess tool({});
    ASSERT_NE(tool.port, 0) << tool.Output();
    std::unique_ptr<gNMIClient> client = Connected(tool);

    // Each replace names a single leaf; the checks below find that leaf's siblings hostname,
    // motd-banner and description still there.
    ASSERT_TRUE(client->SetJson("REPLACE", "system/config/domain-name", R"("example.org")"))
        << client->LastErrorText();
    ASSERT_TRUE(client->SetJson("REPLACE", "interfaces/interface[name=eth1]/config/mtu", "1400"))
        << client->LastErrorText();
    std::vector<std::string> system = client->Get("ALL", "system/config", false);
    ASSERT_EQ(system.size(), 1u) << client->LastErrorText();
    for (const char *member : { R"("openconfig-system:domain-name":"example.org")",
             R"("openconfig-system:hostname":"dev01")",
             R"("openconfig-system:motd-banner":"Authorised access only")" }) {
        EXPECT_NE(system[0].find(member), std::string::npos) << member << " in " << system[0];
    }
    std::vector<std::string> eth1
        = client->Get("ALL", "interfaces/interface[name=eth1]/config", false);
    ASSERT_EQ(eth1.size(), 1u) << client->LastErrorText();
    EXPECT_NE(eth1[0].find(R"("openconfig-interfaces:mtu":1400)"), std::string::npos) << eth1[0];
    EXPECT_NE(
        eth1[0].find(R"("openconfig-interfaces:description":"server rack 4")"), std::string::npos)
        << eth1[0];
    // Below a leaf there is nothing to change.
    EXPECT_FALSE(client->SetJson("REPLACE", "system/config/hostname/x", "1"));
    EXPECT_NE(client->LastErrorText().find("is a leaf"), std::string::npos);
}

// The protocol list has two BGP entries that differ only in their second key: a change
// reaches the entry that all its keys name, and a path that leaves a key out is refused
// rather than taken for the first entry it matches.
TEST(FakeTargetTool, AChangeOfAListEntryNeedsAllItsKeys)
{
    ToolProcess tool({});
    ASSERT_NE(tool.port, 0) << tool.Output();
    std::unique_ptr<gNMIClient> client = Connected(tool);
    const std::string protocols = "network-instances/network-instance[name=DEFAULT]/protocols/";
    const auto as = [&](const std::string &entry) {
        const std::vector<std::string> texts
            = client->Get("ALL", protocols + entry + "/bgp/global/config/as", false);
        // Returns the error text in place of a value, so a failed Get shows in the assertion
        // message.
        return texts.size() == 1 ? texts[0] : "failed: " + client->LastErrorText();
    };
    const std::string first = "protocol[identifier=BGP][name=bgp]";
    const std::string second = "protocol[identifier=BGP][name=bgp2]";
    ASSERT_NE(as(first).find("65001"), std::string::npos) << as(first);
    ASSERT_NE(as(second).find("65002"), std::string::npos) << as(second);

    ASSERT_TRUE(client->Set("UPDATE", protocols + second + "/bgp/global/config", R"("as":65123)"))
        << client->LastErrorText();
    EXPECT_NE(as(second).find("65123"), std::string::npos) << as(second);
    EXPECT_NE(as(first).find("65001"), std::string::npos) << as(first);

    // One path leaves the name key out and one gives it as a wildcard; each must be refused, and
    // the checks after show neither entry changed.
    for (const char *partial : { "protocol[identifier=BGP]", "protocol[identifier=BGP][name=*]" }) {
        SCOPED_TRACE(partial);
        EXPECT_FALSE(
            client->Set("UPDATE", protocols + partial + "/bgp/global/config", R"("as":65124)"));
        EXPECT_NE(client->LastErrorText().find("names its key name"), std::string::npos)
            << client->LastErrorText();
    }
    EXPECT_NE(as(first).find("65001"), std::string::npos) << as(first);
    EXPECT_NE(as(second).find("65123"), std::string::npos) << as(second);
}

TEST(FakeTargetTool, TextLeavesHoldEscapedCharactersAsThemselves)
{
    ToolProcess tool({});
    ASSERT_NE(tool.port, 0) << tool.Output();
    std::unique_ptr<gNMIClient> client = Connected(tool);

    // A quote, a backslash, a control character and non-ASCII, escaped as JSON writes them:
    // a Get writes them back the same way.
    ASSERT_TRUE(client->SetJson(
        "REPLACE", "system/config/login-banner", R"("say \"hi\" at C:\\new\u0001 caf\u00e9")"))
        << client->LastErrorText();
    // Raw non-ASCII bytes and a \t escape must come back exactly as sent.
    ASSERT_TRUE(
        client->SetJson("UPDATE", "system/config", "{\"motd-banner\":\"tab\\there \xe6\x97\xa5\"}"))
        << client->LastErrorText();
    std::vector<std::string> system = client->Get("ALL", "system/config", false);
    ASSERT_EQ(system.size(), 1u) << client->LastErrorText();
    for (const std::string member :
        { R"("openconfig-system:login-banner":"say \"hi\" at C:\\new\u0001 caf)"
          "\xc3\xa9\"",
            "\"openconfig-system:motd-banner\":\"tab\\there \xe6\x97\xa5\"",
            R"("openconfig-system:hostname":"dev01")" }) {
        EXPECT_NE(system[0].find(member), std::string::npos) << member << " in " << system[0];
    }
    // A string that a device refuses is refused here too.
    EXPECT_FALSE(client->SetJson("REPLACE", "system/config/login-banner", "\"a\\x\""));
}

TEST(FakeTargetTool, ServesAsManyInterfacesAsAsked)
{
    ToolProcess tool({ "--interfaces", "2000" });
    ASSERT_NE(tool.port, 0) << tool.Output();
    std::unique_ptr<gNMIClient> client = Connected(tool);
    std::vector<std::string> all = client->Get("ALL", "interfaces", false);
    ASSERT_EQ(all.size(), 1u) << client->LastErrorText();
    // The last expected name and the one after it check the count at its end.
    EXPECT_NE(all[0].find(R"("name":"eth2002")"), std::string::npos);
    EXPECT_EQ(all[0].find(R"("name":"eth2003")"), std::string::npos);
    std::vector<std::string> last
        = client->Get("ALL", "interfaces/interface[name=eth2002]/config/description", false);
    ASSERT_EQ(last.size(), 1u) << client->LastErrorText();
    EXPECT_NE(last[0].find("port 2002"), std::string::npos) << last[0];
}

TEST(FakeTargetTool, ServesRepetitiveValuesOfTheAskedSize)
{
    ToolProcess tool({ "--repetitive-values", "3" });
    ASSERT_NE(tool.port, 0) << tool.Output();
    std::unique_ptr<gNMIClient> client = Connected(tool);
    std::vector<std::string> blobs = client->Get("ALL", "blobs", false);
    ASSERT_EQ(blobs.size(), 1u) << client->LastErrorText();
    // Three values of one million bytes each, plus under a thousand bytes of JSON around them.
    EXPECT_GT(blobs[0].size(), 3000000u);
    EXPECT_LT(blobs[0].size(), 3001000u);
    EXPECT_NE(blobs[0].find(R"(blob2":")" + std::string(1000000, 'A') + R"(")"), std::string::npos);
    EXPECT_EQ(blobs[0].find("blob3"), std::string::npos);
}

TEST(FakeTargetTool, SubscribeOnceSendsTwoKeyEntriesAndSync)
{
    ToolProcess tool({});
    ASSERT_NE(tool.port, 0) << tool.Output();
    std::unique_ptr<gNMIClient> client = Connected(tool);
    Received received;
    // ONCE ends the stream by itself, so join waits for Subscribe to return: one response with the
    // values, then one sync response.
    Subscribing(*client, "ONCE", "network-instances/network-instance[name=DEFAULT]/protocols",
        "TARGET", received)
        .join();
    EXPECT_EQ(client->LastErrorText(), "");
    ASSERT_EQ(received.responses.size(), 2u);
    EXPECT_TRUE(received.responses[1].sync_response());
    bool twoKeys = false;
    for (const gnmi::Update &update : received.responses[0].update().update()) {
        for (const gnmi::PathElem &elem : update.path().elem()) {
            // Looks for a protocol element carrying exactly both keys, so an update's path names
            // the entry fully.
            twoKeys = twoKeys
                || (elem.name() == "protocol" && elem.key().size() == 2
                    && elem.key().at("identifier") == "BGP" && elem.key().at("name") == "bgp");
        }
    }
    EXPECT_TRUE(twoKeys);
}

TEST(FakeTargetTool, SubscribeStreamSendsGrowingCountersAtTheChosenRate)
{
    ToolProcess tool({ "--interval", "50" });
    ASSERT_NE(tool.port, 0) << tool.Output();
    std::unique_ptr<gNMIClient> client = Connected(tool);
    Received received;
    std::thread stream = Subscribing(
        *client, "STREAM", "interfaces/interface[name=eth0]/state/counters", "ON_CHANGE", received);
    // The values, the sync response, then three updates.
    const bool arrived = received.WaitFor(5);
    // The stream runs until cancelled, so it is cancelled and joined before the ASSERT, which
    // would otherwise leave a joinable thread to be destroyed and end the process.
    client->CancelStream();
    stream.join();
    ASSERT_TRUE(arrived);
    std::lock_guard guard(received.lock);
    EXPECT_TRUE(received.responses[1].sync_response());
    // Responses 2 and 4 are the first and third updates after sync, and in-octets must have grown
    // between them.
    EXPECT_LT(LeafValue(received.responses[2], "in-octets"),
        LeafValue(received.responses[4], "in-octets"));
}

TEST(FakeTargetTool, EndStreamsAfterClosesAStreamByItselfWithAnOkStatus)
{
    ToolProcess tool({ "--interval", "20", "--end-streams-after", "3" });
    ASSERT_NE(tool.port, 0) << tool.Output();
    std::unique_ptr<gNMIClient> client = Connected(tool);
    Received received;
    std::atomic<bool> returned = false;
    std::thread stream([&] {
        client->Subscribe(
            "STREAM", "interfaces/interface[name=eth0]/state/counters", "ON_CHANGE", 0,
            [&received](gNMIClient *, gnmi::SubscribeResponse response, bool) {
                std::lock_guard guard(received.lock);
                received.responses.push_back(std::move(response));
            },
            nullptr, "");
        // Set only when Subscribe returns, which with --end-streams-after happens without a
        // cancel.
        returned = true;
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!returned && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Read before CancelStream, so only an end the tool chose counts; the cancel then keeps join
    // from hanging when the stream goes on.
    const bool ended = returned;
    client->CancelStream();
    stream.join();
    ASSERT_TRUE(ended) << "the stream goes on";
    // The values, the sync response and three updates.
    EXPECT_EQ(received.Count(), 5u);
    // The tool ended the stream with an OK status: no cancel and no error text.
    EXPECT_FALSE(client->StreamWasCancelled());
    EXPECT_EQ(client->StreamErrorText(), "");
}

TEST(FakeTargetTool, ServesTlsWithItsCaFileAndChecksTheLogin)
{
    TempDir certificates;
    // The tool serves TLS from the given folder, where the test then expects its CA file ca.pem.
    ToolProcess tool({ "--tls", certificates.Path(), "--user", "admin", "--password", "secret" });
    ASSERT_NE(tool.port, 0) << tool.Output();
    const std::string caFile = certificates.Path() + "/ca.pem";

    std::unique_ptr<gNMIClient> client = Connected(tool, "admin", "secret", caFile);
    EXPECT_EQ(client->Capabilities().gnmiVersion, "0.10.0") << client->LastErrorText();

    // A wrong password must be refused: no models come back and the error names the login.
    std::unique_ptr<gNMIClient> refused = Connected(tool, "admin", "wrong", caFile);
    EXPECT_TRUE(refused->Capabilities().models.empty());
    EXPECT_NE(refused->LastErrorText().find("wrong user name or password"), std::string::npos)
        << refused->LastErrorText();
}

} // namespace
