#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "gnmi/gnmi.pb.h"
#include "pathtext.h"

// Builds the parts of gNMI messages from fuzz input: far more of the inputs reach the code
// under test than raw bytes parsed as protobuf, which are seldom a valid message.

// A path from a path text (as a user types it), now and then with the old element list.
inline void FuzzPath(FuzzedDataProvider &input, gnmi::Path &path)
{
    kestravo::ParsePathString(path, input.ConsumeRandomLengthString(256));
    if (input.ConsumeIntegralInRange(0, 7) == 0)
        path.add_element(input.ConsumeRandomLengthString(32));
}

// A value of any kind the schema has, or none.
inline void FuzzValue(FuzzedDataProvider &input, gnmi::TypedValue &value)
{
    const auto text = [&input] { return input.ConsumeRandomLengthString(512); };
    switch (input.ConsumeIntegralInRange(0, 14)) {
    case 0:
        value.set_string_val(text());
        break;
    case 1:
        value.set_int_val(input.ConsumeIntegral<int64_t>());
        break;
    case 2:
        value.set_uint_val(input.ConsumeIntegral<uint64_t>());
        break;
    case 3:
        value.set_bool_val(input.ConsumeBool());
        break;
    case 4:
        value.set_bytes_val(text());
        break;
    case 5:
        value.set_float_val(input.ConsumeFloatingPoint<float>());
        break;
    case 6:
        value.set_double_val(input.ConsumeFloatingPoint<double>());
        break;
    case 7:
        value.mutable_decimal_val()->set_digits(input.ConsumeIntegral<int64_t>());
        value.mutable_decimal_val()->set_precision(input.ConsumeIntegral<uint32_t>());
        break;
    case 8: {
        auto *list = value.mutable_leaflist_val();
        for (int n = input.ConsumeIntegralInRange(0, 4); n > 0; --n)
            FuzzValue(input, *list->add_element());
        break;
    }
    case 9:
        value.mutable_any_val()->set_type_url(text());
        value.mutable_any_val()->set_value(text());
        break;
    case 10:
        value.set_json_val(text());
        break;
    case 11:
        value.set_json_ietf_val(text());
        break;
    case 12:
        value.set_ascii_val(text());
        break;
    case 13:
        value.set_proto_bytes(text());
        break;
    default:
        break; // no value
    }
}

inline void FuzzUpdate(FuzzedDataProvider &input, gnmi::Update &update)
{
    FuzzPath(input, *update.mutable_path());
    if (input.ConsumeIntegralInRange(0, 15) != 0)
        FuzzValue(input, *update.mutable_val());
    if (input.ConsumeIntegralInRange(0, 15) == 0)
        update.mutable_value()->set_value(input.ConsumeRandomLengthString(64));
    update.set_duplicates(input.ConsumeIntegral<uint32_t>());
}
