#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <grpcpp/grpcpp.h>

#include "faketarget.h"
#include "gnmi/gnmi.pb.h"

#include <google/protobuf/struct.pb.h>

namespace kestravo::testsupport {

// Reads a JSON value as a device does: besides what protobuf's reader refuses, a string with
// a control character in it, an unknown escape or single quotes is refused. False when the
// text is not such a value.
bool ParseDeviceJson(const std::string &json, google::protobuf::Value &value);

// Data that a fake target keeps and changes, for tests of what a Set leaves on a device:
// containers, scalar leaves and leaf-lists (arrays of scalars), given and answered as JSON,
// values read by ParseDeviceJson. A list entry is a container named by its element and every
// key as a path text writes them, keys in name order ("protocol[identifier=BGP][name=bgp2]"):
// a path reaches it only by naming all its keys.
// - Get answers the JSON_IETF value at the asked path; with a module, the members at the top
//   of every value carry it ("openconfig-system:hostname"), as devices write them.
// - Set has gNMI's meaning: a delete removes what is at the path; a replace makes the path
//   hold exactly the given value (a container's other members go); an update merges the
//   value into what is there. Names given with a module are taken without it; members new
//   to an object arrive in name order. A request that fails in any part changes nothing.
// Safe to use from the target's threads.
class TargetData
{
public:
    // json: the whole data, an object.
    explicit TargetData(const std::string &json, std::string module = std::string());

    // A responder that serves Get and Set from this data (which must outlive it).
    TargetResponder Responder();

    grpc::Status Get(const gnmi::GetRequest &request, gnmi::GetResponse *response);
    grpc::Status Set(const gnmi::SetRequest &request, gnmi::SetResponse *response);
    // The JSON text at a path text (a/b[k=v]/c, no '/' in a key value); empty when nothing
    // is there.
    std::string Json(const std::string &path) const;

private:
    struct Node
    {
        // Defined where Node is complete: clang instantiates the members' pair type
        // while it makes these inline, before Node has been completed.
        Node();
        Node(const Node &);
        Node &operator=(const Node &);

        bool container = true;
        std::string scalar; // a leaf's JSON text
        std::vector<std::pair<std::string, Node>> members; // in order of arrival
    };
    // The member or node named (names without their module), null when there is none.
    template <typename N> static N *Member(N &node, const std::string &name);
    template <typename N> static N *Find(N &from, const gnmi::Path &path);
    static void Write(const Node &node, const std::string &module, std::string &out);
    grpc::Status Change(const gnmi::Update &update, bool replace);

    mutable std::mutex lock;
    Node root;
    std::string module;
};

} // namespace kestravo::testsupport
