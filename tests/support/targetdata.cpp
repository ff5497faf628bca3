/*
 * Keeps a fake target's data as a tree of Nodes under one mutex and serves gNMI Get and Set from
 * it. Every write goes through Change, which checks the JSON with ParseDeviceJson, walks the
 * update's path and merges the value in recursively; the constructor loads the whole data as one
 * replace at the empty path. Get and Json find a node by path and print it with Write. Set copies
 * the root first, runs deletes, then replaces, then updates, and puts the copy back when any step
 * fails, so a refused request changes nothing.
 */
#include "targetdata.h"

#include <google/protobuf/struct.pb.h>
#include <google/protobuf/util/json_util.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <string_view>

namespace kestravo::testsupport {

namespace {

grpc::Status Invalid(const std::string &text)
{
    return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, text);
}

// Drops everything up to and including the first colon, so "openconfig-system:hostname" becomes
// "hostname"; a name without a colon comes back whole.
std::string LocalName(const std::string &name)
{
    const size_t colon = name.find(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
}

// Protobuf's JSON reader is lenient where devices are not: it takes control characters
// inside a string, unknown escapes and single-quoted strings.
bool StrictStrings(const std::string &json)
{
    // Tracks only whether the scan is inside a double-quoted string; outside one, any single quote
    // refuses the text.
    bool inString = false;
    for (size_t i = 0; i < json.size(); ++i) {
        // Read as unsigned so bytes of 0x80 and above, such as UTF-8, pass the control-character
        // test instead of comparing as negative.
        const unsigned char c = static_cast<unsigned char>(json[i]);
        if (!inString) {
            if (c == '\'')
                return false;
            inString = c == '"';
            continue;
        }
        if (c < 0x20)
            return false;
        if (c == '"') {
            inString = false;
            continue;
        }
        if (c != '\\')
            continue;
        if (++i == json.size())
            return false;
        const char escaped = json[i];
        if (escaped == 'u') {
            for (int digit = 0; digit < 4; ++digit) {
                if (++i == json.size() || !std::isxdigit(static_cast<unsigned char>(json[i])))
                    return false;
            }
        } else if (std::string_view("\"\\/bfnrt").find(escaped) == std::string_view::npos) {
            return false;
        }
    }
    // A string still open at the end is refused; protobuf's parser judges the rest of the grammar.
    return !inString;
}

bool IsScalar(const google::protobuf::Value &value)
{
    switch (value.kind_case()) {
    case google::protobuf::Value::kStringValue:
    case google::protobuf::Value::kNumberValue:
    case google::protobuf::Value::kBoolValue:
        return true;
    default:
        return false;
    }
}

// Prints a leaf's value, or a leaf-list's whole array, as JSON text; Write later copies this text
// out unchanged.
std::string ScalarJson(const google::protobuf::Value &value)
{
    std::string json;
    (void)google::protobuf::util::MessageToJsonString(value, &json);
    return json;
}

std::string PathText(const gnmi::Path &path)
{
    std::string text;
    for (const gnmi::PathElem &elem : path.elem())
        text += "/" + elem.name();
    return text.empty() ? "/" : text;
}

// The member an element names: a list entry's name carries all of its keys.
std::string MemberName(const gnmi::PathElem &elem)
{
    // Keys go through std::map so they come out sorted by key name: keys name=bgp2 and
    // identifier=BGP on "protocol" give "protocol[identifier=BGP][name=bgp2]". Only the element
    // name loses its module prefix, not the key values.
    std::string name = LocalName(elem.name());
    const std::map<std::string, std::string> keys(elem.key().begin(), elem.key().end());
    for (const auto &[key, value] : keys)
        name += "[" + key + "=" + value + "]";
    return name;
}

} // namespace

bool ParseDeviceJson(const std::string &json, google::protobuf::Value &value)
{
    return StrictStrings(json) && google::protobuf::util::JsonStringToMessage(json, &value).ok();
}

TargetData::Node::Node() = default;
TargetData::Node::Node(const Node &) = default;
TargetData::Node &TargetData::Node::operator=(const Node &) = default;

// A text that Change refuses returns before any node is touched, leaving the root an empty
// container.
TargetData::TargetData(const std::string &json, std::string moduleName)
    : module(std::move(moduleName))
{
    gnmi::Update whole;
    whole.mutable_val()->set_json_ietf_val(json);
    Change(whole, true);
}

TargetResponder TargetData::Responder()
{
    TargetResponder responder;
    // Each lambda keeps this; locking happens inside Get and Set.
    responder.get = [this](const gnmi::GetRequest &request, gnmi::GetResponse *response) {
        return Get(request, response);
    };
    responder.set = [this](const gnmi::SetRequest &request, gnmi::SetResponse *response) {
        return Set(request, response);
    };
    return responder;
}

template <typename N> N *TargetData::Member(N &node, const std::string &name)
{
    // A linear search in arrival order with exact comparison, so callers pass names already
    // stripped by LocalName or MemberName.
    for (auto &[memberName, member] : node.members) {
        if (memberName == name)
            return &member;
    }
    return nullptr;
}

template <typename N> N *TargetData::Find(N &from, const gnmi::Path &path)
{
    // N may be const Node, so the const Json shares this search; an empty path returns the
    // starting node itself.
    N *node = &from;
    for (const gnmi::PathElem &elem : path.elem()) {
        node = node->container ? Member(*node, MemberName(elem)) : nullptr;
        if (node == nullptr)
            return nullptr;
    }
    return node;
}

void TargetData::Write(const Node &node, const std::string &qualifier, std::string &out)
{
    // A Get at a leaf's path answers only the leaf's JSON text, such as "dev01" with its quotes.
    if (!node.container) {
        out += node.scalar;
        return;
    }
    out += '{';
    bool first = true;
    for (const auto &[name, member] : node.members) {
        out += first ? "\"" : ",\"";
        first = false;
        // Only the top level carries the module, since the recursive call passes an empty
        // qualifier: with module openconfig-system, config holding hostname "dev01" prints as
        // {"openconfig-system:config":{"hostname":"dev01"}}.
        if (!qualifier.empty())
            out += qualifier + ":";
        out += name + "\":";
        Write(member, std::string(), out);
    }
    out += '}';
}

std::string TargetData::Json(const std::string &pathText) const
{
    gnmi::Path path;
    size_t start = 0;
    // Splits on '/' and skips empty pieces, so "/a//b[k=v]/" gives the elements a and b[k=v], and
    // "" gives none, the root. A piece keeps its [k=v] in its name, which matches the stored
    // member name because MemberName adds nothing when an element has no keys.
    while (start <= pathText.size()) {
        size_t end = pathText.find('/', start);
        if (end == std::string::npos)
            end = pathText.size();
        if (end > start)
            path.add_elem()->set_name(pathText.substr(start, end - start));
        start = end + 1;
    }
    std::lock_guard guard(lock);
    const Node *node = Find(root, path);
    std::string out;
    if (node != nullptr)
        Write(*node, std::string(), out);
    return out;
}

grpc::Status TargetData::Get(const gnmi::GetRequest &request, gnmi::GetResponse *response)
{
    std::lock_guard guard(lock);
    gnmi::Notification *notification = response->add_notification();
    for (const gnmi::Path &path : request.path()) {
        const Node *node = Find(root, path);
        if (node == nullptr) {
            // Any missing path also clears what earlier paths added, so the answer is all or
            // nothing.
            response->Clear();
            return grpc::Status(grpc::StatusCode::NOT_FOUND, "no data at " + PathText(path));
        }
        std::string json;
        Write(*node, module, json);
        gnmi::Update *update = notification->add_update();
        *update->mutable_path() = path;
        update->mutable_val()->set_json_ietf_val(json);
    }
    return grpc::Status::OK;
}

grpc::Status TargetData::Change(const gnmi::Update &update, bool replace)
{
    google::protobuf::Value value;
    // The value must be JSON_IETF and pass the strict reader; anything else is refused before the
    // tree is touched.
    if (!update.val().has_json_ietf_val() || !ParseDeviceJson(update.val().json_ietf_val(), value))
        return Invalid("the value is not valid JSON: " + update.val().json_ietf_val());
    Node *node = &root;
    for (const gnmi::PathElem &elem : update.path().elem()) {
        if (!node->container)
            return Invalid(elem.name() + " is below a leaf");
        const std::string name = MemberName(elem);
        Node *member = Member(*node, name);
        // A member missing on the way is made as an empty container, so an update can reach new
        // depth; a later failure leaves these for Set to undo from its copy.
        if (member == nullptr) {
            node->members.emplace_back(name, Node());
            member = &node->members.back().second;
        }
        node = member;
    }
    // Merges value into node; a replace first empties it.
    const auto merge = [](auto &&self, Node &into, const google::protobuf::Value &from,
                           bool replacing) -> grpc::Status {
        // An array of scalars is a leaf-list's value, kept whole like a leaf's.
        const bool leafList = from.kind_case() == google::protobuf::Value::kListValue
            && std::all_of(
                from.list_value().values().begin(), from.list_value().values().end(), IsScalar);
        // Null, or an array holding any object, array or null, is refused, so keyed lists never
        // enter the tree as arrays.
        if (from.kind_case() == google::protobuf::Value::kNullValue
            || (from.kind_case() == google::protobuf::Value::kListValue && !leafList))
            return Invalid("this target holds no keyed lists or nulls");
        // A scalar or leaf-list replaces whatever was there, a whole container included, with a
        // leaf holding its printed JSON.
        if (from.kind_case() != google::protobuf::Value::kStructValue) {
            into = Node();
            into.container = false;
            into.scalar = ScalarJson(from);
            return grpc::Status::OK;
        }
        // An update merges into an existing container's members; a replace, or an object arriving
        // where a leaf was, starts from no members.
        if (replacing || !into.container)
            into = Node();
        // Protobuf's map has no order; new members arrive in name order.
        const std::map<std::string, google::protobuf::Value> fields(
            from.struct_value().fields().begin(), from.struct_value().fields().end());
        for (const auto &[name, member] : fields) {
            const std::string local = LocalName(name);
            Node *child = Member(into, local);
            if (child == nullptr) {
                into.members.emplace_back(local, Node());
                child = &into.members.back().second;
            }
            // Children always merge, so a replace empties only the node at the update's path; the
            // first failure stops the walk.
            if (grpc::Status merged = self(self, *child, member, false); !merged.ok())
                return merged;
        }
        return grpc::Status::OK;
    };
    return merge(merge, *node, value, replace);
}

grpc::Status TargetData::Set(const gnmi::SetRequest &request, gnmi::SetResponse *response)
{
    std::lock_guard guard(lock);
    // A full copy of the tree, restored by refuse when any later step fails.
    const Node before = root;
    const auto refuse = [&](const grpc::Status &status) {
        root = before;
        response->Clear();
        return status;
    };
    for (const gnmi::Path &path : request.delete_()) {
        if (path.elem_size() == 0) {
            root = Node();
            continue;
        }
        gnmi::Path container = path;
        container.mutable_elem()->RemoveLast();
        Node *holder = Find(root, container);
        // A delete whose parent is missing or a leaf, or whose member is absent, does nothing and
        // is no error; the last element's name and keys pick the member to erase.
        if (holder != nullptr && holder->container) {
            const std::string name = MemberName(path.elem(path.elem_size() - 1));
            std::erase_if(
                holder->members, [&](const auto &member) { return member.first == name; });
        }
    }
    // Replaces run after all deletes and before all updates, whatever order the request lists them
    // in.
    for (const gnmi::Update &update : request.replace()) {
        if (grpc::Status changed = Change(update, true); !changed.ok())
            return refuse(changed);
    }
    for (const gnmi::Update &update : request.update()) {
        if (grpc::Status changed = Change(update, false); !changed.ok())
            return refuse(changed);
    }
    return grpc::Status::OK;
}

} // namespace kestravo::testsupport
