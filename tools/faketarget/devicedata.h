#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <google/protobuf/struct.pb.h>
#include <grpcpp/grpcpp.h>

#include "gnmi/gnmi.pb.h"

namespace kestravo::faketarget {

// One node of the device's data: a container, a list or a leaf.
struct DataNode
{
    enum class Kind { Container, List, Leaf };
    // StringList: a leaf list of strings, its values in items.
    enum class Type { String, Bool, Number, Counter, StringList };

    std::string name;
    Kind kind = Kind::Container;
    // The module that defines a top-level node; its descendants belong to it as well.
    std::string module;
    // A container's members; a list's entries (unnamed containers).
    std::vector<DataNode> children;
    // A list's key names, in the order a path names them.
    std::vector<std::string> keys;
    // A leaf's type and text. A counter's text is its value at start; it grows by rate
    // every second, so that every read sees a new value.
    Type type = Type::String;
    std::string text;
    uint64_t rate = 0;
    std::vector<std::string> items;
};

// How the JSON values of Get answers are written: compact, with a blank after every comma
// and colon (as Python's json.dumps writes by default), or over several lines indented by
// two blanks (json.dumps with indent=2).
enum class JsonLayout { Compact, Spaced, Indented };

// The data of a pretend device in OpenConfig shape: interfaces with their counters and a
// subinterface, the system's configuration and state (with a leaf list of authentication
// methods), and a network instance whose protocol list has two keys. Get answers JSON or
// JSON_IETF values, Set changes the data, and the leaves under a path feed subscriptions.
// Safe to use from several threads.
class DeviceData
{
public:
    // extraInterfaces: more interfaces after the first three (eth3, eth4, ...), for a device
    // of a real router's size.
    // repetitiveMegabytes: that many string leaves of a megabyte each under blobs, every
    // value a run of one letter, for a Get answer of repetitive values.
    explicit DeviceData(int extraInterfaces = 0, int repetitiveMegabytes = 0);

    // The announcement: the models of the data, the encodings in the given order.
    static gnmi::CapabilityResponse Capabilities(const std::vector<gnmi::Encoding> &encodings);
    // The compact JSON text laid out anew; blanks inside strings stay as they are.
    static std::string LaidOut(const std::string &compact, JsonLayout layout);
    void SetJsonLayout(JsonLayout layout);
    grpc::Status Get(const gnmi::GetRequest &request, gnmi::GetResponse *response);
    grpc::Status Set(const gnmi::SetRequest &request, gnmi::SetResponse *response);
    // One notification with an update for every leaf under the paths (each joined to
    // prefix), with its full path and a scalar value; with countersOnly just the leaves
    // that change by themselves. NOT_FOUND when a path names no data.
    grpc::Status Leaves(const gnmi::Path &prefix, const std::vector<gnmi::Path> &paths,
        bool countersOnly, gnmi::Notification *notification);

    // The path as element/element[key=value] text, for messages.
    static std::string PathText(const gnmi::Path &path);

private:
    // A node that a path names, with the container or list holding it and its full path.
    struct Match
    {
        DataNode *node = nullptr;
        DataNode *parent = nullptr;
        std::string module;
        gnmi::Path path;
    };
    std::vector<Match> Resolve(const gnmi::Path &path);
    void ResolveFrom(DataNode &node, const std::string &module, const gnmi::Path &path, int index,
        gnmi::Path &walked, std::vector<Match> &matches);
    // The node the path names, made with every container, list and entry on the way that
    // is missing; null with a failure text when the path cannot name a node.
    DataNode *Ensure(const gnmi::Path &path, std::string &failure);
    grpc::Status Merge(DataNode &node, const google::protobuf::Value &value, bool replace);
    grpc::Status MergeEntries(DataNode &list, const google::protobuf::Value &value);
    grpc::Status SetLeaf(DataNode &leaf, const google::protobuf::Value &value);
    grpc::Status Change(const gnmi::Update &update, bool replace);

    void WriteJson(const DataNode &node, const std::string &module, bool ietf, bool qualify,
        gnmi::GetRequest::DataType type, std::string &out) const;
    void CollectLeaves(const DataNode &node, gnmi::Path &path, bool countersOnly,
        gnmi::Notification &notification) const;
    std::string LeafText(const DataNode &leaf) const;

    mutable std::mutex lock;
    DataNode root;
    JsonLayout jsonLayout = JsonLayout::Compact;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

} // namespace kestravo::faketarget
