// Control events, panel buttons and MIDI gobs as parameter values: the encoders, their refusals
// and the readers, byte for byte.

#include "sysex2/SysEx2ControlValues.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/HexBytes.h"

namespace {

using namespace Quorvane;
using namespace Quorvane::Testing;

using Event = QuorvaneDevice::SystemEventBlock;
using Gob = QuorvaneDevice::MidiGobBlock;

// Decoding reads a type byte and then that type's data bytes. The cases cover a value that ends
// early, a type 00, and a type that appears twice.
TEST(ControlEventValue, DecodesEntriesWithBoundsAndSkips) {
    // Type 09 takes four data bytes, and the first two give mixer mode 4 and number 7. The value
    // ends on a bare type 03 with no data after it.
    const Event mixer = decodeControlEvent(hex("09 04 07 00 00 63 01 00 03"));
    EXPECT_EQ(mixer.mixerChangeMode, 4);
    EXPECT_EQ(mixer.mixerChangeNumber, 7);
    EXPECT_EQ(mixer.port1, 0);
    EXPECT_EQ(mixer.port3, 0) << "a missing byte reads 0";

    // Type 0E carries automation 3's mode and number. Fields that are absent from the value keep
    // their defaults: mode 0 and number 1.
    const Event automation = decodeControlEvent(hex("0E 02 05"));
    EXPECT_EQ(automation.automation3Mode, 2);
    EXPECT_EQ(automation.automation3Number, 5);
    EXPECT_EQ(automation.automation1Mode, 0);
    EXPECT_EQ(automation.automation1Number, 1);
    EXPECT_EQ(automation.automation4Number, 1);

    // Types 0C to 0F map in order to automations 1 to 4, each with a mode byte and then a number
    // byte.
    const Event automations = decodeControlEvent(hex("0C 01 02 0D 03 04 0E 05 06 0F 07 08"));
    EXPECT_EQ((std::vector<int>{automations.automation1Mode, automations.automation1Number,
                                automations.automation2Mode, automations.automation2Number,
                                automations.automation3Mode, automations.automation3Number,
                                automations.automation4Mode, automations.automation4Number}),
              (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));

    // Type 00 swallows the 05 after it, so 05 is never read as the failover-arm type. Gob 9 and
    // then gob 10 leave 10, and types 06 and 0A set the alarm-clear and panic flags.
    const Event filler = decodeControlEvent(hex("00 05 0B 09 0B 0A 06 01 0A 01"));
    EXPECT_EQ(filler.midiGobNumber, 10) << "a type read twice overwrites";
    EXPECT_EQ(filler.failoverArm, 0) << "the byte after type 0 is skipped";
    EXPECT_TRUE(filler.failoverAlarmClear);
    EXPECT_TRUE(filler.midiPanic);
}

TEST(ControlEventValue, EncodesTheFullAndTheReducedEntrySet) {
    Event event;
    event.port2 = 3;
    event.failoverArm = 1;
    event.presetLoadMode = 1;
    event.presetLoadNumber = 5;
    event.sceneChangeMode = 1;
    event.mixerChangeNumber = 2;
    event.midiGobNumber = 9;
    event.automation2Mode = 1;
    event.keyboardReportNumber = 3;
    // The full set writes all sixteen types in order. Traced: port2 3 gives 02 03, failoverArm 1
    // gives 05 01, and preset mode 1 number 5 gives 07 01 05 00 00. Scene mode 1 with scene
    // argument 2 gives 08 01 02 00 01, mixer number 2 gives 09 00 02 00 00, gob 9 gives 0B 09 and
    // keyboard 3 gives 10 03. Automation numbers left untouched go out as 1.
    const PortValue full = encodeControlEvent(event, 2, false);
    ASSERT_TRUE(full.bytes);
    EXPECT_EQ(*full.bytes, hex("01 00 02 03 03 00 04 00 05 01 06 00 07 01 05 00 00 08 01 02 00 01 09 00 02 00 00 "
                               "0A 00 0B 09 0C 00 01 0D 01 01 0E 00 01 0F 00 01 10 03"));
    // The reduced set keeps only types 1, 2, 3, 4, 7, 10, 11 and 16. The scene argument, the
    // failover entries, the mixer and the automations are therefore not written.
    const PortValue reduced = encodeControlEvent(event, 2, true);
    ASSERT_TRUE(reduced.bytes);
    EXPECT_EQ(*reduced.bytes, hex("01 00 02 03 03 00 04 00 07 01 05 00 00 0A 00 0B 09 10 03"));
    // The keyboard report number survives full encoding and decoding through its type 16 (0x10)
    // entry.
    EXPECT_EQ(decodeControlEvent(*full.bytes).keyboardReportNumber, 3);
}

TEST(ControlEventValue, RefusesFieldsThatCannotTravel) {
    struct Case {
        const char* name;
        void (*change)(Event&);
    };
    // Each case moves one field outside 0–127 (128, -1, 200, 300), and the full set then yields no
    // bytes.
    const Case cases[] = {
        {"port above 127", [](Event& e) { e.port1 = 128; }},
        {"negative preset", [](Event& e) { e.presetLoadNumber = -1; }},
        {"gob 200", [](Event& e) { e.midiGobNumber = 200; }},
        {"automation 4 number 300", [](Event& e) { e.automation4Number = 300; }},
    };
    for (const Case& c : cases) {
        Event event;
        c.change(event);
        EXPECT_FALSE(encodeControlEvent(event, 1, false).bytes) << c.name;
    }
    // Mixer number 500 is refused in the full set, but the reduced set leaves out type 9 and so
    // accepts it.
    Event hidden;
    hidden.mixerChangeNumber = 500;
    EXPECT_TRUE(encodeControlEvent(hidden, 1, true).bytes) << "a field the reduced set does not carry is not checked";
}

TEST(ControlEventValue, WriteRulesAndFoldUndoEachOther) {
    // The scene mode asked, the scene written, and what the written record carries.
    struct SceneCase {
        int mode;
        // The scene handed to controlEventWrite, either 1 or 2.
        int scene;
        // The mode stored in the written records, which can differ from the mode asked.
        int writtenMode;
        // The scene numbers that the active and inactive records carry.
        int activeScene;
        int inactiveScene;
        // The printed line names the asked mode even when a different mode is written.
        const char* line;
    };
    // Toggle swaps scenes: asked from scene 1, the active record points to 2. Always A and Always
    // B are written as toggle (1) when the asked scene is not the target, and as no action (0)
    // when it is. For example, mode 2 from scene 2 writes mode 1 with both scenes 1.
    for (const SceneCase& c : {SceneCase{0, 1, 0, 1, 1, "Scene mode: No Action"},
                               SceneCase{0, 2, 0, 1, 1, "Scene mode: No Action"},
                               SceneCase{1, 1, 1, 2, 1, "Scene mode: Toggle"},
                               SceneCase{1, 2, 1, 1, 2, "Scene mode: Toggle"},
                               SceneCase{2, 1, 0, 1, 1, "Scene mode: Always A"},
                               SceneCase{2, 2, 1, 1, 1, "Scene mode: Always A"},
                               SceneCase{3, 1, 1, 2, 2, "Scene mode: Always B"},
                               SceneCase{3, 2, 0, 2, 2, "Scene mode: Always B"}}) {
        Event e;
        e.sceneChangeMode = c.mode;
        e.sceneChangeNumber = 9;
        const auto write = controlEventWrite(2, c.scene, e);
        ASSERT_TRUE(write);
        const std::string what = "mode " + std::to_string(c.mode) + " scene " + std::to_string(c.scene);
        EXPECT_EQ(write->active.sceneChangeMode, c.writtenMode) << what;
        EXPECT_EQ(write->active.sceneChangeNumber, 9) << what;
        EXPECT_EQ(write->activeScene, c.activeScene) << what;
        EXPECT_EQ(write->inactiveScene, c.inactiveScene) << what;
        EXPECT_STREQ(write->sceneModeLine, c.line) << what;
    }

    struct GobCase {
        int control;
        int gob;
        int active;
        int inactive;
    };
    // Control 3 writes gob 3 active and 7 inactive whether asked for 0 or 3. Gob 57 on control 3
    // or 5 becomes 57 and 58, and control 6 with gob 0 writes 0 and 1.
    for (const GobCase& c : {GobCase{3, 0, 3, 7}, GobCase{3, 3, 3, 7}, GobCase{3, 57, 57, 58}, GobCase{5, 57, 57, 58},
                             GobCase{6, 0, 0, 1}}) {
        Event e;
        e.midiGobNumber = c.gob;
        const auto write = controlEventWrite(c.control, 1, e);
        ASSERT_TRUE(write);
        EXPECT_EQ(write->active.midiGobNumber, c.active) << c.control << "/" << c.gob;
        EXPECT_EQ(write->inactive.midiGobNumber, c.inactive) << c.control << "/" << c.gob;
    }
    Event outside;
    // Scene mode 4 lies outside the four modes in the table above, so no write is produced.
    outside.sceneChangeMode = 4;
    EXPECT_FALSE(controlEventWrite(1, 1, outside));

    // Every mode is written from both scenes, passed through the full wire form, and folded back.
    // The fold must restore the asked mode and the failover arm from scene A's two records plus
    // scene B's active one.
    for (int mode : {0, 1, 2, 3}) {
        Event asked;
        asked.sceneChangeMode = mode;
        asked.failoverArm = 3;
        const auto sceneA = controlEventWrite(1, 1, asked);
        const auto sceneB = controlEventWrite(1, 2, asked);
        ASSERT_TRUE(sceneA && sceneB);
        const auto activeA = decodeControlEvent(*encodeControlEvent(sceneA->active, sceneA->activeScene, false).bytes);
        const auto inactiveA =
            decodeControlEvent(*encodeControlEvent(sceneA->inactive, sceneA->inactiveScene, false).bytes);
        const auto activeB = decodeControlEvent(*encodeControlEvent(sceneB->active, sceneB->activeScene, false).bytes);
        const Event folded = foldControlEvent(activeA, inactiveA, activeB);
        EXPECT_EQ(folded.sceneChangeMode, mode);
        EXPECT_EQ(folded.failoverArm, 3);
        // Without scene B's record the fold gives mode 0 whatever was asked.
        EXPECT_EQ(foldControlEvent(activeA, inactiveA, std::nullopt).sceneChangeMode, 0);
    }
}

TEST(PanelButtonValue, EncodesAndDecodes) {
    QuorvaneDevice::PanelButtonConfig config;
    config.momentary = true;
    config.enabled = true;
    config.inactiveColor = 1;
    config.activeColor = 2;
    const PanelButtonValues values = encodePanelButton(config);
    // Momentary and enabled combine into the mode byte 0x09. Id 54 holds the active colour in its
    // first byte and the inactive colour in its third.
    ASSERT_TRUE(values.values);
    EXPECT_EQ(values.values->at(53), hex("09"));
    EXPECT_EQ(values.values->at(54), hex("02 00 01 00 00 00"));

    config.activeColor = 5;
    // Colour 5 is refused, so no values are produced.
    EXPECT_FALSE(encodePanelButton(config).values);

    // A five-byte colour value still yields the inactive colour but leaves the active colour at 0.
    const auto shortColours = decodePanelButton({{54, hex("02 00 01 00 00")}});
    EXPECT_EQ(shortColours.activeColor, 0);
    EXPECT_EQ(shortColours.inactiveColor, 1);
    // The 0x08 that enables in the first byte of id 53 does not enable from the second byte. Id 55
    // carries the status.
    const auto secondByte = decodePanelButton({{53, hex("01 08")}, {55, hex("01")}});
    EXPECT_TRUE(secondByte.momentary);
    EXPECT_FALSE(secondByte.enabled);
    EXPECT_TRUE(secondByte.status);
    // A first colour byte of 03 reads back as active colour 1, not 3, while the third byte 02
    // gives inactive colour 2.
    const auto colours = decodePanelButton({{54, hex("03 00 02 00 00 00")}});
    EXPECT_EQ(colours.inactiveColor, 2);
    EXPECT_EQ(colours.activeColor, 1);
}

// Fills slot 1 only; slots 2–4 keep their default fields.
Gob oneSlot(int route, int type, int value, int channel) {
    Gob gob;
    gob.route1 = route;
    gob.type1 = type;
    gob.value1 = value;
    gob.channel1 = channel;
    return gob;
}

TEST(MidiGobValue, BuildsTheRecordAndItsWireForm) {
    // Route 10 needs the second of two route bytes, so the bitmap is 00 02. Type 0 with value 7 on
    // channel 3 becomes B2 07 40, a control change on channel 3.
    const PortValue control = encodeMidiGob(oneSlot(10, 0, 7, 3), 2);
    ASSERT_TRUE(control.bytes);
    const ByteVector first(control.bytes->begin(), control.bytes->begin() + 8);
    EXPECT_EQ(first, hex("01 00 02 03 03 B2 07 40"));
    // The wire form splits every byte in two, low nibble first: 01 becomes 01 00 and B2 becomes 02
    // 0B. The 60-byte record therefore travels as 120 bytes.
    const ByteVector wire = midiGobWire(*control.bytes);
    ASSERT_EQ(wire.size(), 120u);
    EXPECT_EQ(ByteVector(wire.begin(), wire.begin() + 16), hex("01 00 00 00 02 00 03 00 03 00 02 0B 07 00 00 04"));
    const ByteVector joined = joinMidiGobWire(wire);
    EXPECT_EQ(joined.size(), 60u);
    EXPECT_EQ(ByteVector(joined.begin(), joined.begin() + 8), first);
    // Pairs join low then high, so 05 03 gives 0x35, and the trailing 07 stands alone.
    EXPECT_EQ(joinMidiGobWire(hex("05 03 07")), hex("35 07")) << "a last low nibble without its high one";

    Gob program = oneSlot(3, 1, 5, 2);
    program.type2 = program.type3 = program.type4 = 7;
    const PortValue programChange = encodeMidiGob(program, 1);
    ASSERT_TRUE(programChange.bytes);
    // Route 3 sets bit 2 (04). Type 1 with value 5 on channel 2 becomes the program change C1 05,
    // two message bytes.
    EXPECT_EQ(ByteVector(programChange.bytes->begin(), programChange.bytes->begin() + 6), hex("01 04 03 02 C1 05"));
    EXPECT_EQ(programChange.bytes->size(), 6u + 3 * 2) << "a type-7 slot is only its route part";
    const ByteVector programWire = midiGobWire(*programChange.bytes);
    EXPECT_EQ(ByteVector(programWire.begin(), programWire.begin() + 12), hex("01 00 04 00 03 00 02 00 01 0C 05 00"));

    // A default slot still encodes, here with status AF and data 00 40.
    const PortValue unused = encodeMidiGob(Gob{}, 1);
    ASSERT_TRUE(unused.bytes) << "unused slots are written as they are";
    EXPECT_EQ(ByteVector(unused.bytes->begin(), unused.bytes->begin() + 7), hex("01 00 03 03 AF 00 40"));
}

TEST(MidiGobValue, RefusesWhatWouldOverrunOrChangeTheMessage) {
    struct Case {
        const char* name;
        Gob gob;
        int routeBytes;
    };
    // The cases are route 17 beyond the sixteen routes of two bytes, a ten-byte bitmap, channels 0
    // and 17, and value 128 in a used slot.
    const Case cases[] = {
        {"route beyond the bitmap", oneSlot(17, 0, 1, 1), 2},
        {"bitmap of ten bytes", oneSlot(1, 0, 1, 1), 10},
        {"channel 0 in a used slot", oneSlot(1, 0, 1, 0), 1},
        {"channel 17 in a used slot", oneSlot(1, 2, 1, 17), 1},
        {"value 128 in a used slot", oneSlot(1, 3, 128, 1), 1},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(encodeMidiGob(c.gob, c.routeBytes).bytes) << c.name;
    }
    // Route 0 and channel 0 leave value 300 unchecked, and nine route bytes are accepted where ten
    // were refused.
    EXPECT_TRUE(encodeMidiGob(oneSlot(0, 0, 300, 0), 9).bytes) << "an unused slot is not checked";
    struct Fits {
        const char* name;
        Gob gob;
        ByteVector firstSlot;
    };
    // Limits that still fit: value 0 on channel 1 and route 1 gives C0 00. Value 127 on channel 16
    // and route 8 gives bitmap 80 and message 8F 7F 00.
    for (const Fits& c : {Fits{"value 0 on channel 1 of route 1", oneSlot(1, 1, 0, 1), hex("01 01 03 02 C0 00")},
                          Fits{"value 127 on channel 16 of route 8", oneSlot(8, 3, 127, 16),
                               hex("01 80 03 03 8F 7F 00")}}) {
        const PortValue sent = encodeMidiGob(c.gob, 1);
        ASSERT_TRUE(sent.bytes) << c.name;
        EXPECT_EQ(ByteVector(sent.bytes->begin(), sent.bytes->begin() + static_cast<long>(c.firstSlot.size())),
                  c.firstSlot)
            << c.name;
    }
}

// Every field of a gob, slot by slot, so that a whole decoded gob can be compared.
std::vector<int> gobFields(const Gob& g) {
    return {g.route1, g.type1, g.value1, g.channel1, g.route2, g.type2, g.value2, g.channel2,
            g.route3, g.type3, g.value3, g.channel3, g.route4, g.type4, g.value4, g.channel4};
}

TEST(MidiGobValue, ReadsBothFormsAndTheProgramsOwnFourEntries) {
    Gob programs;
    programs.route1 = 1, programs.type1 = 1, programs.value1 = 10, programs.channel1 = 1;
    programs.route2 = 2, programs.type2 = 1, programs.value2 = 20, programs.channel2 = 2;
    programs.route3 = 3, programs.type3 = 1, programs.value3 = 30, programs.channel3 = 3;
    programs.route4 = 8, programs.type4 = 1, programs.value4 = 40, programs.channel4 = 16;
    Gob mixed;
    mixed.route1 = 4, mixed.type1 = 3, mixed.value1 = 11, mixed.channel1 = 5;
    mixed.route2 = 6, mixed.type2 = 0, mixed.value2 = 22, mixed.channel2 = 7;
    mixed.route3 = 7, mixed.type3 = 2, mixed.value3 = 33, mixed.channel3 = 9;
    mixed.route4 = 5, mixed.type4 = 1, mixed.value4 = 44, mixed.channel4 = 12;
    struct Case {
        const char* what;
        Gob gob;
        std::size_t size;
    };
    // Program slots take 6 bytes each, 24 in all. The mixed gob's types 3, 0, 2 and 1 give 7 + 7 +
    // 7 + 6 = 27.
    for (const Case& c : {Case{"four program changes", programs, 24}, Case{"four kinds", mixed, 27}}) {
        const PortValue record = encodeMidiGob(c.gob, 1);
        ASSERT_TRUE(record.bytes) << c.what;
        ASSERT_EQ(record.bytes->size(), c.size) << c.what;
        std::optional<std::vector<int>> routes;
        // Given the record's own size and one route byte, both gobs read back slot for slot.
        // Routes stays empty, which marks a four-entry gob.
        const Gob back = decodeMidiGob(*record.bytes, static_cast<int>(c.size), 1, &routes);
        EXPECT_FALSE(routes) << c.what << ": four entries, not one message";
        EXPECT_EQ(gobFields(back), gobFields(c.gob)) << c.what;
    }

    std::optional<std::vector<int>> routes;
    // An 8-byte record with two route bytes is one message. Bitmap 05 01 gives routes 1 and 3 from
    // the first byte and 9 from the second, filling slots 1–3. The B1 07 40 message gives channel
    // 2 and value 7, and slot 4 keeps route 0 and channel 1.
    const Gob single = decodeMidiGob(hex("01 05 01 03 03 B1 07 40"), 8, 2, &routes);
    ASSERT_TRUE(routes);
    EXPECT_EQ(*routes, (std::vector<int>{1, 3, 9}));
    EXPECT_EQ(single.route1, 1);
    EXPECT_EQ(single.route2, 3);
    EXPECT_EQ(single.route3, 9);
    EXPECT_EQ(single.value3, 7);
    EXPECT_EQ(single.channel2, 2);
    EXPECT_EQ(single.route4, 0);
    EXPECT_EQ(single.channel4, 1);

    // A record that is not four whole entries is one event up to size 34 and four entries above.
    for (const int size : {34, 35}) {
        // Zero padding changes only the size given to the decoder. At 34 the single event and its
        // routes still read, while 35 switches to four entries.
        ByteVector padded = hex("01 05 01 03 03 B1 07 40");
        padded.resize(static_cast<std::size_t>(size), 0);
        routes.reset();
        decodeMidiGob(padded, size, 2, &routes);
        EXPECT_EQ(routes, (size == 34 ? std::optional<std::vector<int>>(std::vector<int>{1, 3, 9}) : std::nullopt))
            << "size " << size;
    }

    // A size shorter than the record cuts it; cutting to a size equal to its own length would
    // change nothing, so whether an equal size cuts cannot show.
    const Gob cut = decodeMidiGob(hex("01"), 40, 2);
    // Size 40 exceeds the one-byte value, yet route 1 stays 0.
    EXPECT_EQ(cut.route1, 0) << "nothing is read outside the value";
}

} // namespace
