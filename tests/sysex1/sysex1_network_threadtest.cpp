// The Ethernet port and the RTP-MIDI sessions of a first-generation unit against the simulated
// unit: what the readers answer, that a write carries every field it does not set as read,
// the defaults and lines of late answers, and what is refused before anything is sent.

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

// The command codes by which the tests pick out, through receivedWith(), the requests the
// simulated unit got.
constexpr std::uint16_t getEthernet = 0x400D;
constexpr std::uint16_t setEthernet = 0x400E;
constexpr std::uint16_t getParm = 0x407E;
constexpr std::uint16_t setParm = 0x407F;
constexpr std::uint16_t getConnection = 0x402C;
constexpr std::uint16_t getDetail = 0x402A;

using SysEx1NetworkTest = SysEx1UnitTest;

// ---- Ethernet port --------------------------------------------------------------------------

TEST_F(SysEx1NetworkTest, EthernetWritesKeepWhatTheyDoNotSet) {
    // The current addresses differ from any static ones written later, so a write that mixed the
    // two sets would show.
    unit.changeStore([](SimulatedSysEx1Unit::Store& store) {
        store.ethernet.dynamicAddressing = true;
        store.ethernet.currentAddresses = {0xAC100002, 0xFFFFFF00, 0xAC100001}; // 172.16.0.2 ...
    });
    // The three current addresses come back as dotted text in stored order, each from a 32-bit
    // word: 0xAC100002 gives 172.16.0.2.
    EXPECT_EQ(valueOf(device.EthCurrentIp(2)), (std::vector<std::string>{"172.16.0.2", "255.255.255.0", "172.16.0.1"}));
    EXPECT_EQ(unit.receivedWith(getEthernet).back().data, hex("00 01")); // Ethernet port 1 whatever is asked
    EXPECT_TRUE(valueOf(device.EthDynamicAddressing(1)));

    // Static values set: the dynamic flag goes back as read (on); zeros for the current
    // values, the MAC and the name.
    EXPECT_TRUE(valueOf(device.SetEthStaticIP(1, {"10.0.0.5", "255.0.0.0", "10.0.0.1"})));
    EXPECT_EQ(unit.receivedWith(setEthernet).back().data,
              hex("01 00 01 01  00 50 00 00 05  0F 78 00 00 00  00 50 00 00 01"
                  "  00 00 00 00 00  00 00 00 00 00  00 00 00 00 00"
                  "  00 00 00 00 00 00 00 00 00 00 00 00  01 00"));
    auto store = unit.store();
    EXPECT_TRUE(store.ethernet.dynamicAddressing);
    EXPECT_EQ(store.ethernet.staticAddresses, (std::array<std::uint32_t, 3>{0x0A000005, 0xFF000000, 0x0A000001}));

    // Dynamic addressing off: the static values go back exactly as the unit reported them.
    EXPECT_TRUE(valueOf(device.SetEthDynamicAddressing(1, false)));
    // Only the fourth byte changes, from 01 to 00; the static addresses are the ones the unit
    // reported after the previous write.
    EXPECT_EQ(unit.receivedWith(setEthernet).back().data,
              hex("01 00 01 00  00 50 00 00 05  0F 78 00 00 00  00 50 00 00 01"
                  "  00 00 00 00 00  00 00 00 00 00  00 00 00 00 00"
                  "  00 00 00 00 00 00 00 00 00 00 00 00  01 00"));
    store = unit.store();
    EXPECT_FALSE(store.ethernet.dynamicAddressing);
    EXPECT_EQ(store.ethernet.staticAddresses, (std::array<std::uint32_t, 3>{0x0A000005, 0xFF000000, 0x0A000001}));
    EXPECT_EQ(valueOf(device.EthCurrentIp(1))[0], "172.16.0.2"); // the address in use is the unit's own
    EXPECT_EQ(log.textsAt(LogLevel::TRACE).size(), 10u); // Entering and Returning, five times
    EXPECT_TRUE(log.textsAt(LogLevel::ERROR).empty());
}

// Each unreadable third address still costs one read, as the growing getEthernet count shows, then
// throws invalid_argument and writes nothing.
TEST_F(SysEx1NetworkTest, AddressesThatDoNotReadAreRefusedAfterTheReadAndNothingWritten) {
    // Too few parts, a part above 255 and too many parts.
    for (const std::string bad : {"192.168.1", "300.1.1.1", "1.2.3.4.5"}) {
        SCOPED_TRACE(bad);
        const std::size_t reads = unit.receivedWith(getEthernet).size();
        EXPECT_THROW(valueOf(device.SetEthStaticIP(1, {"192.168.1.20", "255.255.255.0", bad})),
                     std::invalid_argument);
        EXPECT_EQ(unit.receivedWith(getEthernet).size(), reads + 1);
    }
    // Three texts are needed; two are refused before anything is asked.
    log.clear();
    // With only two of the three texts the call answers false and logs one error naming
    // SetEthStaticIP, and no read goes out.
    EXPECT_FALSE(valueOf(device.SetEthStaticIP(1, {"192.168.1.20", "255.255.255.0"})));
    EXPECT_EQ(log.matching(LogLevel::ERROR, "SetEthStaticIP").size(), 1u);
    // Only the three reads from the loop above have gone out.
    EXPECT_EQ(everythingSent().size(), 3u); // the three reads
    EXPECT_TRUE(unit.receivedWith(setEthernet).empty());
}

// withDroppedRequest lets the request with the given command go unanswered; sent is how many
// requests the operation makes in all, and in the last case the dropped one is the write, the
// second of two.
TEST_F(SysEx1NetworkTest, LateEthernetAnswersGiveTheDefaultsAndAWriteWaitsForItsRead) {
    struct Case {
        const char* name;
        std::uint16_t command;
        std::function<std::string()> call; // the result as text
        std::string result;
        std::string error;
        std::size_t sent; // requests the operation makes
    };
    auto join = [](const std::vector<std::string>& texts) {
        std::string joined;
        for (const auto& text : texts) {
            joined += text + ";";
        }
        return joined;
    };
    // A late read gives the reader's default, zeros or false shown as 0; in the write case the
    // read is answered and only the write is dropped, so two requests go out.
    const std::vector<Case> cases{
        {"EthCurrentIp", getEthernet, [&] { return join(device.EthCurrentIp(1).get()); }, "0.0.0.0;0.0.0.0;0.0.0.0;",
         "Timeout while waiting for GetEthernetPortInfo", 1},
        {"EthDynamicAddressing", getEthernet, [&] { return std::to_string(device.EthDynamicAddressing(1).get()); },
         "0", "Timeout while waiting for GetEthernetPortInfo", 1},
        {"SetEthStaticIP read", getEthernet,
         [&] { return std::to_string(device.SetEthStaticIP(1, {"1.1.1.1", "255.0.0.0", "1.1.1.2"}).get()); }, "0",
         "Timeout while waiting for GetEthernetPortInfo", 1},
        {"SetEthDynamicAddressing write", setEthernet,
         [&] { return std::to_string(device.SetEthDynamicAddressing(1, true).get()); }, "0",
         "Timeout while waiting for SetEthernetPortInfo", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        const std::size_t before = unit.received().size();
        EXPECT_EQ(withDroppedRequest<std::string>(c.command, c.sent, c.call), c.result);
        EXPECT_EQ(log.textsAt(LogLevel::ERROR), std::vector<std::string>{c.error});
        // Exactly the operation's own requests go out, so nothing is sent again after a timeout.
        EXPECT_EQ(everythingSent().size(), before + c.sent);
    }
}

// Both calls hand back futures that are ready at once and hold no value; each call logs one
// warning and nothing is sent.
TEST_F(SysEx1NetworkTest, PortConfigurationHasNoFormHere) {
    auto read = device.EthPortConfiguration();
    auto write = device.SetEthPortConfiguration();
    ASSERT_EQ(read.wait_for(0s), std::future_status::ready);
    ASSERT_EQ(write.wait_for(0s), std::future_status::ready);
    // The read's error code is checked exactly, so a value or any other exception fails the test.
    try {
        read.get();
        ADD_FAILURE() << "no broken promise";
    } catch (const std::future_error& e) {
        EXPECT_EQ(e.code(), std::future_errc::broken_promise);
    }
    EXPECT_THROW(write.get(), std::future_error);
    EXPECT_EQ(log.textsAt(LogLevel::WARN),
              (std::vector<std::string>{"Function does not return a meaningful value", "Function does not set anything"}));
    EXPECT_EQ(log.textsAt(LogLevel::TRACE), (std::vector<std::string>{"Entering", "Returning", "Entering", "Returning"}));
    EXPECT_TRUE(everythingSent().empty());
}

// ---- RTP-MIDI sessions ----------------------------------------------------------------------

TEST_F(SysEx1NetworkTest, SessionReadersAnswerTheirFieldOrTheirDefaultWhenLate) {
    // Each case runs first with its request dropped, giving the fallback and one error naming the
    // operation and its request, then again for the field itself.
    struct Case {
        const char* name;
        std::uint16_t command;
        std::function<std::string()> call;
        std::string value;    // port 13 of the preset unit
        std::string fallback; // when late
        std::string error;
    };
    // The R readers use the connection parameter request, the X readers the connection detail
    // request, and EthPortNumber the port detail request on port 14.
    const std::vector<Case> cases{
        {"EthSesnFlags", getParm, [&] { return std::to_string(device.EthSesnFlags(13).get()); }, "1", "0",
         "Timeout while waiting for EthSesnFlags - GetRTPMIDIConnectionParm"},
        {"EthIPAddressR", getParm, [&] { return device.EthIPAddressR(13).get(); }, "192.168.1.10", "0.0.0.0",
         "Timeout while waiting for EthIPAddressR - GetRTPMIDIConnectionParm"},
        {"EthPortNumberR", getParm, [&] { return std::to_string(device.EthPortNumberR(13).get()); }, "5004", "0",
         "Timeout while waiting for EthPortNumberR - GetRTPMIDIConnectionParm"},
        {"EthSesnNameR", getParm, [&] { return device.EthSesnNameR(13).get(); }, "Session 13", "",
         "Timeout while waiting for EthSesnNameR - GetRTPMIDIConnectionParm"},
        {"EthIPAddressX", getConnection, [&] { return device.EthIPAddressX(13).get(); }, "192.168.1.11", "0.0.0.0",
         "Timeout while waiting for EthIPAddressX - GetRTPMIDIConnectionDetail"},
        {"EthPortNumberX", getConnection, [&] { return std::to_string(device.EthPortNumberX(13).get()); }, "5104",
         "0", "Timeout while waiting for EthPortNumberX - GetRTPMIDIConnectionDetail"},
        {"EthSesnNameX", getConnection, [&] { return device.EthSesnNameX(13).get(); }, "Peer 13", "",
         "Timeout while waiting for EthSesnNameX - GetRTPMIDIConnectionDetail"},
        {"EthPortNumber", getDetail, [&] { return std::to_string(device.EthPortNumber(14).get()); }, "5006", "0",
         "Timeout while waiting for EthPortNumber - GetMIDIPortDetail"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        EXPECT_EQ(withDroppedRequest<std::string>(c.command, 1, c.call), c.fallback);
        EXPECT_EQ(log.textsAt(LogLevel::ERROR), std::vector<std::string>{c.error});
        EXPECT_EQ(c.call(), c.value);
        // Port 13 goes out as 00 0D followed by 01 for the two session requests; the port detail
        // request carries only 00 0E for port 14.
        EXPECT_EQ(unit.receivedWith(c.command).back().data,
                  c.command == getDetail ? hex("00 0E") : hex("00 0D 01"));
    }
    // Unlike the Ethernet readers, these readers log no Entering or Returning lines.
    EXPECT_TRUE(log.textsAt(LogLevel::TRACE).empty());
}

TEST_F(SysEx1NetworkTest, SessionWritesChangeOneFieldAndCarryTheRestAsRead) {
    // Every field in use, so a write that loses one shows.
    unit.changeStore([](SimulatedSysEx1Unit::Store& store) {
        auto& session = store.rtp[3];
        session.attr1 = 0x11;
        session.attr2 = 0x22;
        session.sessionFlags = 2;
        session.address = 0xC0A8010A;
        session.rtpPort = 5004;
        session.sessionName = "Stage";
    });
    struct Case {
        const char* name;
        std::function<bool()> write;
        ByteVector payload;
    };
    // version 1, port (2), attr1, attr2, flags, address (5), RTP port (3), counted name
    const std::vector<Case> cases{
        {"SetEthSesnFlags", [&] { return device.SetEthSesnFlags(3, true, false, true).get(); },
         hex("01 00 03 11 22 05  0C 05 20 02 0A  00 27 0C  05 53 74 61 67 65")},
        {"SetEthIPAddressR", [&] { return device.SetEthIPAddressR(3, "172.16.0.2").get(); },
         hex("01 00 03 11 22 05  0A 60 40 00 02  00 27 0C  05 53 74 61 67 65")},
        {"SetEthPortNumberR", [&] { return device.SetEthPortNumberR(3, 6000).get(); },
         hex("01 00 03 11 22 05  0A 60 40 00 02  00 2E 70  05 53 74 61 67 65")},
        {"SetEthSesnNameR", [&] { return device.SetEthSesnNameR(3, "Pit").get(); },
         hex("01 00 03 11 22 05  0A 60 40 00 02  00 2E 70  03 50 69 74")},
        {"SetEthSesnFlags, all off", [&] { return device.SetEthSesnFlags(3, false, false, false).get(); },
         hex("01 00 03 11 22 00  0A 60 40 00 02  00 2E 70  03 50 69 74")},
        {"SetEthPortNumberR, the highest port", [&] { return device.SetEthPortNumberR(3, 65535).get(); },
         hex("01 00 03 11 22 00  0A 60 40 00 02  03 7F 7F  03 50 69 74")},
        {"SetEthPortNumberR, port 0", [&] { return device.SetEthPortNumberR(3, 0).get(); },
         hex("01 00 03 11 22 00  0A 60 40 00 02  00 00 00  03 50 69 74")},
    };
    // Ports go out as three 7-bit bytes: 5004 is 39×128+12, so 00 27 0C; 6000 is 46×128+112, so 00
    // 2E 70; 65535 gives 03 7F 7F.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.write());
        // Every write is preceded by a read of port 3, sent as 00 03 01, whose answer supplies the
        // fields the write keeps.
        EXPECT_EQ(unit.receivedWith(getParm).back().data, hex("00 03 01"));
        EXPECT_EQ(unit.receivedWith(setParm).back().data, c.payload);
    }
    // The connection that stands is the unit's own.
    EXPECT_EQ(valueOf(device.EthIPAddressX(3)), "0.0.0.0");
    EXPECT_TRUE(log.textsAt(LogLevel::ERROR).empty());
}

// Each write runs twice, once with its read dropped and once with its write, the second of two
// requests, dropped; both answer false with one error naming the stage that was late.
TEST_F(SysEx1NetworkTest, LateSessionWritesAnswerFalseAndAWriteWaitsForItsRead) {
    struct Case {
        const char* name;
        std::function<bool()> write;
        std::string lateRead, lateWrite;
    };
    const std::vector<Case> cases{
        {"SetEthSesnFlags", [&] { return device.SetEthSesnFlags(13, true, true, false).get(); },
         "Timeout while waiting for SetEthSesnFlags - GetRTPMIDIConnectionParm",
         "Timeout while waiting for SetEthSesnFlags - SetRTPMIDIConnectionParm"},
        {"SetEthIPAddressR", [&] { return device.SetEthIPAddressR(13, "10.0.0.1").get(); },
         "Timeout while waiting for SetEthIPAddressR - GetRTPMIDIConnectionParm",
         "Timeout while waiting for SetEthIPAddressR - SetRTPMIDIConnectionParm"},
        {"SetEthPortNumberR", [&] { return device.SetEthPortNumberR(13, 5010).get(); },
         "Timeout while waiting for SetEthPortNumberR - GetRTPMIDIConnectionParm",
         "Timeout while waiting for SetEthPortNumberR - SetRTPMIDIConnectionParm"},
        {"SetEthSesnNameR", [&] { return device.SetEthSesnNameR(13, "Pit").get(); },
         "Timeout while waiting for SetEthSesnNameR - GetRTPMIDIConnectionParm",
         "Timeout while waiting for SetEthSesnNameR - SetRTPMIDIConnectionParm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        const std::size_t writes = unit.receivedWith(setParm).size();
        // Dropping the read yields false and an error naming the read request.
        EXPECT_FALSE(withDroppedRequest<bool>(getParm, 1, c.write));
        EXPECT_EQ(log.textsAt(LogLevel::ERROR), std::vector<std::string>{c.lateRead});
        everythingSent();
        EXPECT_EQ(unit.receivedWith(setParm).size(), writes); // no write without its read

        log.clear();
        // Here the read is answered and only the write is dropped.
        EXPECT_FALSE(withDroppedRequest<bool>(setParm, 2, c.write));
        EXPECT_EQ(log.textsAt(LogLevel::ERROR), std::vector<std::string>{c.lateWrite});
    }
}

// Each refusal answers false with one matching error before any request, so nothing has gone out
// after all four.
TEST_F(SysEx1NetworkTest, SessionValuesTheWireCannotCarryAreRefusedAndNothingSent) {
    struct Case {
        const char* name;
        std::function<bool()> write;
        std::string error;
    };
    // A name byte above 0x7F and a 128-byte name get the same message, so the limit covers both
    // length and byte values.
    const std::vector<Case> cases{
        // Its low 16 bits would make 70000 the port 4464.
        {"port above 65535", [&] { return device.SetEthPortNumberR(13, 70000).get(); }, "outside 0-65535"},
        {"negative port", [&] { return device.SetEthPortNumberR(13, -1).get(); }, "outside 0-65535"},
        {"byte above 0x7F", [&] { return device.SetEthSesnNameR(13, "Caf\xC3\xA9").get(); }, "at most 127 bytes"},
        {"128 bytes", [&] { return device.SetEthSesnNameR(13, std::string(128, 'n')).get(); }, "at most 127 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        EXPECT_FALSE(c.write());
        EXPECT_EQ(log.matching(LogLevel::ERROR, c.error).size(), 1u);
    }
    EXPECT_TRUE(everythingSent().empty());
    EXPECT_TRUE(valueOf(device.SetEthSesnNameR(13, std::string(127, 'n')))); // the longest that travels

    // Address text that does not read: the read goes out, nothing is written.
    EXPECT_THROW(valueOf(device.SetEthIPAddressR(13, "10.0.0")), std::invalid_argument);
    // A record shorter than its layout is never written back.
    unit.injectFault(Fault::truncated(8, {getParm}));
    EXPECT_THROW(valueOf(device.SetEthSesnFlags(13, true, false, false)), ShortReply);
    everythingSent();
    // The three reads belong to the 127-byte name, the unreadable address and the truncated
    // record.
    EXPECT_EQ(unit.receivedWith(getParm).size(), 3u);
    EXPECT_EQ(unit.receivedWith(setParm).size(), 1u); // the longest name's alone
}

// The port detail count goes 1, 2, 4: one request for port 14, one for port 2, two for port 15
// (dropped, then answered), none for -1.
TEST_F(SysEx1NetworkTest, OwnPortNumberIsAskedOnceAndKept) {
    EXPECT_EQ(valueOf(device.EthPortNumber(14)), 5006);
    unit.changeStore([](SimulatedSysEx1Unit::Store& store) { store.ports[14].rtpPortNumber = 6000; });
    EXPECT_EQ(valueOf(device.EthPortNumber(14)), 5006); // from the cache, though the unit moved on
    EXPECT_EQ(unit.receivedWith(getDetail).size(), 1u);
    // The cached entry for port 14 holds 5006, the value the second call returned.
    EXPECT_EQ(device.valueCache.lookup<std::int32_t>(311, 41, 14), 5006);

    // A DIN port has no number: 0, kept like any other.
    EXPECT_EQ(valueOf(device.EthPortNumber(2)), 0);
    EXPECT_EQ(valueOf(device.EthPortNumber(2)), 0);
    EXPECT_EQ(unit.receivedWith(getDetail).size(), 2u);

    // A late answer is not kept: the next call asks again.
    EXPECT_EQ(withDroppedRequest<int>(getDetail, 1, [&] { return device.EthPortNumber(15).get(); }), 0);
    EXPECT_EQ(valueOf(device.EthPortNumber(15)), 5008);
    EXPECT_EQ(unit.receivedWith(getDetail).size(), 4u);

    // A negative port throws out_of_range before any request, so the count stays at 4.
    EXPECT_THROW(valueOf(device.EthPortNumber(-1)), std::out_of_range);
    EXPECT_EQ(unit.receivedWith(getDetail).size(), 4u);
}

// GetEthSesnName and GetEthSesnNameN both give the port's name; after SetEthSesnName, sent as a
// 0x4023 request, the port-name reader and GetEthSesnNameN both read Desk.
TEST_F(SysEx1NetworkTest, SessionNameIsThePortsName) {
    EXPECT_EQ(valueOf(device.GetEthSesnName(14)), "RTP 14");
    EXPECT_EQ(valueOf(device.GetEthSesnNameN(14)), "RTP 14");
    EXPECT_TRUE(valueOf(device.SetEthSesnName(14, "Desk")));
    EXPECT_EQ(unit.receivedWith(0x4023).back().data, hex("01 00 0E 00 00 00 00 00 00 03 44 65 73 6B"));
    EXPECT_EQ(valueOf(device.GetPortNameIn(14)), "Desk");
    EXPECT_EQ(valueOf(device.GetEthSesnNameN(14)), "Desk");
}

} // namespace
