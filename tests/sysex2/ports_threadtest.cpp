/*
 * Exercises SysEx2Device's MIDI port operations against a simulated unit: route bitmaps sized by
 * the unit's port count, filter and remap writes that first set a feature byte, decoding of port
 * reads, refused values and selectors, port names, port sides, and ClearAll's walk over every
 * port. Each test calls a method on `device` and then checks three things: the bytes the unit
 * stored (through `stored`), the requests that went out (through `env.requestsBeforeMarker()` and
 * `writesOf`), and the ERROR lines in `log`. Faults injected on `unit` show how a method ends when
 * the unit holds, refuses, cuts short or drops an answer. Every hold is released before the test
 * goes on.
 */
#include "sysex2/SysEx2TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace Quorvane;
using namespace Quorvane::Testing;

using Unit = SimulatedSysEx2Unit;
using Feature = QuorvaneDevice::PortFeatures;
using CF = QuorvaneDevice::ChannelFilters;
using SF = QuorvaneDevice::SystemFilters;
using Remap = QuorvaneDevice::ChannelRemap;


// Selectors for a per-channel parameter, port first and channel second, each narrowed to one byte
// as a SysEx selector carries it.
Unit::Selectors channelSelector(int port, int channel) {
    return {{SysEx2Arg::midiPort, static_cast<std::uint8_t>(port)},
            {SysEx2Arg::portChannel, static_cast<std::uint8_t>(channel)}};
}

// A request counts as a save by its message type alone. countOf uses this to check that every
// port-name write is followed by a save.
bool isSaveGlobal(const SysEx2Message& m) { return m.msgType == SysEx2MsgType::SetCmdVal; }

// Counts the recorded requests the predicate accepts. Each shared pointer is dereferenced before
// the predicate sees the message.
std::size_t countOf(const std::vector<std::shared_ptr<const SysEx2Message>>& requests,
                    bool (*kind)(const SysEx2Message&)) {
    return static_cast<std::size_t>(
        std::count_if(requests.begin(), requests.end(), [&](const auto& r) { return kind(*r); }));
}

// Turns enum-like values into their ints, so results can be compared with int literals and printed
// readably when they differ.
template <typename T>
std::vector<int> numbers(const std::vector<T>& values) {
    std::vector<int> out;
    for (T value : values) {
        out.push_back(static_cast<int>(value));
    }
    return out;
}

// Each test gets a fresh DeviceAndUnit. `unit` and `device` are references into `env`, and they
// are declared after it so it is built before they bind.
class Ports : public ::testing::Test {
protected:
    RecordedLog log; // first: outlives every thread below
    DeviceAndUnit<> env;
    Unit& unit = env.unit;
    SysEx2Device& device = *env.device;

    // The width argument gives the count two bytes once it passes 127, the largest one SysEx byte
    // holds. So 200 is stored in two bytes and 127 in one.
    void setPortCount(int count) {
        unit.setParameterInt(SysEx2DataType::MIDIInfo, {}, MIDIInfoParm::portCount, count, count > 127 ? 2 : 1);
    }
    // Reads the unit's raw bytes directly, without the device. An unset parameter comes back as an
    // empty vector, so a comparison fails instead of throwing.
    ByteVector stored(const Unit::Selectors& selectors, std::uint8_t id) {
        return unit.parameter(portInfo, selectors, id).value_or(ByteVector{});
    }
};

TEST_F(Ports, RoutesAreWrittenAsBitmapsOfThePortCountAndReadBack) {
    // As the unit starts: port 5 routes to port 4, port 6 to port 5.
    auto fifth = device.GetPortRoute(5);
    auto sixth = device.GetPortRoute(6);
    EXPECT_EQ(valueWithin(fifth), std::vector<int>{4});
    EXPECT_EQ(valueWithin(sixth), std::vector<int>{5});

    // With 12 ports the bitmap is 4 bytes. Each byte holds four ports in its low bits, and the
    // first byte covers ports 1 to 4.
    setPortCount(12);
    struct Case {
        std::vector<int> destinations;
        const char* bitmap;
    };
    // Worked: {1, 6, 12} sets bit 0 of byte 0, bit 1 of byte 1 and bit 3 of byte 2, giving 01 02
    // 08 00. Ports 13 to 16 lie past the count but inside the last byte, so they are still written
    // and read back.
    for (const Case& c : {Case{{1, 5, 12}, "01 01 08 00"}, Case{{1, 6, 12}, "01 02 08 00"},
                          Case{{13, 14, 15, 16}, "00 00 00 0F"}, Case{{}, "00 00 00 00"}}) {
        // Every case rewrites port 3's whole bitmap, so the stored bytes hold that case's
        // destinations only and nothing left over from the case before.
        auto written = device.SetPortRoute(3, c.destinations);
        EXPECT_TRUE(valueWithin(written));
        EXPECT_EQ(stored(portSelector(3), MIDIPortInfoParm::routeBitmap), hex(c.bitmap));
        auto route = device.GetPortRoute(3);
        EXPECT_EQ(valueWithin(route), c.destinations);
    }

    // Stored directly on the unit, skipping SetPortRoute, so the read has to deal with bits the
    // writer never sets. 0F gives ports 1 to 4, and 01 in the next byte gives port 5.
    unit.setParameter(portInfo, portSelector(4), MIDIPortInfoParm::routeBitmap, hex("0F 01"));
    auto route = device.GetPortRoute(4);
    EXPECT_EQ(valueWithin(route), (std::vector<int>{1, 2, 3, 4, 5})) << "bits 4 to 7 ignored, four per byte";
}

TEST_F(Ports, RouteWritesWithoutAUsablePortCountSendNothing) {
    // Held count: false after the inner wait, no write.
    unit.injectFault(Unit::Fault::holdAnswer(Unit::RequestMatch::ofType(SysEx2MsgType::GetParmVal)
                                                 .withDataType(SysEx2DataType::MIDIInfo)));
    // The write needs the port count to size its bitmap. With the count held, the call ends false
    // and the route write is never sent.
    auto held = device.SetPortRoute(1, {2});
    EXPECT_FALSE(valueWithin(held));
    // Released here so that the count reads in later steps get their answers.
    unit.releaseHeldAnswers();

    // A count no port selector can reach counts as no answer.
    setPortCount(200);
    // 200 does not fit a one-byte port selector, so the count is treated as unusable and the
    // refusal is logged exactly once.
    auto tooMany = device.SetPortRoute(1, {2});
    EXPECT_FALSE(valueWithin(tooMany));
    EXPECT_EQ(log.matching(LogLevel::ERROR, "SetPortRoute: the unit counts 200 MIDI ports").size(), 1u);

    // 127 ports, the most a port selector reaches, still count: 32 bitmap bytes, port 127 is bit 2
    // of the last; 128 do not.
    setPortCount(127);
    auto most = device.SetPortRoute(1, {127});
    EXPECT_TRUE(valueWithin(most));
    // Worked: port 127 falls in byte (127 - 1) / 4 = 31 at bit (127 - 1) % 4 = 2. The last of the
    // 32 bytes is therefore 04 and all others are 00.
    ByteVector lastPort(32, 0x00);
    lastPort[31] = 0x04;
    EXPECT_EQ(stored(portSelector(1), MIDIPortInfoParm::routeBitmap), lastPort);
    // 128 is one past the largest value a one-byte selector holds.
    setPortCount(128);
    auto oneTooMany = device.SetPortRoute(1, {2});
    EXPECT_FALSE(valueWithin(oneTooMany));
    EXPECT_EQ(log.matching(LogLevel::ERROR, "SetPortRoute: the unit counts 128 MIDI ports").size(), 1u);

    // Destinations outside the bitmap of 12 ports (1 to 16).
    setPortCount(12);
    // 0 and -3 lie below port 1, and 17 lies past 16, the last port the 4-byte bitmap for 12 ports
    // holds. Destination 2 in the same call is valid, so one bad destination refuses the whole
    // write.
    for (int destination : {0, 17, -3}) {
        auto refused = device.SetPortRoute(1, {2, destination});
        EXPECT_FALSE(valueWithin(refused)) << destination;
        EXPECT_EQ(log.matching(LogLevel::ERROR, "SetPortRoute: destination " + std::to_string(destination)).size(),
                  1u);
    }
    // Of every call in this test, only the write for 127 ports reached the unit. The held,
    // unreachable and refused calls sent no write.
    EXPECT_EQ(writesOf(env.requestsBeforeMarker()).size(), 1u) << "only the write for 127 ports";
}

TEST_F(Ports, FilterAndRemapWritesFirstSetTheFeatureByte) {
    struct Case {
        const char* name;
        // Wraps each device call so that the loop can issue it and check its two writes the same
        // way.
        std::function<std::future<bool>(SysEx2Device&)> write;
        std::vector<Written> expected;
    };
    // Worked: channel filters {1, 3} become 0A after 01. System filter n sits in byte n / 8 at bit
    // n % 8, so {0, 8, 11} gives 01 01 02 09. A remap kind byte is the filter plus one, and pairs
    // go out ordered by kind, so {CF2→7, CF0→5} gives 01 05 03 07. The feature write comes first,
    // to parameter 8 for an In call and 9 for an Out call.
    const Case cases[] = {
        {"SetFilterChannelIn", [](SysEx2Device& d) { return d.SetFilterChannelIn(3, 10, {CF{1}, CF{3}}); },
         {{portSelector(3), 8, hex("07")}, {channelSelector(3, 10), 14, hex("01 0A")}}},
        {"SetFilterChannelOut", [](SysEx2Device& d) { return d.SetFilterChannelOut(3, 16, {}); },
         {{portSelector(3), 9, hex("07")}, {channelSelector(3, 16), 15, hex("01 00")}}},
        {"SetFilterSystemOut", [](SysEx2Device& d) { return d.SetFilterSystemOut(2, {SF{0}, SF{8}, SF{11}}); },
         {{portSelector(2), 9, hex("07")}, {portSelector(2), 13, hex("01 01 02 09")}}},
        {"SetFilterSystemIn", [](SysEx2Device& d) { return d.SetFilterSystemIn(2, {SF{6}, SF{14}}); },
         {{portSelector(2), 8, hex("07")}, {portSelector(2), 12, hex("01 40 02 40")}}},
        {"SetRemapChannelIn", [](SysEx2Device& d) { return d.SetRemapChannelIn(1, 5, {{CF{0}, 9}, {CF{6}, 9}}); },
         {{portSelector(1), 8, hex("07")}, {channelSelector(1, 5), 16, hex("01 09 07 09")}}},
        {"SetRemapChannelOut", [](SysEx2Device& d) { return d.SetRemapChannelOut(1, 5, {{CF{2}, 7}, {CF{0}, 5}}); },
         {{portSelector(1), 9, hex("07")}, {channelSelector(1, 5), 17, hex("01 05 03 07")}}},
    };
    // Counts the writes from earlier cases, so each case is compared only with its own two writes.
    // If the running total grows by anything other than two, the ASSERT stops the loop.
    std::size_t seen = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto written = c.write(device);
        EXPECT_TRUE(valueWithin(written));
        const auto writes = writesOf(env.requestsBeforeMarker());
        ASSERT_EQ(writes.size(), seen + 2);
        EXPECT_EQ(std::vector<Written>(writes.begin() + static_cast<long>(seen), writes.end()), c.expected);
        seen = writes.size();
    }
    // The feature byte replaces what the side had: exactly {0, 1, 2}.
    auto features = device.PortFeatureFlagsOut(1);
    EXPECT_EQ(numbers(valueWithin(features)), (std::vector<int>{0, 1, 2}));
}

TEST_F(Ports, AFeatureWriteThatFailsKeepsTheSettingUnwritten) {
    // An error Ack on the feature write makes the call false before its filter write is sent.
    unit.injectFault(Unit::Fault::withErrorCode(5, Unit::RequestMatch{}.withParameter(MIDIPortInfoParm::featureFlagsIn)));
    auto refused = device.SetFilterChannelIn(3, 10, {CF{1}});
    EXPECT_FALSE(valueWithin(refused));

    // A held feature answer is given up after the device's inner wait, and the remap write is
    // never sent.
    unit.injectFault(Unit::Fault::holdAnswer(Unit::RequestMatch{}.withParameter(MIDIPortInfoParm::featureFlagsOut)));
    auto held = device.SetRemapChannelOut(3, 10, {{CF{1}, 2}});
    EXPECT_FALSE(valueWithin(held)) << "false once the inner wait ran out";
    unit.releaseHeldAnswers();

    // A failed feature write stops its setting, so only the two feature writes appear, in call
    // order.
    const auto writes = writesOf(env.requestsBeforeMarker());
    ASSERT_EQ(writes.size(), 2u) << "the two feature writes only";
    EXPECT_EQ(writes[0].id, MIDIPortInfoParm::featureFlagsIn);
    EXPECT_EQ(writes[1].id, MIDIPortInfoParm::featureFlagsOut);
}

// Port-wide reads name no channel; the request layer takes any negative channel for none, so
// which negative number a read passes does not show on the wire.
TEST_F(Ports, ReadsDecodeWhatComesAndShortValuesGiveNothing) {
    // Each system filter value is two pairs, and a pair's lead byte picks the low (01) or high
    // (02) byte. Worked: 02 01 sets bit 0 of the high byte, which is filter 8, and 01 05 sets
    // filters 0 and 2.
    unit.setParameter(portInfo, portSelector(1), MIDIPortInfoParm::systemFilterIn, hex("02 01 01 05"));
    unit.setParameter(portInfo, portSelector(1), MIDIPortInfoParm::systemFilterOut, hex("01 08 02 02"));
    unit.setParameter(portInfo, channelSelector(1, 4), MIDIPortInfoParm::channelFilterIn, hex("01 41"));
    // Pairs (02,05), (04,05) and (02,06). The trailing 07 has no partner, and kind 02 comes twice.
    unit.setParameter(portInfo, channelSelector(1, 4), MIDIPortInfoParm::channelRemapIn, hex("02 05 04 05 02 06 07"));
    unit.setParameter(portInfo, portSelector(1), MIDIPortInfoParm::featureFlagsIn, hex("1F"));

    auto systemIn = device.FilterSystemIn(1);
    EXPECT_EQ(numbers(valueWithin(systemIn)), (std::vector<int>{0, 2, 8})) << "high pair first";
    auto systemOut = device.FilterSystemOut(1);
    EXPECT_EQ(numbers(valueWithin(systemOut)), (std::vector<int>{3, 9}));
    auto channel = device.FilterChannelIn(1, 4);
    EXPECT_EQ(numbers(valueWithin(channel)), (std::vector<int>{0, 6}));
    auto remap = device.RemapChannelIn(1, 4);
    // Kind byte minus one gives the filter. Kind 02 maps to 5 first and then to 6, and the later
    // value is kept, so CF1→6 and CF3→5.
    EXPECT_EQ(valueWithin(remap), (Remap{{CF{1}, 6}, {CF{3}, 5}})) << "a later pair wins; the odd byte is ignored";
    auto features = device.PortFeatureFlagsIn(1);
    EXPECT_EQ(numbers(valueWithin(features)), (std::vector<int>{0, 1, 2, 3, 4}));
    // Each side its own byte: port 4 starts with 06 in and 01 out.
    auto featuresIn = device.PortFeatureFlagsIn(4);
    auto featuresOut = device.PortFeatureFlagsOut(4);
    EXPECT_EQ(numbers(valueWithin(featuresIn)), (std::vector<int>{1, 2}));
    EXPECT_EQ(numbers(valueWithin(featuresOut)), (std::vector<int>{0}));

    // Written, then read back the same.
    auto written = device.SetRemapChannelIn(2, 1, {{CF{0}, 5}, {CF{2}, 7}});
    EXPECT_TRUE(valueWithin(written));
    // The pairs are written in kind order, each as kind byte and target, matching the layout the
    // read above decoded.
    EXPECT_EQ(stored(channelSelector(2, 1), MIDIPortInfoParm::channelRemapIn), hex("01 05 03 07"));
    auto back = device.RemapChannelIn(2, 1);
    EXPECT_EQ(valueWithin(back), (Remap{{CF{0}, 5}, {CF{2}, 7}}));

    // An error Ack, a missing value and short values: empty.
    unit.injectFault(Unit::Fault::withErrorCode(4, Unit::RequestMatch{}.withParameter(MIDIPortInfoParm::channelRemapIn)));
    auto ackRemap = device.RemapChannelIn(1, 4);
    EXPECT_TRUE(valueWithin(ackRemap).empty());
    // The simulated unit holds no route for port 9, and the read gives an empty list instead of
    // failing.
    auto missingRoute = device.GetPortRoute(9);
    EXPECT_TRUE(valueWithin(missingRoute).empty());
    // The system filter value comes back cut to fewer bytes than its two pairs need, so nothing is
    // decoded.
    unit.injectFault(Unit::Fault::truncatedValue(3));
    auto shortSystem = device.FilterSystemIn(1);
    EXPECT_TRUE(valueWithin(shortSystem).empty());
    unit.injectFault(Unit::Fault::truncatedValue(1));
    auto shortChannel = device.FilterChannelIn(1, 4);
    EXPECT_TRUE(valueWithin(shortChannel).empty());
}

// Each refused call: how it ended and the line's text.
struct Refusal {
    const char* name;
    std::function<std::future<bool>(SysEx2Device&)> call;
    bool selector; // std::out_of_range; otherwise a ready false
    // Matched against the log. The test expects exactly one line containing it.
    const char* line;
};

TEST_F(Ports, UnsendableValuesAndSelectorsSendNothing) {
    // Only 4 ports are counted, yet the route write to port 129 is refused because of its selector
    // and not because of the count.
    setPortCount(4);
    const Refusal cases[] = {
        {"feature 7", [](SysEx2Device& d) { return d.SetPortFeatureFlagsIn(1, {Feature{7}}); }, false,
         "SetPortFeatureFlagsIn: feature 7 cannot travel"},
        {"feature 8", [](SysEx2Device& d) { return d.SetPortFeatureFlagsOut(1, {Feature{8}}); }, false,
         "SetPortFeatureFlagsOut: feature 8 cannot travel"},
        {"negative feature", [](SysEx2Device& d) { return d.SetPortFeatureFlagsOut(1, {Feature{-1}}); }, false,
         "SetPortFeatureFlagsOut: feature -1 cannot travel"},
        {"channel filter 7", [](SysEx2Device& d) { return d.SetFilterChannelIn(1, 1, {CF{7}}); }, false,
         "SetFilterChannelIn: channel filter 7 cannot travel"},
        {"channel filter 8", [](SysEx2Device& d) { return d.SetFilterChannelOut(1, 1, {CF{8}}); }, false,
         "SetFilterChannelOut: channel filter 8 cannot travel"},
        {"system filter 7", [](SysEx2Device& d) { return d.SetFilterSystemIn(1, {SF{7}}); }, false,
         "SetFilterSystemIn: system filter 7 cannot travel"},
        {"system filter 15", [](SysEx2Device& d) { return d.SetFilterSystemOut(1, {SF{15}}); }, false,
         "SetFilterSystemOut: system filter 15 cannot travel"},
        {"system filter 16", [](SysEx2Device& d) { return d.SetFilterSystemOut(1, {SF{16}}); }, false,
         "SetFilterSystemOut: system filter 16 cannot travel"},
        {"remap kind 127", [](SysEx2Device& d) { return d.SetRemapChannelIn(1, 1, {{CF{127}, 1}}); }, false,
         "SetRemapChannelIn: remap kind 127 cannot travel"},
        {"remap kind -2", [](SysEx2Device& d) { return d.SetRemapChannelIn(1, 1, {{CF{-2}, 1}}); }, false,
         "SetRemapChannelIn: remap kind -2 cannot travel"},
        {"remap target 128", [](SysEx2Device& d) { return d.SetRemapChannelOut(1, 1, {{CF{1}, 128}}); }, false,
         "SetRemapChannelOut: remap target 128 cannot travel"},
        {"remap target -1", [](SysEx2Device& d) { return d.SetRemapChannelOut(1, 1, {{CF{1}, -1}}); }, false,
         "SetRemapChannelOut: remap target -1 cannot travel"},
        {"port 129 write", [](SysEx2Device& d) { return d.SetPortRoute(129, {1}); }, true,
         "SetPortRoute: port 129 does not fit"},
        {"port -1 filter", [](SysEx2Device& d) { return d.SetFilterSystemIn(-1, {}); }, true,
         "SetFilterSystemIn: port -1 does not fit"},
        {"channel 128", [](SysEx2Device& d) { return d.SetFilterChannelOut(1, 128, {}); }, true,
         "SetFilterChannelOut: channel 128 does not fit"},
        {"channel -1", [](SysEx2Device& d) { return d.SetRemapChannelIn(1, -1, {}); }, true,
         "SetRemapChannelIn: channel -1 does not fit"},
        {"port name", [](SysEx2Device& d) { return d.SetPortName(200, "x"); }, true,
         "SetPortName: port 200 does not fit"},
        {"has input", [](SysEx2Device& d) { return d.GetPortHasInput(128); }, true,
         "GetPortHasInput: port 128 does not fit"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = c.call(device);
        // Every refusal comes back as a ready future, without waiting on the unit.
        ASSERT_EQ(result.wait_for(0s), std::future_status::ready) << "answered at once";
        if (c.selector) {
            // Selector refusals carry std::out_of_range inside the future, and get() rethrows it.
            // Value refusals give a plain false instead.
            EXPECT_THROW(result.get(), std::out_of_range);
        } else {
            EXPECT_FALSE(result.get());
        }
        EXPECT_EQ(log.matching(LogLevel::ERROR, c.line).size(), 1u);
    }
    // Reads refuse selectors the same way.
    auto filters = device.FilterChannelIn(1, -1);
    EXPECT_THROW(filters.get(), std::out_of_range);
    auto name = device.GetPortNameIn(300);
    EXPECT_THROW(name.get(), std::out_of_range);
    auto remap = device.RemapChannelOut(128, 1);
    EXPECT_THROW(remap.get(), std::out_of_range);

    // Not a single request went out, not even a port count read, so every check runs before
    // anything is sent.
    const auto sent = env.requestsBeforeMarker();
    EXPECT_TRUE(writesOf(sent).empty()) << "not even a feature write";
    EXPECT_EQ(sent.size(), 0u);
}

TEST_F(Ports, PortNamesAreWrittenAndSavedPerPortType) {
    struct Case {
        int port;
        std::vector<std::uint8_t> ids; // written, in order
    };
    std::size_t before = 0;
    // Port 1's rename writes parameters 10 and 11. Port 2's also writes 30 and 31, since which
    // names are written depends on the port's type.
    for (const Case& c : {Case{1, {10, 11}}, Case{2, {10, 11, 30, 31}}}) {
        SCOPED_TRACE(c.port);
        const std::string name = "Stage " + std::to_string(c.port);
        auto renamed = device.SetPortName(c.port, name);
        // SetPortName has already waited for its writes and saves when it returns, so its future
        // is ready at once.
        ASSERT_EQ(renamed.wait_for(0s), std::future_status::ready) << "ready when it returns";
        EXPECT_TRUE(renamed.get());

        auto all = env.requestsBeforeMarker();
        const std::vector<std::shared_ptr<const SysEx2Message>> sent(all.begin() + static_cast<long>(before), all.end());
        // Skips this case's requests plus one more, so the next case sees only its own requests.
        before = all.size() + 1; // and the marker
        std::vector<std::uint8_t> ids;
        for (const auto& w : writesOf(sent)) {
            ids.push_back(w.id);
            // Every name parameter gets the same bytes, the name's characters with no length or
            // terminator added.
            EXPECT_EQ(w.value, ByteVector(name.begin(), name.end()));
        }
        EXPECT_EQ(ids, c.ids);
        EXPECT_EQ(countOf(sent, isSaveGlobal), c.ids.size()) << "each name write is saved";
        auto shown = device.GetPortNameIn(c.port);
        EXPECT_EQ(valueWithin(shown), name) << "names are read from the unit every time";
    }
    // A name write the unit refuses makes the whole rename false.
    unit.injectFault(Unit::Fault::withErrorCode(3, Unit::RequestMatch{}.withParameter(MIDIPortInfoParm::portNameOut)));
    auto refused = device.SetPortName(1, "Other");
    EXPECT_FALSE(refused.get());
}

TEST_F(Ports, PortSidesFollowTypeAndDirectionBits) {
    struct Case {
        int port;
        bool input;
        bool output;
    };
    // Port 1: type 1, bits 0x0081; port 6: type 1, 0x0100; port 7: type 1, bit 7 alone (the
    // lowest input bit, no output bit); port 3: type 3; port 4: type 4.
    unit.setParameter(portInfo, portSelector(7), 1, {0x01});
    unit.setParameter(portInfo, portSelector(7), 2, {0x00, 0x01, 0x00});
    // Port 6's only bit, 0x0100, counts as input but not as output. Types 3 and 4 report both
    // sides.
    for (const Case& c : {Case{1, true, true}, Case{6, true, false}, Case{7, true, false}, Case{3, true, true},
                          Case{4, true, true}}) {
        SCOPED_TRACE(c.port);
        auto input = device.GetPortHasInput(c.port);
        auto output = device.GetPortHasOutput(c.port);
        EXPECT_EQ(valueWithin(input), c.input);
        EXPECT_EQ(valueWithin(output), c.output);
    }
    auto type = device.GetPortType(5);
    EXPECT_EQ(valueWithin(type), 5);
    auto flags = device.GetPortConnectFlags(4);
    EXPECT_EQ(valueWithin(flags), 3);
    auto bits = device.PortIOFlags(5);
    EXPECT_EQ(valueWithin(bits), 0x0381);
    auto count = device.PortCount();
    // The port count reported is the size of the simulated unit's port table.
    EXPECT_EQ(valueWithin(count), static_cast<int>(Unit::portTable().size()));
    // A late type: false.
    unit.injectFault(Unit::Fault::holdAnswer(Unit::RequestMatch{}.withParameter(MIDIPortInfoParm::portType)));
    auto late = device.GetPortHasOutput(2);
    EXPECT_FALSE(valueWithin(late));
    unit.releaseHeldAnswers();
}

// Names and connect flags change on the unit (its panel, another host): each read asks again.
TEST_F(Ports, NamesAndConnectFlagsAreReadFromTheUnitEachTime) {
    // Reads port 3's three names and its connect flags, then compares each with what the unit
    // currently holds.
    const auto expectRead = [&](const char* in, const char* out, const char* extra, int flags) {
        auto nameIn = device.GetPortNameIn(3);
        auto nameOut = device.GetPortNameOut(3);
        auto nameExtra = device.PortNameExtra(3);
        auto connectFlags = device.GetPortConnectFlags(3);
        EXPECT_EQ(valueWithin(nameIn), in);
        EXPECT_EQ(valueWithin(nameOut), out);
        EXPECT_EQ(valueWithin(nameExtra), extra);
        EXPECT_EQ(valueWithin(connectFlags), flags);
    };
    // Only the extra name is changed before the first read. The in and out names are still the
    // unit's starting values.
    unit.setParameterString(portInfo, portSelector(3), 31, "Host Extra");
    expectRead("Host 1 In", "Host 1 Out", "Host Extra", 2);
    unit.setParameterString(portInfo, portSelector(3), 10, "Pads In");
    unit.setParameterString(portInfo, portSelector(3), 11, "Pads Out");
    unit.setParameterString(portInfo, portSelector(3), 31, "Pads Extra");
    // Parameter 3 holds the connect flags, and the second read must see the new 1.
    unit.setParameter(portInfo, portSelector(3), 3, {0x01});
    expectRead("Pads In", "Pads Out", "Pads Extra", 1);
}

TEST_F(Ports, RouteByteCountFollowsThePortCountOnce) {
    struct Case {
        int ports;
        int bytes;
    };
    // Eight ports per unit, rounded up: 8 gives 1, 9 gives 2, 17 gives 3. Each case builds a fresh
    // device, because the count is taken only once.
    for (const Case& c : {Case{1, 1}, Case{8, 1}, Case{9, 2}, Case{16, 2}, Case{17, 3}}) {
        DeviceAndUnit<> fresh;
        fresh.unit.setParameterInt(SysEx2DataType::MIDIInfo, {}, MIDIInfoParm::portCount, c.ports, 1);
        EXPECT_EQ(fresh.device->routeBitmapBytes(), c.bytes) << c.ports << " ports";
    }
    // A count that fails gives 8, and 8 stays once the unit answers again.
    unit.injectFault(Unit::Fault::holdAnswer(Unit::RequestMatch{}.withDataType(SysEx2DataType::MIDIInfo)));
    // With no count, the value falls back to 8. That fallback is kept even after the unit answers
    // again.
    EXPECT_EQ(device.routeBitmapBytes(), 8);
    unit.releaseHeldAnswers();
    EXPECT_EQ(device.routeBitmapBytes(), 8);
    DeviceAndUnit<> tooMany;
    // 300 ports cannot be reached by a port selector, so the fallback of 8 is used.
    tooMany.unit.setParameterInt(SysEx2DataType::MIDIInfo, {}, MIDIInfoParm::portCount, 300, 2);
    EXPECT_EQ(tooMany.device->routeBitmapBytes(), 8);
}

TEST_F(Ports, FirstGenerationRemapsThrowAndSendNothing) {
    const std::function<void()> calls[] = {
        [&] { (void)device.GetRemapChannelInSysEx1(1, 1); },
        [&] { (void)device.GetRemapChannelOutSysEx1(1, 1); },
        [&] { (void)device.SetRemapChannelInSysEx1(1, 1, {{CF{1}}, 2}); },
        [&] { (void)device.SetRemapChannelOutSysEx1(1, 1, {{CF{1}}, 2}); },
    };
    // Only std::runtime_error is caught. Any other exception escapes and fails the test, and a
    // call that returns normally is reported by ADD_FAILURE.
    for (const auto& call : calls) {
        try {
            call();
            ADD_FAILURE() << "did not throw";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "SysEx1 function called for SysEx2 device");
        }
    }
    // The throw happens before anything is sent.
    EXPECT_TRUE(env.requestsBeforeMarker().empty());
}

class ClearAll : public Ports {
protected:
    // Remap of every kind to the channel itself.
    static ByteVector identity(int channel) {
        ByteVector bytes;
        // Kinds 1 to 7 are the wire kind bytes, each followed by the channel. For example,
        // identity(16) is 01 10 02 10 … 07 10, 14 bytes in all.
        for (std::uint8_t kind = 1; kind <= 7; ++kind) {
            bytes.push_back(kind);
            bytes.push_back(static_cast<std::uint8_t>(channel));
        }
        return bytes;
    }
};

TEST_F(ClearAll, AUnitOfOnePortIsCleared) {
    setPortCount(1);
    device.ClearAll();
    EXPECT_EQ(stored(portSelector(1), MIDIPortInfoParm::routeBitmap), hex("00 00"));
    EXPECT_EQ(stored(portSelector(1), MIDIPortInfoParm::featureFlagsOut), hex("07"));
    EXPECT_EQ(stored(channelSelector(1, 16), MIDIPortInfoParm::channelRemapOut), identity(16));
    // Only ports within the count are cleared. Port 2 keeps its starting in-side feature byte 03.
    EXPECT_EQ(stored(portSelector(2), MIDIPortInfoParm::featureFlagsIn), hex("03")) << "port 2 as it started";
}

TEST_F(ClearAll, ClearsEveryPortToItsPlainState) {
    setPortCount(2);
    // Non-plain values are set on port 2 first, so clearing visibly replaces them.
    unit.setParameter(portInfo, portSelector(2), MIDIPortInfoParm::routeBitmap, hex("0F 00"));
    unit.setParameter(portInfo, channelSelector(2, 9), MIDIPortInfoParm::channelRemapOut, hex("01 03"));
    device.ClearAll();

    for (int port : {1, 2}) {
        SCOPED_TRACE(port);
        EXPECT_EQ(stored(portSelector(port), MIDIPortInfoParm::routeBitmap), hex("00 00"));
        EXPECT_EQ(stored(portSelector(port), MIDIPortInfoParm::systemFilterIn), hex("01 00 02 00"));
        EXPECT_EQ(stored(portSelector(port), MIDIPortInfoParm::systemFilterOut), hex("01 00 02 00"));
        EXPECT_EQ(stored(portSelector(port), MIDIPortInfoParm::featureFlagsIn), hex("07"));
        EXPECT_EQ(stored(portSelector(port), MIDIPortInfoParm::featureFlagsOut), hex("07"));
        for (int channel = 1; channel <= 16; ++channel) {
            EXPECT_EQ(stored(channelSelector(port, channel), MIDIPortInfoParm::channelFilterIn), hex("01 00"));
            EXPECT_EQ(stored(channelSelector(port, channel), MIDIPortInfoParm::channelFilterOut), hex("01 00"));
            EXPECT_EQ(stored(channelSelector(port, channel), MIDIPortInfoParm::channelRemapIn), identity(channel));
            EXPECT_EQ(stored(channelSelector(port, channel), MIDIPortInfoParm::channelRemapOut), identity(channel));
        }
    }
    // Per port: the route, then 2 system and 64 channel writes, each after a feature write.
    const auto sent = env.requestsBeforeMarker();
    // Per port, 66 settings (2 system filters and 16 channels × 4) each take a feature write plus
    // the setting, and one route write is added: 1 + 2 × 66 = 133. Two ports give 266.
    EXPECT_EQ(writesOf(sent).size(), 2u * (1 + 2 * 66));
    EXPECT_EQ(sent.size() - writesOf(sent).size(), 3u) << "one count for the walk and one per route";
    EXPECT_TRUE(log.matching(LogLevel::ERROR, "ClearAll").empty());
}

TEST_F(ClearAll, ASilentPortCountSendsNothing) {
    unit.injectFault(Unit::Fault::holdAnswer(Unit::RequestMatch{}.withDataType(SysEx2DataType::MIDIInfo)));
    // The held count stops the walk before any write. Only the count request goes out.
    device.ClearAll();
    unit.releaseHeldAnswers();
    EXPECT_EQ(env.requestsBeforeMarker().size(), 1u) << "the count alone";

    setPortCount(300);
    device.ClearAll();
    EXPECT_EQ(env.requestsBeforeMarker().size(), 3u) << "and the second count, not the marker";
    // The refusal of 300 ports is logged once, with the number it was given.
    EXPECT_EQ(log.matching(LogLevel::ERROR, "ClearAll: the unit counts 300 MIDI ports").size(), 1u);
}

// The tally's starting value is never seen: the port count's wait is recorded first, and
// without a count the walk ends before the tally is asked.
TEST_F(ClearAll, AUnitThatFallsSilentStopsTheWalk) {
    setPortCount(2);
    // Every port-info request goes unanswered. 1000 exceeds what the walk sends, so the fault
    // stays in place for the whole walk.
    unit.injectFault(Unit::Fault::noAnswer(Unit::RequestMatch{}.withDataType(portInfo)).times(1000));
    device.ClearAll();
    EXPECT_EQ(log.matching(LogLevel::ERROR, "ClearAll: the unit stopped answering at port 1 (its route and system "
                                            "filters)")
                  .size(),
              1u);
    // The route write, then two feature writes that ran out.
    EXPECT_EQ(writesOf(env.requestsBeforeMarker()).size(), 3u);
}

TEST_F(ClearAll, AUnitThatRefusesEveryWriteIsWalkedToTheEnd) {
    setPortCount(2);
    // Every SetParmVal gets error code 5, for more requests than the walk makes.
    unit.injectFault(Unit::Fault::withErrorCode(5, Unit::RequestMatch::ofType(SysEx2MsgType::SetParmVal)).times(100000));
    device.ClearAll();
    // Per port: the route and 66 feature writes; refused features stop their filter or remap.
    EXPECT_EQ(writesOf(env.requestsBeforeMarker()).size(), 2u * 67);
    EXPECT_TRUE(log.matching(LogLevel::ERROR, "ClearAll").empty());
}

} // namespace
