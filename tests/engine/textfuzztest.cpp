// Device answers and typed paths are outside input: random but valid messages and random
// texts must give texts without crashing or hanging, and keep the invariants below.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <sstream>
#include <string>

#include "pathtext.h"
#include "updatetext.h"

namespace {

// Produces reproducible random input from a seeded mt19937_64: raw texts, TypedValues of every
// kind and whole GetResponses, so the same seed always replays the same failing case.
class Generator
{
public:
    explicit Generator(uint32_t seed)
        : random(seed)
    {
    }

    // Gives a value from 0 to n-1; for n == 0 it gives 0 rather than taking a remainder by zero,
    // so a drawn length of zero still works.
    size_t Below(size_t n) { return n == 0 ? 0 : random() % n; }

    // Bytes that matter to the texts (separators, brackets, quotes, digits) are frequent;
    // any byte, invalid UTF-8 included, can occur.
    std::string Text(size_t maxLength)
    {
        // The size minus one leaves out the terminating NUL of the table; a NUL byte can still
        // come from the any-byte branch.
        static const char interesting[] = "/[]=\"{},:0123456789ab ";
        // The length runs from 0 to maxLength inclusive, so empty texts are drawn too.
        std::string s(Below(maxLength + 1), '\0');
        // About one byte in four is any of the 256 byte values; the others are picked from the
        // table.
        for (char &c : s)
            c = Below(4) == 0 ? static_cast<char>(Below(256))
                              : interesting[Below(sizeof interesting - 1)];
        return s;
    }

    void Value(gnmi::TypedValue &v, int depth)
    {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        // Cases 0 to 13 each set one kind; a draw of 14 falls to the default and leaves v with no
        // kind at all.
        switch (Below(15)) {
        case 0:
            // One string in eight may be up to 5000 bytes long, so long values are covered as well
            // as short ones.
            v.set_string_val(Text(Below(8) == 0 ? 5000 : 12));
            break;
        case 1:
            v.set_int_val(static_cast<int64_t>(random()));
            break;
        case 2:
            v.set_uint_val(random());
            break;
        case 3:
            v.set_bool_val(Below(2));
            break;
        case 4:
            v.set_bytes_val(Text(40));
            break;
        case 5:
            v.set_float_val(Random<float, uint32_t>());
            break;
        case 6:
            v.set_double_val(Random<double, uint64_t>());
            break;
        case 7:
            v.mutable_decimal_val()->set_digits(static_cast<int64_t>(random()));
            // The precision can be any 32-bit value, including ones far larger than the digits
            // could need.
            v.mutable_decimal_val()->set_precision(static_cast<uint32_t>(random()));
            break;
        case 8: {
            gnmi::ScalarArray *list = v.mutable_leaflist_val();
            // At depth 4 a leaf list gets no elements, which stops the recursion: lists nest at
            // most five deep, and only the outer four can hold elements.
            const size_t n = depth < 4 ? Below(5) : 0;
            for (size_t i = 0; i < n; ++i)
                Value(*list->add_element(), depth + 1);
            break;
        }
        case 9:
            v.set_json_val(Text(30));
            break;
        case 10:
            // One json_ietf value in five is exactly the null object, which is the one value that
            // may give the text "{}" in the check below.
            v.set_json_ietf_val(Below(5) == 0 ? R"({"value":"null"})" : Text(30));
            break;
        case 11:
            v.mutable_any_val()->set_value(Text(10));
            break;
        case 12:
            v.set_ascii_val(Text(10));
            break;
        case 13:
            v.set_proto_bytes(Text(10));
            break;
        default:
            break;
        }
#pragma GCC diagnostic pop
    }

    gnmi::GetResponse Response()
    {
        gnmi::GetResponse response;
        // Up to 3 notifications with up to 5 updates each, and zero is possible for both.
        for (size_t n = Below(4); n > 0; --n) {
            gnmi::Notification *notification = response.add_notification();
            if (Below(2))
                notification->mutable_prefix()->add_elem()->set_name(Text(5));
            for (size_t u = Below(6); u > 0; --u) {
                gnmi::Update *update = notification->add_update();
                // One update in five gets no path and, independently, one in five gets no value,
                // so updates lacking either are covered.
                if (Below(5) > 0) {
                    gnmi::Path *path = update->mutable_path();
                    if (Below(3) == 0)
                        path->set_origin(Text(6));
                    for (size_t e = Below(7); e > 0; --e) {
                        gnmi::PathElem *elem = path->add_elem();
                        elem->set_name(Text(8));
                        // Usually 0 to 2 keys, and one element in four may get up to 11; a
                        // repeated key text overwrites its map entry, so the map can end up with
                        // fewer keys than were drawn.
                        for (size_t k = Below(Below(4) == 0 ? 12 : 3); k > 0; --k)
                            (*elem->mutable_key())[Text(4)] = Text(6);
                    }
                }
                if (Below(5) > 0)
                    Value(*update->mutable_val(), 0);
            }
        }
        return response;
    }

private:
    // Any bit pattern: NaNs, infinities and subnormals included.
    template <typename Float, typename Bits> Float Random()
    {
        // For float, Bits is uint32_t, so only the low 32 bits of the 64-bit draw are kept.
        const Bits bits = static_cast<Bits>(random());
        Float f;
        // Copying the bytes, instead of casting a pointer, reinterprets the bits without breaking
        // aliasing rules; Bits has the same size as Float in both uses.
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }

    std::mt19937_64 random;
};

TEST(TextFuzzTest, RandomAnswersGiveConsistentTexts)
{
    // A fixed seed keeps the run the same each time, so a failure can be repeated.
    Generator generate(20261216);
    for (int round = 0; round < 1500; ++round) {
        const gnmi::GetResponse response = generate.Response();
        for (const gnmi::Notification &notification : response.notification()) {
            for (const gnmi::Update &update : notification.update()) {
                const std::string value = kestravo::UpdateValueText(update);
                const kestravo::UpdatePathParts parts = kestravo::UpdatePathText(update);
                const std::string text = kestravo::UpdateText(update);
                // UpdateText must equal the text composed from the separate path parts and value
                // text.
                ASSERT_EQ(text, kestravo::ComposeUpdateText(parts, value));
                std::ostringstream stream;
                kestravo::FormatTypedValue(update.val(), stream);
                // The value text must equal what FormatTypedValue writes, also when val is unset
                // and update.val() yields the default instance.
                ASSERT_EQ(stream.str(), value);
                // Every text is either the bare value object or wrapped in braces.
                ASSERT_FALSE(text.empty());
                // A text may equal the bare value, as when an object value has no path elements
                // around it, and the null object may give "{}"; any other text must be wrapped in
                // braces.
                if (text != value && !(value == R"({"value":"null"})" && text == "{}")) {
                    ASSERT_EQ(text.front(), '{');
                    ASSERT_EQ(text.back(), '}');
                }
            }
        }
    }
}

TEST(TextFuzzTest, RandomPathTextsGiveWellFormedElements)
{
    Generator generate(4711);
    for (int round = 0; round < 20000; ++round) {
        // Every hundredth round uses a text of up to 4000 bytes; the rest stay short.
        const std::string text = generate.Text(round % 100 == 0 ? 4000 : 40);
        gnmi::Path path;
        kestravo::ParsePathString(path, text);
        // Each element needs at least one byte of the text, so there can be no more elements than
        // bytes.
        ASSERT_LE(static_cast<size_t>(path.elem_size()), text.size());
        for (const gnmi::PathElem &elem : path.elem()) {
            ASSERT_FALSE(elem.name().empty()) << text;
            ASSERT_EQ(elem.name().find_first_of("/["), std::string::npos) << text;
            // Each key comes from a bracket group of its own.
            ASSERT_LE(static_cast<size_t>(elem.key_size()),
                static_cast<size_t>(std::count(text.begin(), text.end(), '[')))
                << text;
            for (const auto &[key, value] : elem.key()) {
                ASSERT_FALSE(key.empty()) << text;
                ASSERT_FALSE(value.empty()) << text;
                ASSERT_EQ(key.find('='), std::string::npos) << text;
            }
        }
    }
}

// Texts written the way users write them parse back to exactly what they were made from,
// whatever the names and key values hold apart from the separators.
TEST(TextFuzzTest, WellFormedTextsRoundTrip)
{
    Generator generate(99);
    for (int round = 0; round < 5000; ++round) {
        gnmi::Path expected;
        std::string text;
        for (size_t n = 1 + generate.Below(6); n > 0; --n) {
            std::string name;
            // Names are drawn again until they are non-empty and free of separators, because
            // ParsePathString would split or reject such names.
            while (name.empty() || name.find_first_of("/[]=") != std::string::npos)
                name = generate.Text(8);
            gnmi::PathElem *elem = expected.add_elem();
            elem->set_name(name);
            text += (text.empty() ? "" : "/") + name;
            // No key, one, or several (a list with a multi-part key).
            for (size_t keys = generate.Below(4) == 0 ? 0 : 1 + generate.Below(3); keys > 0;
                 --keys) {
                std::string key, value;
                // Keys must also be new within the element, since a repeated key would merge in
                // the map and the expected path would no longer match the text.
                while (key.empty() || key.find_first_of("/[]=") != std::string::npos
                    || elem->key().count(key) != 0)
                    key = generate.Text(5);
                // Values may hold '/', '=' and '[' (Ethernet1/1, x=y), never ']'.
                while (value.empty() || value.find(']') != std::string::npos)
                    value = generate.Text(8);
                (*elem->mutable_key())[key] = value;
                text += "[" + key + "=" + value + "]";
            }
        }
        gnmi::Path parsed;
        kestravo::ParsePathString(parsed, text);
        // Both paths are compared through their DebugString, and the text is printed when they
        // differ.
        ASSERT_EQ(parsed.DebugString(), expected.DebugString()) << text;
    }
}

} // namespace
