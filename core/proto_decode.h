#ifndef TEV_CORE_PROTO_DECODE_H
#define TEV_CORE_PROTO_DECODE_H

#include <string>
#include <string_view>

#include "core/result.h"

namespace google::protobuf {
class Message;
}

namespace tev {

// Reads one received message into `message` (which must be empty), driven by its
// descriptor. Protobuf's own parser is not used because the protocol fixes its own
// rules and failure texts: the failure is the whole text, "failed to decode Protobuf
// message: " followed by the "Message.field: " pairs innermost first and the cause.
Result<void, std::string> decode_message(std::string_view bytes, google::protobuf::Message& message);

}  // namespace tev

#endif  // TEV_CORE_PROTO_DECODE_H
