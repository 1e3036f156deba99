// Received SysEx of both generations: the frame parse, the second-generation body parse, the
// dumps, and parse -> serialise -> parse.

#include <cstddef>
#include <cstdint>

#include "SysExRoundTrip.h"
#include "foundation/SysEx1Message.h"
#include "foundation/SysEx2Message.h"
#include "foundation/SysExMessage.h"

namespace {

using namespace Quorvane;
using VxFuzz::require;

// Compares the fields a frame holds outside its body; each caller checks the body itself, as bytes
// for the first generation and field by field for the second.
void requireSameHeader(const SysExMessage& first, const SysExMessage& again) {
    require(again.version == first.version, "version");
    require(again.header == first.header, "header");
    require(again.productId == first.productId, "product id");
    require(again.serialNo == first.serialNo, "serial number");
    require(again.sessionId == first.sessionId, "session id");
    require(again.transactionId == first.transactionId, "transaction id");
}

void checkSysEx1(const SysExMessage& received) {
    const SysEx1Message message(received);
    const MidiBytes midi = message.toMidiMessage();
    require(!midi.empty() && midi.front() == 0xF0 && midi.back() == 0xF7, "SysEx1 framing");
    const SysExMessage again(midi);
    require(again.valid, "SysEx1 validity");
    requireSameHeader(received, again);
    require(again.data == received.data, "SysEx1 data");
    // The command goes out as two raw bytes and comes back as two 7-bit groups.
    const unsigned sent = message.command;
    // For example, a command of 0x1234 is sent as 12 34 and read back as 0x12 << 7 | 0x34 = 0x934;
    // a byte above 0x7F loses its top bit.
    require(again.command == ((((sent >> 8) & 0x7F) << 7) | (sent & 0x7F)), "SysEx1 command");
}

void checkSysEx2(const SysExMessage& received) {
    const SysEx2Message reply(received);
    (void)reply.toString();

    // Checked before the validity test, so even a reply whose body fails to parse must render its
    // received data unchanged, with the product kept and serial number 0.
    const SysExMessage anonymous(reply.toAnonymousMidiMessage());
    require(anonymous.valid && anonymous.data == received.data, "anonymous rendering");
    require(anonymous.productId == received.productId && anonymous.serialNo == 0, "anonymous header");

    if (!reply.valid) {
        return;
    }
    const MidiBytes midi = reply.toMidiMessage();
    require(!midi.empty(), "SysEx2 framing");
    const SysExMessage again(midi);
    require(again.valid, "SysEx2 frame validity");
    requireSameHeader(received, again);
    if (reply.msgType == SysEx2MsgType::SXTypeUndef) {
        // Sent without a body.
        require(again.data.empty(), "body of message type 0");
        return;
    }
    // The reparse takes the same path as the reply, from a frame, so both bodies are compared as
    // the one parser reads them.
    const SysEx2Message parsed(again);
    require(parsed.valid, "SysEx2 body validity");
    VxFuzz::requireSameBody(reply, parsed);
}

} // namespace

// Bytes of neither generation are only parsed and keyed; the device key is computed for the code
// it runs, its value unused.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const SysExMessage received(ByteSpan(bytes, size));
    (void)received.deviceKey();
    if (received.version == SysExMessage::VersionSysEx1) {
        checkSysEx1(received);
    } else if (received.version == SysExMessage::VersionSysEx2) {
        checkSysEx2(received);
    }
    return 0;
}
