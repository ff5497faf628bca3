// A large Get answer turned into update texts, beside protobuf's own parse of the same
// serialized answer. The figure that matters is the ratio of the two, measured in one run:
// building the texts should cost no more than parsing the answer did.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gnmi/gnmi.pb.h"
#include "ratioreporter.h"
#include "updatetext.h"

namespace {

// Builds one synthetic gNMI Get answer with exactly UpdateCount updates, serializes it once, and
// times two things on those same bytes: protobuf parsing them, and kestravo::UpdateTexts on an
// already parsed copy. MakeAnswer makes the message, SerializedAnswer caches its bytes for both
// benchmarks, and main hands the two mean times to RatioReporter, which prints their ratio after
// the console table. Both benchmarks divide their byte counts by UpdateCount, so the answer must
// hold exactly that many updates for the per-update counters to be right.
constexpr int UpdateCount = 100000;

// Selects which TypedValue field MakeAnswer's switch fills for a leaf, so the answer mixes
// varints, strings, booleans, doubles, JSON and leaf-lists.
enum class Kind { Counter, Uint, Text, Flag, Real, Json, List };

// Each Leaf becomes one update per port, with the path interfaces/interface[name=port] followed by
// these elements.
struct Leaf
{
    // Elements after interfaces/interface[name=...]; a '|' marks where the workload
    // inserts a second keyed list.
    std::vector<const char *> elements;
    Kind kind;
};

// The table holds 50 leaves, and 100000 / 50 gives exactly 2000 notifications.
const Leaf interfaceLeaves[] = {
    { { "state", "counters", "in-octets" }, Kind::Counter },
    { { "state", "counters", "out-octets" }, Kind::Counter },
    { { "state", "counters", "in-unicast-pkts" }, Kind::Counter },
    { { "state", "counters", "out-unicast-pkts" }, Kind::Counter },
    { { "state", "counters", "in-broadcast-pkts" }, Kind::Counter },
    { { "state", "counters", "out-broadcast-pkts" }, Kind::Counter },
    { { "state", "counters", "in-multicast-pkts" }, Kind::Counter },
    { { "state", "counters", "out-multicast-pkts" }, Kind::Counter },
    { { "state", "counters", "in-discards" }, Kind::Counter },
    { { "state", "counters", "out-discards" }, Kind::Counter },
    { { "state", "counters", "in-errors" }, Kind::Counter },
    { { "state", "counters", "out-errors" }, Kind::Counter },
    { { "state", "counters", "in-fcs-errors" }, Kind::Counter },
    { { "state", "counters", "carrier-transitions" }, Kind::Counter },
    { { "state", "counters", "last-clear" }, Kind::Counter },
    { { "state", "oper-status" }, Kind::Text },
    { { "state", "admin-status" }, Kind::Text },
    { { "state", "type" }, Kind::Text },
    { { "state", "description" }, Kind::Text },
    { { "state", "mtu" }, Kind::Uint },
    { { "state", "ifindex" }, Kind::Uint },
    { { "state", "last-change" }, Kind::Counter },
    { { "state", "enabled" }, Kind::Flag },
    { { "state", "loopback-mode" }, Kind::Flag },
    { { "config", "mtu" }, Kind::Uint },
    { { "config", "description" }, Kind::Text },
    { { "config", "enabled" }, Kind::Flag },
    { { "config" }, Kind::Json },
    { { "hold-time", "state", "up" }, Kind::Uint },
    { { "hold-time", "state", "down" }, Kind::Uint },
    { { "ethernet", "state", "port-speed" }, Kind::Text },
    { { "ethernet", "state", "negotiated-port-speed" }, Kind::Text },
    { { "ethernet", "state", "duplex-mode" }, Kind::Text },
    { { "ethernet", "state", "mac-address" }, Kind::Text },
    { { "ethernet", "state", "counters", "in-crc-errors" }, Kind::Counter },
    { { "ethernet", "state", "counters", "in-oversize-frames" }, Kind::Counter },
    { { "ethernet", "state", "counters", "in-jabber-frames" }, Kind::Counter },
    { { "ethernet", "state", "counters", "in-mac-pause-frames" }, Kind::Counter },
    { { "ethernet", "state", "counters", "out-mac-pause-frames" }, Kind::Counter },
    { { "subinterfaces", "subinterface|index", "state", "counters", "in-octets" }, Kind::Counter },
    { { "subinterfaces", "subinterface|index", "state", "counters", "out-octets" }, Kind::Counter },
    { { "subinterfaces", "subinterface|index", "ipv4", "addresses", "address|ip", "state",
          "prefix-length" },
        Kind::Uint },
    { { "subinterfaces", "subinterface|index", "ipv4", "addresses", "address|ip", "state",
          "origin" },
        Kind::Text },
    { { "subinterfaces", "subinterface|index", "ipv6", "state", "enabled" }, Kind::Flag },
    { { "subinterfaces", "subinterface|index", "ipv6", "addresses", "address|ip" }, Kind::Json },
    { { "transceiver", "state", "input-power", "instant" }, Kind::Real },
    { { "transceiver", "state", "output-power", "instant" }, Kind::Real },
    { { "transceiver", "state", "laser-bias-current", "instant" }, Kind::Real },
    { { "transceiver", "state", "temperature", "instant" }, Kind::Real },
    { { "transceiver", "state", "supported-speeds" }, Kind::List },
};

// Counts the table at compile time, so adding or removing leaves changes the number of ports
// needed to reach UpdateCount.
constexpr int LeavesPerInterface = sizeof interfaceLeaves / sizeof interfaceLeaves[0];

// Fills the answer a router with 2,000 ports gives to a Get of /interfaces: one
// notification per port, one update per leaf.
gnmi::GetResponse MakeAnswer()
{
    gnmi::GetResponse response;
    // A fixed nonzero seed makes every run build the same answer; the three shifts are an
    // xorshift64 step, and a zero seed would stay zero forever.
    uint64_t seed = 0x9e3779b97f4a7c15ull;
    auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed;
    };
    // Adds ports until notifications times leaves reaches UpdateCount; the last port, i = 1999, is
    // named Ethernet42/32 (1 + 1999/48, 1 + 1999%48).
    for (int i = 0; response.notification_size() * LeavesPerInterface < UpdateCount; ++i) {
        const std::string port
            = "Ethernet" + std::to_string(1 + i / 48) + "/" + std::to_string(1 + i % 48);
        gnmi::Notification *notification = response.add_notification();
        // The +i keeps each notification's timestamp distinct.
        notification->set_timestamp(1765843200000000000ll + i);
        for (const Leaf &leaf : interfaceLeaves) {
            // Counts the updates in earlier notifications plus those in this one, so the total
            // stops at exactly UpdateCount even when it is not a multiple of LeavesPerInterface;
            // with 50 leaves and 100000 updates it never breaks early.
            if (notification->update_size()
                    + (response.notification_size() - 1) * LeavesPerInterface
                >= UpdateCount)
                break;
            gnmi::Update *update = notification->add_update();
            gnmi::Path *path = update->mutable_path();
            path->set_origin("openconfig");
            path->add_elem()->set_name("interfaces");
            gnmi::PathElem *interface = path->add_elem();
            interface->set_name("interface");
            (*interface->mutable_key())["name"] = port;
            for (const char *element : leaf.elements) {
                const std::string text(element);
                const size_t bar = text.find('|');
                gnmi::PathElem *elem = path->add_elem();
                elem->set_name(text.substr(0, bar));
                if (bar == std::string::npos)
                    continue;
                // An "index" key always gets "0"; any other key gets an address made from the port
                // number, for example i = 1999 gives 10.7.249.1.
                const std::string key = text.substr(bar + 1);
                (*elem->mutable_key())[key] = key == "index"
                    ? "0"
                    : "10." + std::to_string(i / 250) + "." + std::to_string(i % 250) + ".1";
            }
            gnmi::TypedValue *val = update->mutable_val();
            switch (leaf.kind) {
            case Kind::Counter:
                // A random right shift of 0 to 49 bits spreads counter sizes, so the serialized
                // varints range from short to the full ten bytes.
                val->set_uint_val(next() >> (next() % 50));
                break;
            case Kind::Uint:
                // Values fall between 0 and 9216.
                val->set_uint_val(next() % 9217);
                break;
            case Kind::Text:
                // The ternary picks either the short "UP" or a long description that contains the
                // port name.
                val->set_string_val(next() % 2 ? "UP" : "Uplink to spine-3, port " + port);
                break;
            case Kind::Flag:
                val->set_bool_val(next() % 2);
                break;
            case Kind::Real:
                // Gives values from -40.0 up to 59.999 in steps of 0.001.
                val->set_double_val(static_cast<double>(next() % 100000) / 1000.0 - 40.0);
                break;
            case Kind::Json:
                val->set_json_ietf_val(R"({"openconfig-interfaces:name":")" + port
                    + R"(","mtu":9216,"enabled":true,"description":"core link"})");
                break;
            case Kind::List:
                for (const char *speed : { "SPEED_10GB", "SPEED_25GB", "SPEED_100GB" })
                    val->mutable_leaflist_val()->add_element()->set_string_val(speed);
                break;
            }
        }
    }
    return response;
}

const std::string &SerializedAnswer()
{
    // This function-local static is built and serialized on the first call only; both benchmarks
    // share the bytes, and that first call happens before any timed loop.
    static const std::string bytes = MakeAnswer().SerializeAsString();
    return bytes;
}

void BM_ParseGetResponse(benchmark::State &state)
{
    const std::string &bytes = SerializedAnswer();
    for (auto _ : state) {
        gnmi::GetResponse response;
        // DoNotOptimize on the returned bool and ClobberMemory stop the compiler from dropping the
        // parse as unused work.
        benchmark::DoNotOptimize(response.ParseFromString(bytes));
        benchmark::ClobberMemory();
    }
    // Reports the serialized size per update, which puts the text size of the other benchmark in
    // proportion.
    state.counters["serialized_bytes_per_update"] = static_cast<double>(bytes.size()) / UpdateCount;
}
BENCHMARK(BM_ParseGetResponse)->Unit(benchmark::kMillisecond);

void BM_GetResponseUpdateTexts(benchmark::State &state)
{
    gnmi::GetResponse response;
    // The answer is parsed once, outside the loop, so the timed work is text building alone.
    response.ParseFromString(SerializedAnswer());
    size_t bytes = 0;
    for (auto _ : state) {
        std::vector<std::string> texts = kestravo::UpdateTexts(response);
        benchmark::DoNotOptimize(texts.data());
        // The reset makes the counter reflect only the last iteration's texts rather than a sum
        // over all iterations.
        bytes = 0;
        for (const std::string &text : texts)
            bytes += text.size();
    }
    state.counters["text_bytes_per_update"] = static_cast<double>(bytes) / UpdateCount;
}
BENCHMARK(BM_GetResponseUpdateTexts)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // The lambda runs in Finalize, after the console table has been printed.
    return RatioReporter::Main(argc, argv, [](const RatioReporter &times) {
        const double parse = times.Time("BM_ParseGetResponse");
        const double text = times.Time("BM_GetResponseUpdateTexts");
        // Time returns 0 for a benchmark that did not run, for example one left out by a filter;
        // this check then prints no ratio rather than dividing by zero.
        if (parse > 0 && text > 0)
            std::printf("ratio text building / parse: %.3f (goal <= 1.0)\n", text / parse);
    });
}
