// Names, routes and the MIDI port questions of a first-generation unit against the simulated
// unit: the bytes of each request, what the answers read as, the defaults and lines of late
// answers, and what is refused before anything is sent.

#include "SysEx1TestSupport.h"

#include "support/HexBytes.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace Quorvane;
using namespace Quorvane::Testing;
using Fault = SimulatedSysEx1Unit::Fault;

class SysEx1PortsTest : public SysEx1UnitTest {
protected:
    // The unit with ports 1 to `count` of the preset store.
    void keepPorts(int count) {
        // Replaces the store's port list with the ports of the preset store and then erases every
        // entry numbered above `count`. For example, a count of 4 keeps ports 1 to 4, and a count
        // of 0 leaves no ports, which is how the route tests make the port count unknown.
        unit.changeStore([count](SimulatedSysEx1Unit::Store& store) {
            store.ports = SimulatedSysEx1Unit::presetStore(9, 0x1A).ports;
            std::erase_if(store.ports, [count](const auto& port) { return port.first > count; });
        });
    }

    // A marker request that is answered: everything sent before it has reached the unit.
    std::vector<SysExMessage> everythingSent() {
        // The marker is waited for through valueOf, and requests go out in order, so once it is
        // answered every earlier request has arrived. The marker must therefore be the last
        // message received; pop_back drops it, so only the test's own messages remain.
        valueOf(device.GetMIDIPortInfo(1));
        auto received = unit.received();
        received.pop_back();
        return received;
    }
};

// Destination d sets bit (d-1)%4 of bitmap byte (d-1)/4. The byte count follows the unit's port
// count, rounded up to an even number. With 8 ports, destinations 1 and 3 give 05 and destination
// 8 gives 08 in the second byte. With 9 ports there are three bytes, padded to four. With 4 ports
// there is one byte, padded to two. Destination 12 sets bit 3 of the third byte even when only 9
// ports exist.
TEST_F(SysEx1PortsTest, RouteWritesSizeTheBitmapByThePortCount) {
    struct Case {
        int ports;
        std::vector<int> destinations;
        ByteVector payload;
    };
    const std::vector<Case> cases{
        {8, {1, 3, 8}, hex("01 00 02 05 08")},
        {9, {1, 3, 8}, hex("01 00 02 05 08 00 00")}, // three bytes, padded to four
        {4, {}, hex("01 00 02 00 00")},
        {9, {12}, hex("01 00 02 00 00 08 00")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ports);
        keepPorts(c.ports);
        // Counting from the size before the call isolates this case's messages from those of
        // earlier iterations, which share the same unit.
        const std::size_t before = unit.received().size();
        EXPECT_TRUE(valueOf(device.SetPortRoute(2, c.destinations)));
        const auto received = unit.received();
        ASSERT_EQ(received.size(), before + 2); // the port count, then the route
        EXPECT_EQ(SimulatedSysEx1Unit::sentCommand(received[before].command), 0x4020);
        EXPECT_EQ(received.back().data, c.payload);
        // The read-back goes through the simulated unit's own decoding, so it checks that both
        // sides place the destinations on the same bits.
        EXPECT_EQ(valueOf(device.GetPortRoute(2)), c.destinations); // the unit applied it
    }
    EXPECT_TRUE(log.textsAt(LogLevel::ERROR).empty());
}

TEST_F(SysEx1PortsTest, RouteReadsTheBitmapFourDestinationsAByte) {
    // The reply's data: 01, the port (2), then the bitmap; bits 4 to 6 mean nothing.
    unit.changeStore([](SimulatedSysEx1Unit::Store& store) {
        // 05 sets bits 0 and 2 of the first byte (destinations 1 and 3), and 08 sets bit 3 of the
        // second byte (destination 8).
        store.ports[3].routes = {0x05, 0x08};
        store.ports[4].routes = {};
        // Only the low four bits of each byte count. The 70 in the first byte adds nothing, and
        // the 01 in the second byte is destination 5.
        store.ports[5].routes = {0x70, 0x01};
    });
    EXPECT_EQ(valueOf(device.GetPortRoute(3)), (std::vector<int>{1, 3, 8}));
    EXPECT_EQ(valueOf(device.GetPortRoute(4)), std::vector<int>{});
    EXPECT_EQ(valueOf(device.GetPortRoute(5)), std::vector<int>{5});
    // Only the first route request is checked: its selector is port 3 in two 7-bit groups.
    EXPECT_EQ(unit.receivedWith(0x4028).front().data, hex("00 03"));
}

TEST_F(SysEx1PortsTest, RouteThatCannotBeWrittenWholeIsRefusedAndNothingSent) {
    keepPorts(9);
    // The accepted destinations are 1 to 12, so 0 and 13 are the first values past each end.
    for (int destination : {0, 13}) {
        SCOPED_TRACE(destination);
        log.clear();
        EXPECT_FALSE(valueOf(device.SetPortRoute(2, {1, destination})));
        EXPECT_EQ(log.matching(LogLevel::ERROR, "outside 1-12; nothing sent").size(), 1u);
    }
    // With no ports in the store, the unit reports no usable count, and the bitmap size cannot be
    // derived.
    keepPorts(0);
    log.clear();
    EXPECT_FALSE(valueOf(device.SetPortRoute(2, {1})));
    EXPECT_EQ(log.matching(LogLevel::ERROR, "port count is not known; nothing sent").size(), 1u);
    // The route write itself (0x4029) must be absent across all three refusals.
    EXPECT_TRUE(unit.receivedWith(0x4029).empty());
}

TEST_F(SysEx1PortsTest, RouteWithALatePortCountIsFalseAndNothingSent) {
    // Only the port count query goes unanswered. The route write depends on that answer and so is
    // never reached.
    unit.injectFault(Fault::noAnswer({0x4020}));
    Running<bool> running([&] { return device.SetPortRoute(2, {1}).get(); });
    // Waiting for the query to arrive before the clock advances makes sure the deadline runs from
    // a request that was actually sent.
    ASSERT_TRUE(unit.waitForReceived(1, patience));
    both.clock.advance(SysEx1Device::innerWait);
    EXPECT_FALSE(running.get());
    EXPECT_TRUE(log.contains(LogLevel::ERROR, "Timeout waiting for GetMIDIInfo"));
    // One message means only the unanswered query went out, with no route write after it.
    EXPECT_EQ(everythingSent().size(), 1u);
}

TEST_F(SysEx1PortsTest, NamesGoAsTheirBytesAndReadBack) {
    EXPECT_TRUE(valueOf(device.SetPortName(3, "Keys")));
    // The request ends with the ASCII bytes of "Keys".
    EXPECT_EQ(unit.receivedWith(0x4023).back().data, hex("01 00 03 00 00 00 00 00 00 03 4B 65 79 73"));
    EXPECT_EQ(valueOf(device.GetPortNameIn(3)), "Keys");
    // Both directions read the same stored name.
    EXPECT_EQ(valueOf(device.GetPortNameOut(3)), "Keys"); // one name per port

    EXPECT_TRUE(valueOf(device.SetDevName("Rack B")));
    EXPECT_EQ(unit.receivedWith(0x4008).back().data, hex("10 52 61 63 6B 20 42"));
    EXPECT_EQ(valueOf(device.GetDevName()), "Rack B");
}

TEST_F(SysEx1PortsTest, NameRenamesTheOnePortNameFromEitherDirection) {
    EXPECT_TRUE(valueOf(device.SetPortName(2, "Drums")));
    log.clear();
    EXPECT_TRUE(valueOf(device.SetPortNameOut(2, "Drums")));
    // Only these three trace lines appear for the out-direction write, and no warning or error is
    // logged.
    EXPECT_EQ(log.textsAt(LogLevel::TRACE), (std::vector<std::string>{"Entering", "Entering", "Returning"}));
    EXPECT_TRUE(valueOf(device.SetPortNameIn(2, "Drums")));
    // All three renames, whatever their direction, must carry byte-for-byte the same request.
    const auto renames = unit.receivedWith(0x4023);
    ASSERT_EQ(renames.size(), 3u);
    EXPECT_EQ(renames[1].data, renames[0].data);
    EXPECT_EQ(renames[2].data, renames[0].data);
}

TEST_F(SysEx1PortsTest, TextSysExCannotCarryIsRefusedAndNothingSent) {
    // The UTF-8 encoding of é uses two bytes above 0x7F, which a SysEx data byte cannot hold.
    const std::string text = "Caf\xC3\xA9";
    const std::vector<std::function<std::future<bool>()>> writes{
        [&] { return device.SetDevName(text); },
        [&] { return device.SetPortName(1, text); },
        [&] { return device.SetPortNameIn(1, text); },
        [&] { return device.SetPortNameOut(1, text); },
    };
    for (const auto& write : writes) {
        EXPECT_FALSE(valueOf(write()));
    }
    // Each of the four writes logs its own refusal line.
    EXPECT_EQ(log.matching(LogLevel::ERROR, "has bytes above 0x7F, which SysEx cannot carry; nothing sent").size(),
              writes.size());
    EXPECT_TRUE(everythingSent().empty());
}

TEST_F(SysEx1PortsTest, PortQuestionsReadTheUnitsRecords) {
    unit.changeStore([](SimulatedSysEx1Unit::Store& store) {
        store.ports[6].usbConnected = 0;
        store.ports[14].rtpConnected = 0;
        store.ports[15].type = 5; // a type this generation does not know
    });
    // The preset store holds 16 ports.
    EXPECT_EQ(valueOf(device.PortCount()), 16);
    EXPECT_EQ(valueOf(device.GetPortNameIn(9)), "Host 9");
    EXPECT_EQ(unit.receivedWith(0x4022).back().data, hex("00 09"));
    struct Case {
        int port;
        int type;
        int connected;
        const char* error;
    };
    // Each row gives the type and connection flag reported for a port. A row that reads a
    // connection flag of 0 also logs the unknown-type line with the type it reports. Port 15's
    // stored type 5 is reported as type 4.
    const std::vector<Case> cases{
        {1, 1, 1, nullptr},  {5, 2, 1, nullptr}, {6, 2, 0, "Unknown device type: 2"},
        {9, 3, 1, nullptr},  {13, 4, 1, nullptr}, {14, 4, 0, "Unknown device type: 4"},
        {15, 4, 0, "Unknown device type: 4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        // The log is cleared per row so that each row's error lines are compared alone.
        log.clear();
        EXPECT_EQ(valueOf(device.GetPortType(c.port)), c.type);
        EXPECT_EQ(valueOf(device.GetPortConnectFlags(c.port)), c.connected);
        EXPECT_EQ(log.textsAt(LogLevel::ERROR), c.error ? std::vector<std::string>{c.error} : std::vector<std::string>{});
    }
}

TEST_F(SysEx1PortsTest, LateAnswersGiveTheDefaultsWithTheirLines) {
    struct Case {
        const char* name;
        std::uint16_t command;
        std::function<std::string()> call; // the result as text
        std::string result;
        std::string error;
    };
    // The timeout texts vary between "Timeout waiting" and "Timeout while waiting" from one
    // operation to the next, so each must be matched exactly. The bool and int results compare as
    // the text "0".
    const std::vector<Case> cases{
        {"PortCount", 0x4020, [&] { return std::to_string(device.PortCount().get()); }, "0",
         "Timeout waiting for GetMIDIInfo"},
        {"GetPortNameIn", 0x4022, [&] { return device.GetPortNameIn(3).get(); }, "", "Timeout waiting for GetMIDIPortInfo"},
        {"GetPortNameOut", 0x4022, [&] { return device.GetPortNameOut(3).get(); }, "",
         "Timeout waiting for GetMIDIPortInfo"},
        {"GetPortType", 0x402A, [&] { return std::to_string(device.GetPortType(3).get()); }, "0",
         "Timeout waiting for GetMIDIPortDetail"},
        {"GetPortConnectFlags", 0x402A, [&] { return std::to_string(device.GetPortConnectFlags(3).get()); }, "0",
         "Timeout while waiting for GetMIDIPortDetail"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        unit.injectFault(Fault::noAnswer({c.command}));
        const std::size_t before = unit.received().size();
        // The call blocks until its deadline, so it runs on its own thread while this thread
        // advances the shared clock.
        Running<std::string> running(c.call);
        // Waiting for the request to arrive before advancing the clock keeps the deadline from
        // passing before anything was sent.
        ASSERT_TRUE(unit.waitForReceived(before + 1, patience));
        both.clock.advance(SysEx1Device::innerWait);
        EXPECT_EQ(running.get(), c.result);
        EXPECT_EQ(log.textsAt(LogLevel::ERROR), std::vector<std::string>{c.error});
        // Each late answer still traces exactly one entry and one return around its error.
        EXPECT_EQ(log.textsAt(LogLevel::TRACE), (std::vector<std::string>{"Entering", "Returning"}));
    }
}

TEST_F(SysEx1PortsTest, EveryPortHasBothDirectionsWithoutAsking) {
    // Port 99 lies beyond the unit's port count, but the answer is true without any request being
    // made.
    EXPECT_TRUE(valueOf(device.GetPortHasInput(99)));
    EXPECT_TRUE(valueOf(device.GetPortHasOutput(99)));
    // Four trace lines come from the two calls.
    EXPECT_EQ(log.textsAt(LogLevel::TRACE).size(), 4u);
    EXPECT_TRUE(everythingSent().empty());
}

TEST_F(SysEx1PortsTest, PortThatDoesNotTravelIsRefusedAndNothingSent) {
    // 16384 is one past the 0-16383 range of two 7-bit groups, and -1 is below it. Each call's
    // get() must rethrow the refusal as std::out_of_range.
    const std::vector<std::function<void()>> calls{
        [&] { device.GetPortNameIn(16384).get(); },
        [&] { device.GetPortConnectFlags(-1).get(); },
        [&] { device.GetPortRoute(16384).get(); },
        [&] { device.SetPortName(16384, "x").get(); },
        [&] { device.SetPortRoute(16384, {1}).get(); },
    };
    for (const auto& call : calls) {
        EXPECT_THROW(call(), std::out_of_range);
    }
    EXPECT_TRUE(everythingSent().empty());
}

} // namespace
