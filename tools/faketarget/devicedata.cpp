/*
 * Holds a fake device's data as an in-memory tree of DataNode values and answers gNMI
 * Capabilities, Get, Set and leaf-listing calls from it. The constructor builds interfaces, system
 * and network-instance subtrees with the small builders below. Each tree entry point goes through
 * Resolve, which walks a joined path through containers and keyed list entries and returns
 * pointers into the tree. Get turns the matches into JSON or JSON_IETF, Leaves flattens them into
 * one typed update per leaf, and Set runs deletes, then replaces, then updates against a snapshot
 * that is restored when any step is refused. Counter leaves store a base and a rate, and read as
 * growing with the time since `start`. Get, Set, Leaves and SetJsonLayout take `lock`; Resolve,
 * Ensure, Merge and the JSON writers rely on their caller holding it.
 */
#include "devicedata.h"

#include "targetdata.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace kestravo::faketarget {

namespace {

using Kind = DataNode::Kind;
using Type = DataNode::Type;

// Builds a leaf of the given type from its text form; `rate` is read only for counters, where
// LeafText adds rate per second of elapsed time to the base.
DataNode Leaf(const std::string &name, Type type, const std::string &text, uint64_t rate = 0)
{
    DataNode node;
    node.name = name;
    node.kind = Kind::Leaf;
    node.type = type;
    node.text = text;
    node.rate = rate;
    return node;
}

DataNode Text(const std::string &name, const std::string &text)
{
    return Leaf(name, Type::String, text);
}

DataNode Number(const std::string &name, const std::string &text)
{
    return Leaf(name, Type::Number, text);
}

// Bools are kept as the texts "true" and "false", which SetLeaf writes and CollectLeaves compares
// against.
DataNode Flag(const std::string &name, bool value)
{
    return Leaf(name, Type::Bool, value ? "true" : "false");
}

// A leaf-list keeps its values in `items` and leaves `text` empty.
DataNode Strings(const std::string &name, std::vector<std::string> items)
{
    DataNode node = Leaf(name, Type::StringList, "");
    node.items = std::move(items);
    return node;
}

// The starting value is kept as decimal text, so that LeafText and SetLeaf can read it back with
// stoull.
DataNode Counter(const std::string &name, uint64_t base, uint64_t rate)
{
    return Leaf(name, Type::Counter, std::to_string(base), rate);
}

// Sets no kind, so the node keeps DataNode's default kind; every list entry in this file is built
// this way with an empty name.
DataNode Container(const std::string &name, std::vector<DataNode> children)
{
    DataNode node;
    node.name = name;
    node.children = std::move(children);
    return node;
}

// `keys` names the leaves inside each entry that identify it; the order given here is the order
// AddEntryElem writes them into a path element.
DataNode List(const std::string &name, std::vector<std::string> keys, std::vector<DataNode> entries)
{
    DataNode node;
    node.name = name;
    node.kind = Kind::List;
    node.keys = std::move(keys);
    node.children = std::move(entries);
    return node;
}

// Only top containers carry a module; ResolveFrom and WriteJson hand it down to every descendant
// whose own module is empty.
DataNode Top(const std::string &module, DataNode node)
{
    node.module = module;
    return node;
}

// Builds one entry of the interface list, keyed by its "name" leaf. Counter rates come from
// octetsPerSecond: for 125000 the entry counts 125000 in-octets, 250 in-pkts, 62500 out-octets and
// 125 out-pkts per second, while both error counters stay fixed at 0.
DataNode Interface(const std::string &name, const std::string &description, bool up,
    const std::string &mtu, uint64_t octetsPerSecond)
{
    const std::string type = "iana-if-type:ethernetCsmacd";
    std::vector<DataNode> settings { Text("name", name), Text("type", type), Number("mtu", mtu),
        Text("description", description), Flag("enabled", true) };
    // The state starts as a copy of the config leaves, so both carry the same name, type, mtu,
    // description and enabled values before the status and counters are added.
    std::vector<DataNode> state = settings;
    state.push_back(Text("admin-status", "UP"));
    state.push_back(Text("oper-status", up ? "UP" : "DOWN"));
    // One packet per 500 octets; integer division drops any remainder, so a rate below 500 gives 0
    // packets per second.
    const uint64_t packets = octetsPerSecond / 500;
    state.push_back(Container("counters",
        { Counter("in-octets", 81234567, octetsPerSecond), Counter("in-pkts", 162469, packets),
            Counter("out-octets", 40617283, octetsPerSecond / 2),
            Counter("out-pkts", 81234, packets / 2), Counter("in-errors", 0, 0),
            Counter("out-errors", 0, 0) }));
    // One subinterface, whose state ends with a leaf whose text another leaf's text ends with
    // (index after ifindex), as devices write it.
    const std::string index = "5";
    // The subinterface entry is keyed by its "index" leaf, which appears both directly on the
    // entry and inside its config and state.
    const DataNode subinterface = Container("",
        { Number("index", index),
            Container("config",
                { Number("index", index), Text("description", "vlan " + index),
                    Flag("enabled", true) }),
            Container("state",
                { Text("name", name + "." + index), Text("description", "vlan " + index),
                    Flag("enabled", true), Text("admin-status", "UP"),
                    Text("oper-status", up ? "UP" : "DOWN"), Number("ifindex", index),
                    Number("index", index) }) });
    return Container("",
        { Text("name", name), Container("config", settings),
            Container("state", std::move(state)),
            Container("subinterfaces", { List("subinterface", { "index" }, { subinterface }) }) });
}

// Called twice, so that config and state each get their own copy of the same leaf-list.
DataNode AuthenticationMethods()
{
    return Strings("authentication-method",
        { "openconfig-aaa-types:LOCAL", "openconfig-aaa-types:TACACS_ALL" });
}

// Builds one entry of a list keyed by identifier and name: both keys appear as leaves of the entry
// itself, with the same leaves again in config and state, and the nodes in `more` are added after
// them.
DataNode Protocol(
    const std::string &identifier, const std::string &name, std::vector<DataNode> more)
{
    std::vector<DataNode> settings { Text("identifier", identifier), Text("name", name),
        Flag("enabled", true) };
    std::vector<DataNode> members { Text("identifier", identifier), Text("name", name),
        Container("config", settings), Container("state", settings) };
    for (DataNode &node : more) {
        members.push_back(std::move(node));
    }
    return Container("", std::move(members));
}

// A member name without the module in front of it.
std::string LocalName(const std::string &name)
{
    // Splits at the first colon only: "openconfig-system:system" gives "system", and a name
    // without a colon comes back unchanged.
    const size_t colon = name.find(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
}

// Returns the first child whose name matches exactly, or nullptr. The pointer refers into
// `node.children` and is only valid until that vector grows or shrinks.
DataNode *Child(DataNode &node, const std::string &name)
{
    for (DataNode &child : node.children) {
        if (child.name == name) {
            return &child;
        }
    }
    return nullptr;
}

// Only leaf children count as keys, so a container that shares a key's name is passed over.
const DataNode *Key(const DataNode &entry, const std::string &name)
{
    for (const DataNode &child : entry.children) {
        if (child.kind == Kind::Leaf && child.name == name) {
            return &child;
        }
    }
    return nullptr;
}

// The entry's key leaves make its path element, in the list's key order.
void AddEntryElem(gnmi::Path &path, const DataNode &list, const DataNode &entry)
{
    // A missing key leaf still gets its key in the element, with an empty value.
    gnmi::PathElem *elem = path.add_elem();
    elem->set_name(list.name);
    for (const std::string &key : list.keys) {
        const DataNode *leaf = Key(entry, key);
        (*elem->mutable_key())[key] = leaf == nullptr ? std::string() : leaf->text;
    }
}

// Each key in the element must be one of the list's keys and must match the entry's key leaf
// exactly, unless its value is "*". Keys that the element leaves out match anything, so an element
// with no keys matches every entry, and protocol[identifier=BGP] matches both BGP entries.
bool EntryMatches(const DataNode &list, const DataNode &entry, const gnmi::PathElem &elem)
{
    for (const auto &[key, value] : elem.key()) {
        if (std::find(list.keys.begin(), list.keys.end(), key) == list.keys.end()) {
            return false;
        }
        const DataNode *leaf = Key(entry, key);
        if (value != "*" && (leaf == nullptr || leaf->text != value)) {
            return false;
        }
    }
    return true;
}

std::string Quoted(const std::string &text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

// Accepts an optional leading minus followed by one or more decimal digits. "-", "+1" and "1.5"
// are all refused.
bool IsNumberText(const std::string &text)
{
    if (text.empty()) {
        return false;
    }
    size_t start = text[0] == '-' ? 1 : 0;
    return start < text.size()
        && std::all_of(text.begin() + static_cast<long>(start), text.end(),
            [](char c) { return c >= '0' && c <= '9'; });
}

// Whole values below 2^53 in magnitude print as integers, so 3.0 becomes "3". Any other value uses
// %.17g, which gives enough digits to read back the same double.
std::string NumberText(double value)
{
    if (std::floor(value) == value && std::fabs(value) < 9007199254740992.0) {
        return std::to_string(static_cast<long long>(value));
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// Nanoseconds since the system clock's epoch, the unit gNMI timestamps use.
uint64_t TimestampNow()
{
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now().time_since_epoch())
                                     .count());
}

// Appends the path's elements to a copy of the prefix, so the prefix's other fields are kept and
// the path's other fields are dropped.
gnmi::Path Joined(const gnmi::Path &prefix, const gnmi::Path &path)
{
    gnmi::Path joined = prefix;
    for (const gnmi::PathElem &elem : path.elem()) {
        *joined.add_elem() = elem;
    }
    return joined;
}

grpc::Status Invalid(const std::string &text)
{
    return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, text);
}

} // namespace

// Builds the whole tree. The three fixed interfaces come first, then `extraInterfaces` more, then
// an optional blob container.
DeviceData::DeviceData(int extraInterfaces, int repetitiveMegabytes)
{
    std::vector<DataNode> interfaces { Interface("eth0", "uplink to core", true, "1500", 125000),
        Interface("eth1", "server rack 4", true, "9000", 40000),
        Interface("eth2", "spare", false, "1500", 0) };
    // Extra interfaces are numbered from eth3 on. Every number divisible by four is down (eth4,
    // eth8), and the rate is 1000 + 37 × (number mod 1000) octets per second, so eth3 counts 1111
    // octets a second.
    for (int i = 0; i < extraInterfaces; ++i) {
        const int number = 3 + i;
        interfaces.push_back(
            Interface("eth" + std::to_string(number), "port " + std::to_string(number),
                number % 4 != 0, "1500", 1000 + 37 * static_cast<uint64_t>(number % 1000)));
    }
    // The root is a nameless container whose members are the top containers, each tagged with its
    // module.
    root = Container("",
        { Top("openconfig-interfaces",
              Container("interfaces", { List("interface", { "name" }, std::move(interfaces)) })),
            Top("openconfig-system",
                Container("system",
                    { Container("config",
                          { Text("hostname", "dev01"), Text("domain-name", "example.net"),
                              Text("login-banner", ""),
                              Text("motd-banner", "Authorised access only") }),
                        Container("state",
                            { Text("hostname", "dev01"), Text("domain-name", "example.net"),
                                Number("boot-time", "1765843200000000000") }),
                        Container("clock",
                            { Container(
                                "config", { Text("timezone-name", "Europe/Berlin") }) }),
                        Container("aaa",
                            { Container("authentication",
                                { Container("config", { AuthenticationMethods() }),
                                    Container("state", { AuthenticationMethods() }) }) }) })),
            Top("openconfig-network-instance",
                Container("network-instances",
                    { List("network-instance", { "name" },
                        { Container("",
                            { Text("name", "DEFAULT"),
                                Container("config",
                                    { Text("name", "DEFAULT"),
                                        Text("type",
                                            "openconfig-network-instance-types:"
                                            "DEFAULT_INSTANCE") }),
                                Container("protocols",
                                    { List("protocol", { "identifier", "name" },
                                        { Protocol("BGP", "bgp",
                                              { Container("bgp",
                                                  { Container("global",
                                                      { Container("config",
                                                            { Number("as", "65001"),
                                                                Text("router-id", "192.0.2.1") }),
                                                          Container("state",
                                                              { Number("as", "65001"),
                                                                  Text("router-id", "192.0.2.1"),
                                                                  Counter("total-paths", 1200, 3),
                                                                  Counter("total-prefixes", 800,
                                                                      1) }) }) }) }),
                                            // A second entry told apart from
                                            // the first only by its second key.
                                            Protocol("BGP", "bgp2",
                                                { Container("bgp",
                                                    { Container("global",
                                                        { Container("config",
                                                              { Number("as", "65002"),
                                                                  Text("router-id", "192.0.2.2") }),
                                                            Container("state",
                                                                { Number("as", "65002"),
                                                                    Text("router-id",
                                                                        "192.0.2.2") }) }) }) }),
                                            Protocol("STATIC", "static", {}) }) }) }) }) })) });
    // Each blob is a string leaf of 1,000,000 'A' bytes placed under one "blobs" container, so a
    // Get of the root carries about that many megabytes. Every Set also copies them when it takes
    // its snapshot.
    if (repetitiveMegabytes > 0) {
        std::vector<DataNode> blobs;
        for (int i = 0; i < repetitiveMegabytes; ++i) {
            blobs.push_back(Text("blob" + std::to_string(i), std::string(1000000, 'A')));
        }
        root.children.push_back(Top("openconfig-system", Container("blobs", std::move(blobs))));
    }
}

// Reformats the compact JSON from WriteJson character by character without parsing it. It tracks
// whether it is inside a string, so that colons, commas and brackets within quoted text are copied
// as they are. Indented output turns {"a":1,"b":[]} into four lines: the opening brace, "a": 1,
// and "b": [] indented by two spaces, then the closing brace. Any other layout besides Compact
// stays on one line and only adds a space after each colon and comma.
std::string DeviceData::LaidOut(const std::string &compact, JsonLayout layout)
{
    if (layout == JsonLayout::Compact) {
        return compact;
    }
    const bool indented = layout == JsonLayout::Indented;
    std::string out;
    std::string indent;
    const auto newLine = [&] {
        out += '\n';
        out += indent;
    };
    bool inString = false;
    for (size_t i = 0; i < compact.size(); ++i) {
        const char c = compact[i];
        out += c;
        const char next = i + 1 < compact.size() ? compact[i + 1] : '\0';
        if (inString) {
            // An escaped character is copied together with its backslash and skipped, so \" does
            // not end the string.
            if (c == '\\' && next != '\0') {
                out += compact[++i];
                continue;
            }
            // Only an unescaped quote ends the string.
            inString = c != '"';
        } else if (c == '"') {
            inString = true;
        } else if (c == ':') {
            out += ' ';
        } else if (c == ',') {
            if (indented) {
                newLine();
            } else {
                out += ' ';
            }
        } else if ((c == '{' || c == '[') && indented && next != '}' && next != ']') {
            indent += "  ";
            newLine();
        }
        const bool opened = c == '{' || c == '[';
        // Before each closing bracket, the indent drops one level and a new line starts. This is
        // skipped right after an opening bracket, which is the empty case above.
        if (!inString && indented && (next == '}' || next == ']') && !opened) {
            // The guard keeps the indent from shrinking below nothing when the closers outnumber
            // the openers.
            indent.resize(indent.size() >= 2 ? indent.size() - 2 : 0);
            newLine();
        }
    }
    return out;
}

void DeviceData::SetJsonLayout(JsonLayout layout)
{
    // Taken under the lock, so a Get sees either the old layout or the new one.
    std::lock_guard guard(lock);
    jsonLayout = layout;
}

// Touches no tree state and takes no lock. The models are fixed, and the encodings are exactly the
// caller's list.
gnmi::CapabilityResponse DeviceData::Capabilities(const std::vector<gnmi::Encoding> &encodings)
{
    gnmi::CapabilityResponse response;
    const std::pair<const char *, const char *> models[] = { { "openconfig-interfaces", "3.0.0" },
        { "openconfig-system", "2.1.0" }, { "openconfig-network-instance", "4.1.0" } };
    for (const auto &[name, version] : models) {
        gnmi::ModelData *model = response.add_supported_models();
        model->set_name(name);
        model->set_organization("OpenConfig working group");
        model->set_version(version);
    }
    for (gnmi::Encoding encoding : encodings) {
        response.add_supported_encodings(encoding);
    }
    response.set_gnmi_version("0.10.0");
    return response;
}

std::string DeviceData::PathText(const gnmi::Path &path)
{
    std::string text;
    for (const gnmi::PathElem &elem : path.elem()) {
        text += (text.empty() ? "" : "/") + elem.name();
        // Protobuf map order is not fixed, so the keys are copied and sorted by name to give the
        // same text every time, as in protocol[identifier=BGP][name=bgp].
        std::vector<std::pair<std::string, std::string>> keys(elem.key().begin(), elem.key().end());
        std::sort(keys.begin(), keys.end());
        for (const auto &[key, value] : keys) {
            text += "[" + key + "=" + value + "]";
        }
    }
    // Elements are joined without a leading slash, as in interfaces/interface[name=eth0]; only the
    // empty path gives "/".
    return text.empty() ? "/" : text;
}

// Returns every node the path reaches, each with its parent, its module in effect and its full
// path. The pointers stay valid only until the tree changes.
std::vector<DeviceData::Match> DeviceData::Resolve(const gnmi::Path &path)
{
    std::vector<Match> matches;
    gnmi::Path walked;
    if (path.elem_size() == 0) {
        // The empty path matches the root itself, with no parent and no module.
        matches.push_back({ &root, nullptr, std::string(), walked });
        return matches;
    }
    ResolveFrom(root, std::string(), path, 0, walked, matches);
    return matches;
}

// Depth-first step for element `index`. `walked` holds the elements taken so far, with each
// entry's real key values in place of the asked ones, so a "*" comes back as the concrete key.
// Every branch adds one element and removes it again before returning.
void DeviceData::ResolveFrom(DataNode &node, const std::string &module, const gnmi::Path &path,
    int index, gnmi::Path &walked, std::vector<Match> &matches)
{
    const gnmi::PathElem &elem = path.elem(index);
    // Names are compared without their module prefix, so any prefix reaches the same child.
    DataNode *child = Child(node, LocalName(elem.name()));
    if (child == nullptr) {
        return;
    }
    const std::string childModule = child->module.empty() ? module : child->module;
    const bool last = index + 1 == path.elem_size();
    if (child->kind == Kind::List) {
        // A list named last and without keys matches the list node itself, and its path ends with
        // the bare list name.
        if (last && elem.key().empty()) {
            gnmi::Path full = walked;
            full.add_elem()->set_name(child->name);
            matches.push_back({ child, &node, childModule, full });
            return;
        }
        // A list named with some or no keys in the middle of a path fans out. For example,
        // interfaces/interface/state/oper-status gives one match per interface.
        for (DataNode &entry : child->children) {
            if (!EntryMatches(*child, entry, elem)) {
                continue;
            }
            AddEntryElem(walked, *child, entry);
            if (last) {
                matches.push_back({ &entry, child, childModule, walked });
            } else {
                ResolveFrom(entry, childModule, path, index + 1, walked, matches);
            }
            walked.mutable_elem()->RemoveLast();
        }
        return;
    }
    // Keys on a container or a leaf match nothing.
    if (!elem.key().empty()) {
        return;
    }
    walked.add_elem()->set_name(child->name);
    if (last) {
        matches.push_back({ child, &node, childModule, walked });
    } else if (child->kind == Kind::Container) {
        ResolveFrom(*child, childModule, path, index + 1, walked, matches);
    }
    walked.mutable_elem()->RemoveLast();
}

std::string DeviceData::LeafText(const DataNode &leaf) const
{
    if (leaf.type != Type::Counter) {
        return leaf.text;
    }
    // Counters read as base + rate × elapsed milliseconds / 1000, rounded down. For example, base
    // 81234567, rate 125000 and 2500 ms elapsed give 81547067.
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start)
                             .count();
    const uint64_t base = std::stoull(leaf.text);
    return std::to_string(base + leaf.rate * static_cast<uint64_t>(elapsed) / 1000);
}

// Appends one node's JSON to `out`. `qualify` applies only to the members of the node it is first
// called with, since every recursive call passes false. `type` filters at every container level.
void DeviceData::WriteJson(const DataNode &node, const std::string &module, bool ietf, bool qualify,
    gnmi::GetRequest::DataType type, std::string &out) const
{
    switch (node.kind) {
    case Kind::Leaf:
        // Leaf-lists become arrays of quoted strings, and String leaves are always quoted.
        if (node.type == Type::StringList) {
            out += '[';
            for (size_t i = 0; i < node.items.size(); ++i) {
                out += i ? "," : "";
                out += Quoted(node.items[i]);
            }
            out += ']';
        } else if (node.type == Type::String) {
            out += Quoted(node.text);
        } else if (node.type == Type::Counter && ietf) {
            // 64-bit numbers travel as strings in JSON_IETF.
            out += Quoted(LeafText(node));
        } else {
            // Number and Bool text goes out bare, so "true" becomes JSON true and "65001" becomes
            // a number. Counters under plain JSON are bare numbers too.
            out += LeafText(node);
        }
        return;
    case Kind::List: {
        out += '[';
        bool firstEntry = true;
        for (const DataNode &entry : node.children) {
            out += firstEntry ? "" : ",";
            firstEntry = false;
            // Entries are written as the array's elements, so their empty names never appear.
            WriteJson(entry, module, ietf, false, type, out);
        }
        out += ']';
        return;
    }
    case Kind::Container: {
        out += '{';
        bool firstMember = true;
        for (const DataNode &member : node.children) {
            // CONFIG drops every member named "state". STATE and OPERATIONAL drop every member
            // named "config". Any other type keeps both.
            const bool skipped = (type == gnmi::GetRequest::CONFIG && member.name == "state")
                || ((type == gnmi::GetRequest::STATE || type == gnmi::GetRequest::OPERATIONAL)
                    && member.name == "config");
            if (skipped) {
                continue;
            }
            // A member's module is its own if it has one, otherwise the one handed down, which is
            // what the IETF prefix below uses.
            const std::string memberModule = member.module.empty() ? module : member.module;
            out += firstMember ? "\"" : ",\"";
            firstMember = false;
            // JSON_IETF names the module of the members at the top of a value.
            if (ietf && qualify && !memberModule.empty()) {
                // For example, a Get of the root in JSON_IETF names
                // "openconfig-interfaces:interfaces" and "openconfig-system:system".
                out += memberModule + ":";
            }
            out += member.name + "\":";
            WriteJson(member, memberModule, ietf, false, type, out);
        }
        out += '}';
        return;
    }
    }
}

grpc::Status DeviceData::Get(const gnmi::GetRequest &request, gnmi::GetResponse *response)
{
    // The encoding is checked before taking the lock; only JSON and JSON_IETF are answered.
    const bool ietf = request.encoding() == gnmi::JSON_IETF;
    if (!ietf && request.encoding() != gnmi::JSON) {
        return grpc::Status(grpc::StatusCode::UNIMPLEMENTED,
            "unsupported encoding " + std::to_string(request.encoding())
                + ": this target answers JSON and JSON_IETF");
    }
    std::lock_guard guard(lock);
    // One notification holds every asked path, with one update per match.
    gnmi::Notification *notification = response->add_notification();
    notification->set_timestamp(static_cast<int64_t>(TimestampNow()));
    for (const gnmi::Path &asked : request.path()) {
        const gnmi::Path path = Joined(request.prefix(), asked);
        std::vector<Match> matches = Resolve(path);
        if (matches.empty()) {
            // Any path that matches nothing clears the whole response, including the updates for
            // earlier paths, and fails the call with NOT_FOUND.
            response->Clear();
            return grpc::Status(grpc::StatusCode::NOT_FOUND, "no data at " + PathText(path));
        }
        for (const Match &match : matches) {
            std::string json;
            // Each match is written on its own with `qualify` set, so its top members carry their
            // module under JSON_IETF.
            WriteJson(*match.node, match.module, ietf, true, request.type(), json);
            json = LaidOut(json, jsonLayout);
            gnmi::Update *update = notification->add_update();
            *update->mutable_path() = match.path;
            if (ietf) {
                update->mutable_val()->set_json_ietf_val(json);
            } else {
                update->mutable_val()->set_json_val(json);
            }
        }
    }
    return grpc::Status::OK;
}

// Walks the path from the root and makes every element that is missing: a container, or a list
// when the element carries keys. It returns the node the path ends at, or nullptr with `failure`
// set. An empty path returns the root.
DataNode *DeviceData::Ensure(const gnmi::Path &path, std::string &failure)
{
    DataNode *node = &root;
    for (const gnmi::PathElem &elem : path.elem()) {
        const std::string name = LocalName(elem.name());
        DataNode *child = Child(*node, name);
        if (child == nullptr) {
            // The pointer is taken after the push, because the push can move the vector's
            // elements.
            node->children.push_back(Container(name, {}));
            child = &node->children.back();
            if (!elem.key().empty()) {
                child->kind = Kind::List;
                for (const auto &entry : elem.key()) {
                    child->keys.push_back(entry.first);
                }
                // Key names are sorted, because map order is not fixed; this sorted order is then
                // the list's key order.
                std::sort(child->keys.begin(), child->keys.end());
            }
        }
        if (child->kind == Kind::Leaf) {
            // A leaf that the path ends at takes a value of its own.
            if (&elem == &*path.elem().rbegin() && elem.key().empty()) {
                node = child;
                continue;
            }
            failure = name + " is a leaf and has no members";
            return nullptr;
        }
        if (child->kind == Kind::Container) {
            if (!elem.key().empty()) {
                failure = name + " is not a list";
                return nullptr;
            }
            node = child;
            continue;
        }
        // A list named without keys is returned itself when it is last, and Merge then expects an
        // array of entries for it.
        if (elem.key().empty()) {
            node = child;
            continue;
        }
        // A change names one entry by all of its keys: with a key left out or a wildcard
        // the path would stand for several entries, and the first of them is not the one
        // meant.
        for (const std::string &key : child->keys) {
            auto value = elem.key().find(key);
            // A missing key or a "*" refuses the whole change.
            if (value == elem.key().end() || value->second == "*") {
                failure = "a change of an entry of " + name + " names its key " + key;
                return nullptr;
            }
        }
        DataNode *found = nullptr;
        // Takes the first entry whose keys all match; with every key given and none of them
        // wildcards, that entry is the one named.
        for (DataNode &entry : child->children) {
            if (EntryMatches(*child, entry, elem)) {
                found = &entry;
                break;
            }
        }
        if (found == nullptr) {
            DataNode entry;
            for (const std::string &key : child->keys) {
                // A new entry gets one String leaf per key, in the list's key order, holding the
                // value from the path.
                entry.children.push_back(Text(key, elem.key().at(key)));
            }
            child->children.push_back(std::move(entry));
            found = &child->children.back();
        }
        node = found;
    }
    return node;
}

// Checks the value's JSON kind against the leaf's type and stores it as text. Nothing is changed
// when the value is refused.
grpc::Status DeviceData::SetLeaf(DataNode &leaf, const google::protobuf::Value &value)
{
    const auto wrong = [&] { return Invalid("wrong type of value for the leaf " + leaf.name); };
    switch (leaf.type) {
    case Type::String:
        if (value.kind_case() != google::protobuf::Value::kStringValue) {
            return wrong();
        }
        leaf.text = value.string_value();
        return grpc::Status::OK;
    case Type::Bool:
        if (value.kind_case() != google::protobuf::Value::kBoolValue) {
            return wrong();
        }
        leaf.text = value.bool_value() ? "true" : "false";
        return grpc::Status::OK;
    case Type::StringList: {
        if (value.kind_case() != google::protobuf::Value::kListValue) {
            return wrong();
        }
        std::vector<std::string> items;
        for (const google::protobuf::Value &item : value.list_value().values()) {
            if (item.kind_case() != google::protobuf::Value::kStringValue) {
                return wrong();
            }
            items.push_back(item.string_value());
        }
        leaf.items = std::move(items);
        return grpc::Status::OK;
    }
    case Type::Number:
    case Type::Counter: {
        std::string text;
        // Numbers come either as JSON numbers or as digit strings; the digit-string form covers
        // JSON_IETF's 64-bit values and the int and uint values that Change turns into strings.
        if (value.kind_case() == google::protobuf::Value::kNumberValue) {
            text = NumberText(value.number_value());
        } else if (value.kind_case() == google::protobuf::Value::kStringValue
            && IsNumberText(value.string_value())) {
            text = value.string_value();
        } else {
            return wrong();
        }
        if (leaf.type == Type::Number) {
            leaf.text = text;
            return grpc::Status::OK;
        }
        // A counter cannot be set below zero.
        if (text[0] == '-') {
            return wrong();
        }
        // The counter reads the new value now and keeps growing from there.
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start)
                                 .count();
        // Stores the base that makes LeafText return the wanted value right now. With rate 3 after
        // 10 s, the counter has grown by 30, so setting it to 1000 stores 970. When the wanted
        // value is below what has already grown, the base is clamped to 0 and the counter reads
        // higher than asked.
        const uint64_t grown = leaf.rate * static_cast<uint64_t>(elapsed) / 1000;
        const uint64_t wanted = std::stoull(text);
        leaf.text = std::to_string(wanted >= grown ? wanted - grown : 0);
        return grpc::Status::OK;
    }
    }
    return wrong();
}

// Expects a JSON array of objects. Each object's key members, whether strings or numbers and with
// any module prefix dropped, form a path element used to find or make the entry. The whole object
// is then merged into that entry. A refused item stops the loop, and entries merged before it stay
// changed until Set restores its snapshot.
grpc::Status DeviceData::MergeEntries(DataNode &list, const google::protobuf::Value &value)
{
    if (value.kind_case() != google::protobuf::Value::kListValue) {
        return Invalid("the list " + list.name + " takes an array of entries");
    }
    for (const google::protobuf::Value &item : value.list_value().values()) {
        if (item.kind_case() != google::protobuf::Value::kStructValue) {
            return Invalid("an entry of the list " + list.name + " must be an object");
        }
        gnmi::PathElem elem;
        for (const auto &[name, member] : item.struct_value().fields()) {
            const std::string local = LocalName(name);
            if (std::find(list.keys.begin(), list.keys.end(), local) != list.keys.end()
                && member.kind_case() == google::protobuf::Value::kStringValue) {
                (*elem.mutable_key())[local] = member.string_value();
            } else if (std::find(list.keys.begin(), list.keys.end(), local) != list.keys.end()
                && member.kind_case() == google::protobuf::Value::kNumberValue) {
                (*elem.mutable_key())[local] = NumberText(member.number_value());
            }
        }
        // Every one of the list's keys must be present in the object.
        if (static_cast<size_t>(elem.key_size()) != list.keys.size()) {
            return Invalid("an entry of the list " + list.name + " lacks a key");
        }
        DataNode *entry = nullptr;
        // No break here, so when more than one entry matches, the last of them is merged into.
        for (DataNode &existing : list.children) {
            if (EntryMatches(list, existing, elem)) {
                entry = &existing;
            }
        }
        if (entry == nullptr) {
            DataNode made;
            for (const std::string &key : list.keys) {
                made.children.push_back(Text(key, elem.key().at(key)));
            }
            list.children.push_back(std::move(made));
            entry = &list.children.back();
        }
        if (grpc::Status merged = Merge(*entry, item, false); !merged.ok()) {
            return merged;
        }
    }
    return grpc::Status::OK;
}

// Dispatches on the node's kind. Leaves go to SetLeaf, lists to MergeEntries (emptied first when
// replacing), and containers merge an object member by member. Only the node itself is replaced;
// every nested member is merged with replace false.
grpc::Status DeviceData::Merge(DataNode &node, const google::protobuf::Value &value, bool replace)
{
    if (node.kind == Kind::Leaf) {
        return SetLeaf(node, value);
    }
    if (node.kind == Kind::List) {
        if (replace) {
            node.children.clear();
        }
        return MergeEntries(node, value);
    }
    if (value.kind_case() != google::protobuf::Value::kStructValue) {
        return Invalid(
            (node.name.empty() ? std::string("a list entry") : node.name) + " takes an object");
    }
    if (replace) {
        // A list entry keeps its keys; everything else goes.
        std::vector<DataNode> kept;
        for (DataNode &child : node.children) {
            // Replacing keeps every leaf child of a list entry, whether or not it is a key. A
            // named container loses all its members.
            if (child.kind == Kind::Leaf && node.name.empty()) {
                kept.push_back(child);
            }
        }
        node.children = std::move(kept);
    }
    for (const auto &[name, member] : value.struct_value().fields()) {
        const std::string local = LocalName(name);
        DataNode *child = Child(node, local);
        if (child == nullptr) {
            // A missing member is created from the kind of its JSON value: object, string, bool or
            // number. Arrays and nulls are refused, since no list keys or leaf type can be taken
            // from them.
            switch (member.kind_case()) {
            case google::protobuf::Value::kStructValue:
                node.children.push_back(Container(local, {}));
                break;
            case google::protobuf::Value::kStringValue:
                node.children.push_back(Text(local, ""));
                break;
            case google::protobuf::Value::kBoolValue:
                node.children.push_back(Flag(local, false));
                break;
            case google::protobuf::Value::kNumberValue:
                node.children.push_back(Number(local, "0"));
                break;
            default:
                return Invalid("no list or null value can be made for " + local);
            }
            child = &node.children.back();
        }
        // Members are merged in the struct's map order, and the first refusal is returned.
        if (grpc::Status merged = Merge(*child, member, false); !merged.ok()) {
            return merged;
        }
    }
    return grpc::Status::OK;
}

// Ensure runs first, so the path's nodes exist even when the value is then refused; Set's snapshot
// undoes that. The typed value is turned into a protobuf Value, the form Merge takes.
grpc::Status DeviceData::Change(const gnmi::Update &update, bool replace)
{
    std::string failure;
    DataNode *node = Ensure(update.path(), failure);
    if (node == nullptr) {
        return Invalid(failure);
    }
    const gnmi::TypedValue &val = update.val();
    google::protobuf::Value value;
    switch (val.value_case()) {
    case gnmi::TypedValue::kJsonIetfVal:
    case gnmi::TypedValue::kJsonVal: {
        const std::string &json = val.has_json_ietf_val() ? val.json_ietf_val() : val.json_val();
        if (!testsupport::ParseDeviceJson(json, value)) {
            return Invalid("the value is not valid JSON: " + json);
        }
        break;
    }
    case gnmi::TypedValue::kStringVal:
        value.set_string_value(val.string_val());
        break;
    case gnmi::TypedValue::kBoolVal:
        value.set_bool_value(val.bool_val());
        break;
    case gnmi::TypedValue::kIntVal:
        // Integers are passed on as decimal strings, so 64-bit values keep every digit; SetLeaf
        // accepts digit strings for Number and Counter leaves.
        value.set_string_value(std::to_string(val.int_val()));
        break;
    case gnmi::TypedValue::kUintVal:
        value.set_string_value(std::to_string(val.uint_val()));
        break;
    default:
        return Invalid("this target takes JSON, JSON_IETF, string, number and bool values");
    }
    // A leaf addressed by its own path may still get its value as a one-member object.
    if (node->kind == Kind::Leaf && value.kind_case() == google::protobuf::Value::kStructValue
        && value.struct_value().fields_size() == 1
        && LocalName(value.struct_value().fields().begin()->first) == node->name) {
        // For example, a path ending at system/config/hostname with
        // {"openconfig-system:hostname":"dev02"} sets the leaf to "dev02".
        google::protobuf::Value inner = value.struct_value().fields().begin()->second;
        value = inner;
    }
    return Merge(*node, value, replace);
}

// Runs under the lock on a full copy of the tree. Deletes come first, then replaces, then updates.
// Each result reports the path as asked, without the prefix, and the timestamp is set only on
// success.
grpc::Status DeviceData::Set(const gnmi::SetRequest &request, gnmi::SetResponse *response)
{
    std::lock_guard guard(lock);
    // Every change is made on a copy, so that a refused request changes nothing.
    const DataNode before = root;
    const auto refuse = [&](const grpc::Status &status) {
        root = before;
        response->Clear();
        return status;
    };
    const auto result = [&](const gnmi::Path &path, gnmi::UpdateResult::Operation operation) {
        gnmi::UpdateResult *done = response->add_response();
        *done->mutable_path() = path;
        done->set_op(operation);
    };
    for (const gnmi::Path &asked : request.delete_()) {
        const gnmi::Path path = Joined(request.prefix(), asked);
        // The root has no parent to remove it from, so an empty joined path is refused.
        if (path.elem_size() == 0) {
            return refuse(Invalid("the root cannot be deleted"));
        }
        std::vector<Match> matches = Resolve(path);
        // Later siblings go first, so that the pointers to earlier ones stay valid.
        for (auto match = matches.rbegin(); match != matches.rend(); ++match) {
            std::vector<DataNode> &siblings = match->parent->children;
            // The index is recovered from the node's address within its parent's children. A
            // delete that matches nothing still reports DELETE.
            siblings.erase(siblings.begin() + (match->node - siblings.data()));
        }
        result(asked, gnmi::UpdateResult::DELETE);
    }
    // Replaces are listed before updates, so every replace in the request is applied before any
    // update.
    for (const auto &[updates, replace, operation] :
        { std::tuple(&request.replace(), true, gnmi::UpdateResult::REPLACE),
            std::tuple(&request.update(), false, gnmi::UpdateResult::UPDATE) }) {
        for (const gnmi::Update &asked : *updates) {
            // The joined path is used for the change, while the result keeps the path as asked.
            gnmi::Update update = asked;
            *update.mutable_path() = Joined(request.prefix(), asked.path());
            if (grpc::Status changed = Change(update, replace); !changed.ok()) {
                return refuse(changed);
            }
            result(asked.path(), operation);
        }
    }
    response->set_timestamp(static_cast<int64_t>(TimestampNow()));
    return grpc::Status::OK;
}

// Adds one update per leaf under `node`, depth first, building `path` as it goes and restoring it
// on the way back. With countersOnly, only counters with a nonzero rate count, so in-errors and
// out-errors are left out.
void DeviceData::CollectLeaves(const DataNode &node, gnmi::Path &path, bool countersOnly,
    gnmi::Notification &notification) const
{
    switch (node.kind) {
    case Kind::Leaf: {
        if (countersOnly && (node.type != Type::Counter || node.rate == 0)) {
            return;
        }
        gnmi::Update *update = notification.add_update();
        *update->mutable_path() = path;
        gnmi::TypedValue *val = update->mutable_val();
        switch (node.type) {
        case Type::String:
            val->set_string_val(node.text);
            break;
        case Type::Bool:
            // Anything but the text "true" reads as false.
            val->set_bool_val(node.text == "true");
            break;
        case Type::Number:
            // A Number leaf with a leading minus becomes an int value; any other becomes a uint
            // value.
            if (node.text[0] == '-') {
                val->set_int_val(std::stoll(node.text));
            } else {
                val->set_uint_val(std::stoull(node.text));
            }
            break;
        case Type::Counter:
            // Counters report their current grown value.
            val->set_uint_val(std::stoull(LeafText(node)));
            break;
        case Type::StringList:
            for (const std::string &item : node.items) {
                val->mutable_leaflist_val()->add_element()->set_string_val(item);
            }
            break;
        }
        return;
    }
    case Kind::List:
        for (const DataNode &entry : node.children) {
            // Each entry adds the list's own element with its key values, so a container adds no
            // element for a list member.
            AddEntryElem(path, node, entry);
            CollectLeaves(entry, path, countersOnly, notification);
            path.mutable_elem()->RemoveLast();
        }
        return;
    case Kind::Container:
        for (const DataNode &member : node.children) {
            if (member.kind == Kind::List) {
                CollectLeaves(member, path, countersOnly, notification);
                continue;
            }
            path.add_elem()->set_name(member.name);
            CollectLeaves(member, path, countersOnly, notification);
            path.mutable_elem()->RemoveLast();
        }
        return;
    }
}

// Like Get, but it fills the caller's notification with typed per-leaf updates. When a path
// matches nothing, it returns NOT_FOUND, and the updates added for earlier paths stay in the
// notification.
grpc::Status DeviceData::Leaves(const gnmi::Path &prefix, const std::vector<gnmi::Path> &paths,
    bool countersOnly, gnmi::Notification *notification)
{
    std::lock_guard guard(lock);
    notification->set_timestamp(static_cast<int64_t>(TimestampNow()));
    for (const gnmi::Path &asked : paths) {
        const gnmi::Path path = Joined(prefix, asked);
        std::vector<Match> matches = Resolve(path);
        if (matches.empty()) {
            return grpc::Status(grpc::StatusCode::NOT_FOUND, "no data at " + PathText(path));
        }
        for (Match &match : matches) {
            // A list named without keys: its entries come from the list's own walk,
            // which adds the list's element with each entry's keys.
            if (match.node->kind == Kind::List) {
                // A list matched without keys has a path ending in the bare list name, which is
                // removed because CollectLeaves adds the list's element itself, once for each
                // entry.
                match.path.mutable_elem()->RemoveLast();
            }
            CollectLeaves(*match.node, match.path, countersOnly, *notification);
        }
    }
    return grpc::Status::OK;
}

} // namespace kestravo::faketarget
