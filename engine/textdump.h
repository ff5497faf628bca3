#pragma once

#include <string>

namespace google::protobuf {
class Message;
}

namespace kestravo {

// The protobuf text format of a message: how raw Get answers and the responses of a stream
// bound for a file are written. False when printing failed; text is then of no use.
bool PrintTextDump(const google::protobuf::Message &message, std::string &text);

// The printer behind PrintTextDump. Tests replace it to act out a printer that fails; null
// restores protobuf's own. Set it only while no call of any client runs.
using TextDumpPrinter = bool (*)(const google::protobuf::Message &message, std::string &text);
void SetTextDumpPrinter(TextDumpPrinter printer);

} // namespace kestravo
