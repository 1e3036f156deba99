#pragma once

// How control events, panel buttons and MIDI gobs travel as parameter values.
//
// Every value byte must stay below 0x80, or the SysEx frame ends early. A setting that would put
// such a byte on the wire, or that would store another value than the one asked, is refused
// (nothing, with the reason) instead of being masked.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/SysExCodec.h"
#include "manager/QuorvaneDevice.h"
#include "sysex2/SysEx2PortValues.h"

namespace Quorvane {

// ---- control events ------------------------------------------------------------------------------
// One control-event parameter value: entries, each a type byte and its data, in this order:
//   1, 2, 3, 4   port1 .. port4                              one byte
//   5            failoverArm                                 one byte      (not for "keshnode")
//   6            failoverAlarmClear                          0 or 1        (not for "keshnode")
//   7            presetLoadMode, presetLoadNumber, 0, 0
//   8            sceneChangeMode, scene value, 0, 1                        (not for "keshnode")
//   9            mixerChangeMode, mixerChangeNumber, 0, 0                  (not for "keshnode")
//   10           midiPanic                                   0 or 1
//   11           midiGobNumber                               one byte
//   12 .. 15     automation 1 .. 4: mode, number                           (not for "keshnode")
//   16           keyboardReportNumber                        one byte
// The model code whose units take the reduced entry set and no scene argument.
inline constexpr const char* reducedEventModel = "keshnode";

// Refused: a field written that lies outside 0..127.
PortValue encodeControlEvent(const QuorvaneDevice::SystemEventBlock& event, int sceneValue, bool reduced);

// Starts from the default block and walks the entries: type 0 skips one byte, types 1 to 16 read
// their data (a missing byte reads 0; 7, 8 and 9 then skip two), any other type is skipped alone.
// A type met twice overwrites.
QuorvaneDevice::SystemEventBlock decodeControlEvent(ByteSpan value);

// What one scene's write holds: the active record (what the caller asked) and the inactive one
// (what undoes it), with the scene values entry 8 carries.
struct ControlEventWrite {
    QuorvaneDevice::SystemEventBlock active;
    QuorvaneDevice::SystemEventBlock inactive;
    int activeScene = 1;
    int inactiveScene = 1;
    const char* sceneModeLine = ""; // what the write prints for its scene mode
};

// The records of control `control` (1 to 4 external, above 4 a panel button) for scene 1 or 2:
// failoverArm 3 split into 1 and 2, the inactive gob, the scene values of the scene-change mode.
// Nothing for a scene-change mode outside 0..3, which has no scene values.
std::optional<ControlEventWrite> controlEventWrite(int control, int scene, QuorvaneDevice::SystemEventBlock event);

// The event as the two scenes' records tell it: scene A's active record, with failoverArm 3 when
// A's inactive record disarms (2), and the scene-change pair read back from both scenes' active
// records. Without scene B the scene-change mode is 0.
QuorvaneDevice::SystemEventBlock foldControlEvent(const QuorvaneDevice::SystemEventBlock& activeA,
                                                  const QuorvaneDevice::SystemEventBlock& inactiveA,
                                                  const std::optional<QuorvaneDevice::SystemEventBlock>& activeB);

// ---- panel buttons -------------------------------------------------------------------------------
// Parameter 53: momentary << 3 | enabled. Parameter 54: inactive colour code, 0, active colour
// code, 0, 0, 0; colour 0 travels as 0, 1 as 2, 2 as 1. Refused: a colour outside 0..2.
struct PanelButtonValues {
    std::optional<std::map<std::uint8_t, ByteVector>> values;
    std::string refusal;
};
PanelButtonValues encodePanelButton(const QuorvaneDevice::PanelButtonConfig& config);

// What a read gives without the unit's word: not momentary, enabled, colours 1 and 0.
QuorvaneDevice::PanelButtonConfig defaultPanelButton();

// From the answer's values: 53 (its second byte when it has two), 54 (exactly six bytes, else
// the active colour reads 0), 55 (status). A code with bit 0 set is colour 2, else bit 1 colour 1.
QuorvaneDevice::PanelButtonConfig decodePanelButton(const std::map<std::uint8_t, ByteVector>& values);

// ---- MIDI gobs -------------------------------------------------------------------------------------
// The plain record, one group per slot with route r, type t, value v, channel c:
//   0x01, R route bytes (byte (r - 1) div 8 = bit (r - 1) mod 8; all 0 for r <= 0),
//   then by type: 0: 0x03, 3, 0xB0 + c - 1, v, 0x40     1: 0x03, 2, 0xC0 + c - 1, v
//                 2: 0x03, 3, 0x90 + c - 1, v, 0x40     3: 0x03, 3, 0x80 + c - 1, v, 0x00
//                 other types: nothing more.
// At most 60 bytes; it travels nibble-split (midiGobWire). Refused: R outside 1..9, a route
// beyond 8 x R, and in a used slot (route above 0) a channel outside 1..16 or a value outside
// 0..127. Unused slots keep the plain record's arithmetic (bytes modulo 256).
inline constexpr int midiGobRecordLimit = 60;
inline constexpr int midiGobWireBytes = 120;
PortValue encodeMidiGob(const QuorvaneDevice::MidiGobBlock& gob, int routeBytes);

// Each byte as its low nibble then its high nibble, then zeros up to 120 bytes.
ByteVector midiGobWire(ByteSpan record);
// Byte pairs back into bytes, low nibble first; an odd last byte pairs with 0.
ByteVector joinMidiGobWire(ByteSpan wire);

// Four slots of route 0, type 0, value 0, channel 1.
QuorvaneDevice::MidiGobBlock defaultMidiGob();

// A gob read back from its plain record (the first `size` bytes of `record`; nothing beyond is
// read). Exactly four well-formed groups for this R read as four slots; otherwise a size of 1 to
// 34 is one message sent to up to four routes (its bitmap's set bits, in order; also put into
// `singleEventRoutes` when given) and a larger size is four slots read positionally.
QuorvaneDevice::MidiGobBlock decodeMidiGob(ByteSpan record, int size, int routeBytes,
                                           std::optional<std::vector<int>>* singleEventRoutes = nullptr);

} // namespace Quorvane
