/*
 * Prints protobuf messages as text through a replaceable function pointer. The pointer is held in
 * an atomic so a swap is always read whole, and a null replacement restores protobuf's printer.
 */
#include "textdump.h"

#include <atomic>

#include <google/protobuf/text_format.h>

namespace kestravo {

namespace {

bool ProtobufTextFormat(const google::protobuf::Message &message, std::string &text)
{
    return google::protobuf::TextFormat::PrintToString(message, &text);
}

std::atomic<TextDumpPrinter> printer = ProtobufTextFormat;

} // namespace

bool PrintTextDump(const google::protobuf::Message &message, std::string &text)
{
    // A relaxed load is enough: only the pointer itself must be read whole.
    return printer.load(std::memory_order_relaxed)(message, text);
}

void SetTextDumpPrinter(TextDumpPrinter replacement)
{
    printer = replacement ? replacement : ProtobufTextFormat;
}

} // namespace kestravo
