/*
 * Tests the Ethernet jack and network-session calls of SysEx2Device against a simulated unit. They
 * check the values returned through futures, the bytes the unit ends up storing, and the sequence
 * of requests the unit received. Each test uses a fixture that pairs a device with its unit and
 * shares one recorded log. Faults injected into the unit make it answer with error codes, wrong
 * reply types or shortened values, which pins down how each call resolves its future and what it
 * logs. shapeOf condenses recorded requests into letters so a test can assert whether writes were
 * followed by saves and which reads were served without a request.
 */
#include "sysex2/SysEx2TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace Quorvane;
using namespace Quorvane::Testing;

using Unit = SimulatedSysEx2Unit;
using Fault = Unit::Fault;
using Match = Unit::RequestMatch;
using Strings = std::vector<std::string>;

constexpr int hardware = SysEx2DataType::HardwareInfo;
// Selectors the unit files parameters under; they must match what the device sends for jack 1 and
// session 4, or storedJack and storedSession would find nothing.
const Unit::Selectors jack1{{SysEx2Arg::hardwareType, 5}, {SysEx2Arg::hardwareIndex, 1}};
const Unit::Selectors session4{{SysEx2Arg::midiPort, 4}};

bool isWrite(const SysEx2Message& m) { return m.msgType == SysEx2MsgType::SetParmVal; }
// A save is recognised only as a SetCmdVal carrying exactly one command whose cmd and action are
// both 2; any other command message counts as a read in shapeOf.
bool isSaveGlobal(const SysEx2Message& m) {
    const auto commands = blockOf<const DataBlockCmdVal>(m, DataBlockCmdVal::blockType);
    return m.msgType == SysEx2MsgType::SetCmdVal && commands && commands->commands.size() == 1u &&
           commands->commands.begin()->second.cmd == 2 && commands->commands.begin()->second.action == 2;
}

// "W" for a write, "S" for SaveGlobal, "R" for a read, in the order sent.
std::string shapeOf(const std::vector<std::shared_ptr<const SysEx2Message>>& requests) {
    std::string shape;
    for (const auto& request : requests) {
        // Write is tested before save, so a message becomes S only if it is not a SetParmVal; a
        // write, a save and then a read give WSR.
        shape += isWrite(*request) ? "W" : isSaveGlobal(*request) ? "S" : "R";
    }
    return shape;
}

template <typename T>
std::exception_ptr errorOf(std::future<T>& future) {
    // Waits at most patience; a future still pending records a test failure and returns null,
    // which isBrokenPromise then treats as no error.
    if (future.wait_for(patience) != std::future_status::ready) {
        ADD_FAILURE() << "no result in time";
        return nullptr;
    }
    try {
        // get rethrows whatever the future was completed with; a normal value is discarded and
        // yields null.
        future.get();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

bool isBrokenPromise(const std::exception_ptr& error) {
    try {
        // A null pointer falls through to false; any exception other than a broken-promise
        // future_error is swallowed by the catch-all and also gives false.
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const std::future_error& e) {
        return e.code() == std::future_errc::broken_promise;
    } catch (...) {
    }
    return false;
}

class Ethernet : public ::testing::Test {
protected:
    RecordedLog log; // first: outlives every thread below
    DeviceAndUnit<> env;
    // unit and device are references into env, so they must be declared after it, since members
    // initialise in declaration order.
    Unit& unit = env.unit;
    SysEx2Device& device = *env.device;

    // value_or gives an empty vector when the unit holds no such parameter, so a missing value
    // shows as a mismatch instead of an exception.
    ByteVector storedJack(std::uint8_t id) { return unit.parameter(hardware, jack1, id).value_or(ByteVector{}); }
    ByteVector storedSession(std::uint8_t id) { return unit.parameter(portInfo, session4, id).value_or(ByteVector{}); }
};

TEST_F(Ethernet, JackSettingsReadFromTheUnit) {
    auto current = device.EthCurrentIp(1);
    EXPECT_EQ(valueWithin(current), (Strings{"192.168.1.20", "255.255.255.0", "192.168.1.1"}));
    auto fixed = device.EthStaticIP(1);
    EXPECT_EQ(valueWithin(fixed), (Strings{"10.0.0.2", "255.0.0.0", "10.0.0.1"}));
    auto dynamic = device.EthDynamicAddressing(1);
    EXPECT_TRUE(valueWithin(dynamic));
    auto link = device.EthConnected(1);
    EXPECT_TRUE(valueWithin(link));
    auto mac = device.EthMacAddress(1);
    EXPECT_EQ(valueWithin(mac), "0:a:35:1:2:3");
    auto name = device.EthDevName(1);
    EXPECT_EQ(valueWithin(name), "velmora-x4");

    // Six reads give six requests, so none of these calls is answered from cache or split into
    // several requests; the first carries jack 1's selectors as argument 3 set to 5 and argument 4
    // set to 1.
    const auto requests = env.requestsBeforeMarker();
    ASSERT_EQ(requests.size(), 6u);
    const auto args = blockOf<const DataBlockArgVal>(*requests[0], DataBlockArgVal::blockType);
    ASSERT_TRUE(args);
    EXPECT_EQ(args->args, (std::map<int, std::uint8_t>{{3, 5}, {4, 1}}));
}

TEST_F(Ethernet, StaticAddressSettingsTravelAsFifteenBytesOfTheFirstThreeStringsThenSave) {
    auto written = device.SetEthStaticIP(1, {"192.168.1.20", "255.255.255.0", "192.168.1.1", "10.9.9.9"});
    EXPECT_TRUE(valueWithin(written));
    EXPECT_EQ(storedJack(HardwareInfoParm::ethernetStaticAddresses),
              hex("0C 05 20 02 14  0F 7F 7F 7E 00  0C 05 20 02 01"));
    EXPECT_EQ(shapeOf(env.requestsBeforeMarker()), "WS");
    auto back = device.EthStaticIP(1);
    EXPECT_EQ(valueWithin(back), (Strings{"192.168.1.20", "255.255.255.0", "192.168.1.1"}));
}

TEST_F(Ethernet, SessionSettingsAreWrittenInTheirWireFormAndReadBack) {
    // true, false, true is stored as 5, with bits 0 and 2 set.
    auto flags = device.SetEthSesnFlags(4, true, false, true);
    EXPECT_TRUE(valueWithin(flags));
    EXPECT_EQ(storedSession(MIDIPortInfoParm::sessionFlags), hex("05"));
    // Port numbers travel as three 7-bit bytes: 5004 is 39 × 128 + 12, hence 00 27 0C.
    auto port = device.SetEthPortNumberR(4, 5004);
    EXPECT_TRUE(valueWithin(port));
    EXPECT_EQ(storedSession(MIDIPortInfoParm::peerPortNumberR), hex("00 27 0C"));
    auto address = device.SetEthIPAddressR(4, "192.168.1.20");
    EXPECT_TRUE(valueWithin(address));
    EXPECT_EQ(storedSession(MIDIPortInfoParm::peerAddressR), hex("0C 05 20 02 14"));
    auto name = device.SetEthSesnName(4, "Desk");
    EXPECT_TRUE(valueWithin(name));
    auto remote = device.SetEthSesnNameR(4, "Studio");
    EXPECT_TRUE(valueWithin(remote));
    EXPECT_EQ(shapeOf(env.requestsBeforeMarker()), "WSWSWSWSWS") << "each session write is saved";

    auto flagsBack = device.EthSesnFlags(4);
    EXPECT_EQ(valueWithin(flagsBack), 5);
    auto portBack = device.EthPortNumberR(4);
    EXPECT_EQ(valueWithin(portBack), 5004);
    auto addressBack = device.EthIPAddressR(4);
    EXPECT_EQ(valueWithin(addressBack), "192.168.1.20");
    auto nameBack = device.GetEthSesnName(4);
    EXPECT_EQ(valueWithin(nameBack), "Desk");
    auto remoteBack = device.EthSesnNameR(4);
    EXPECT_EQ(valueWithin(remoteBack), "Studio");
    // The N and X values were never written here, so they come from the unit's initial data.
    auto second = device.GetEthSesnNameN(4);
    EXPECT_EQ(valueWithin(second), "Stage N");
    auto peer = device.EthIPAddressX(4);
    EXPECT_EQ(valueWithin(peer), "192.168.1.30");
    auto peerPort = device.EthPortNumberX(4);
    EXPECT_EQ(valueWithin(peerPort), 5006);
    auto peerName = device.EthSesnNameX(4);
    EXPECT_EQ(valueWithin(peerName), "Laptop");
}

TEST_F(Ethernet, OnlyTheLocalPortNumberIsCached) {
    auto first = device.EthPortNumber(4);
    EXPECT_EQ(valueWithin(first), 5004);
    // The unit changes behind the device; the second port read still gives 5004 and sends nothing,
    // while the name read sends a request and sees the change, hence RR.
    unit.setParameterInt(portInfo, session4, MIDIPortInfoParm::rtpPortNumber, 5104, 3);
    unit.setParameterString(portInfo, session4, MIDIPortInfoParm::sessionName, "Changed");
    auto again = device.EthPortNumber(4);
    EXPECT_EQ(valueWithin(again), 5004);
    auto name = device.GetEthSesnName(4);
    EXPECT_EQ(valueWithin(name), "Changed");
    EXPECT_EQ(shapeOf(env.requestsBeforeMarker()), "RR");
}

// A rename leaves the value cache alone, so the session name read after it must come from the
// unit: an answer from the cache would show the old name until the program restarts.
TEST_F(Ethernet, ARenamedSessionReadsBackUnderItsNewName) {
    auto before = device.GetEthSesnName(4);
    EXPECT_EQ(valueWithin(before), "Stage");
    auto renamed = device.SetEthSesnName(4, "Desk");
    EXPECT_TRUE(valueWithin(renamed));
    // The stored bytes are the ASCII of Desk, with no terminator or length prefix.
    EXPECT_EQ(storedSession(50), hex("44 65 73 6B")) << "the session name, id 50";
    auto after = device.GetEthSesnName(4);
    EXPECT_EQ(valueWithin(after), "Desk");
    // Read, write, save, then a second read that reaches the unit instead of reusing the first
    // answer.
    EXPECT_EQ(shapeOf(env.requestsBeforeMarker()), "RWSR");
}

// Beside the session name above, the other session settings are asked of the unit each time
// too, so a change made on the unit shows at the next read.
TEST_F(Ethernet, SessionSettingsOtherThanTheRtpPortAreReadFromTheUnitEachTime) {
    struct Case {
        const char* name;
        std::uint8_t id;
        ByteVector changed;
        std::function<std::string(SysEx2Device&)> read;
        std::string before;
        std::string after;
    };
    // Both lambdas take the future by value, so each read is awaited and turned into text for a
    // single comparison column.
    const auto number = [](std::future<int> f) { return std::to_string(valueWithin(f)); };
    const auto text = [](std::future<std::string> f) { return valueWithin(f); };
    const std::vector<Case> cases{
        {"flags", 48, hex("05"), [&](SysEx2Device& d) { return number(d.EthSesnFlags(4)); }, "3", "5"},
        {"peer port X", 53, hex("00 27 12"), [&](SysEx2Device& d) { return number(d.EthPortNumberX(4)); }, "5006",
         "5010"},
        {"peer name X", 54, {'P', 'C'}, [&](SysEx2Device& d) { return text(d.EthSesnNameX(4)); }, "Laptop", "PC"},
        {"remote port R", 56, hex("00 27 12"), [&](SysEx2Device& d) { return number(d.EthPortNumberR(4)); }, "5008",
         "5010"},
        {"remote name R", 57, {'P', 'C'}, [&](SysEx2Device& d) { return text(d.EthSesnNameR(4)); }, "Remote", "PC"},
    };
    // Each case reads, changes the stored value on the unit directly without a device write, and
    // reads again; seeing the after value proves the second read was not served from cache. 00 27
    // 12 is 5010 in the three-byte port form.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.read(device), c.before);
        unit.setParameter(portInfo, session4, c.id, c.changed);
        EXPECT_EQ(c.read(device), c.after);
    }
}

TEST_F(Ethernet, EveryWriteIsSavedWhetherTheUnitTookItOrNot) {
    // The error code hits only the first write, as the identical second write is accepted; both
    // are still followed by a save.
    unit.injectFault(Fault::withErrorCode(5, Match::ofType(SysEx2MsgType::SetParmVal)));
    auto refused = device.SetEthIPAddressR(4, "10.0.0.9");
    EXPECT_FALSE(valueWithin(refused));
    auto taken = device.SetEthIPAddressR(4, "10.0.0.9");
    EXPECT_TRUE(valueWithin(taken));
    EXPECT_EQ(shapeOf(env.requestsBeforeMarker()), "WSWS");
}

TEST_F(Ethernet, DynamicAddressingIsTakenForAnAckOrAParameterAnswer) {
    struct Case {
        const char* name;
        std::optional<Fault> fault;
        bool expected;
    };
    const Match write = Match::ofType(SysEx2MsgType::SetParmVal);
    const std::string line = "SysEx2Device::SetEthDynamicAddressing get a response with wrong response type";
    for (const Case& c : {Case{"Ack 0", std::nullopt, true},
                          Case{"RetParmVal", Fault::wrongReplyType(write), true},
                          Case{"error Ack", Fault::withErrorCode(4, write), false},
                          Case{"other type", Fault::wrongReplyType(write, SysEx2MsgType::RetCmdDef), false}}) {
        SCOPED_TRACE(c.name);
        // A fresh device and unit per case keeps an injected fault from reaching later cases; the
        // log is the fixture's, so lines are counted as a difference.
        DeviceAndUnit<> fresh;
        if (c.fault) {
            fresh.unit.injectFault(*c.fault);
        }
        const std::size_t linesBefore = log.matching(LogLevel::ERROR, line).size();
        auto result = fresh.device->SetEthDynamicAddressing(1, false);
        EXPECT_EQ(valueWithin(result), c.expected);
        // Both false cases, the error Ack and the other reply type, log exactly one
        // wrong-response-type line; the successes log none.
        EXPECT_EQ(log.matching(LogLevel::ERROR, line).size() - linesBefore, c.expected ? 0u : 1u);
        EXPECT_EQ(shapeOf(fresh.requestsBeforeMarker()), "WS");
    }
    // false is stored as a single 00 byte.
    auto back = device.SetEthDynamicAddressing(1, false);
    EXPECT_TRUE(valueWithin(back));
    EXPECT_EQ(storedJack(HardwareInfoParm::ethernetDynamic), hex("00"));
}

TEST_F(Ethernet, AddressTextThatNamesNoAddressSendsNothing) {
    for (const char* text : {"10.0.0", "300.1.1.1", "1.2.3.4.5", "ten.0.0.1"}) {
        SCOPED_TRACE(text);
        // Bad text throws from the call itself, before any future exists, for both the
        // single-address and the three-address writes.
        EXPECT_THROW(device.SetEthIPAddressR(4, text), std::invalid_argument);
        EXPECT_THROW(device.SetEthStaticIP(1, {"10.0.0.2", text, "10.0.0.1"}), std::invalid_argument);
    }
    // An octet too large to convert throws out_of_range instead of invalid_argument.
    EXPECT_THROW(device.SetEthIPAddressR(4, "1.99999999999.1.1"), std::out_of_range);
    // Fewer than three strings gives a future already resolved to false and one ERROR line,
    // without throwing.
    auto two = device.SetEthStaticIP(1, {"10.0.0.2", "255.0.0.0"});
    EXPECT_EQ(two.wait_for(0s), std::future_status::ready);
    EXPECT_FALSE(two.get());
    EXPECT_EQ(log.matching(LogLevel::ERROR, "SetEthStaticIP: address, subnet mask and gateway").size(), 1u);
    EXPECT_TRUE(env.requestsBeforeMarker().empty());
}

// Values no session can hold answer false; selectors that do not fit are refused with
// std::out_of_range. Each logs one ERROR line and sends nothing.
TEST_F(Ethernet, UnsendableValuesAndSelectorsSendNothing) {
    struct Case {
        const char* operation;
        std::function<std::future<bool>()> call;
        bool refusedSelector;
    };
    // Ports outside 0 to 65535 resolve to false; selectors of 128 or more, or negative ones,
    // resolve to a future holding out_of_range.
    const std::vector<Case> cases{
        {"SetEthPortNumberR", [&] { return device.SetEthPortNumberR(4, 65536); }, false},
        {"SetEthPortNumberR", [&] { return device.SetEthPortNumberR(4, -1); }, false},
        {"SetEthPortNumberR", [&] { return device.SetEthPortNumberR(128, 5004); }, true},
        {"SetEthStaticIP", [&] { return device.SetEthStaticIP(-1, {"1.1.1.1", "1.1.1.1", "1.1.1.1"}); }, true},
        {"SetEthDynamicAddressing", [&] { return device.SetEthDynamicAddressing(128, true); }, true},
        {"SetEthSesnFlags", [&] { return device.SetEthSesnFlags(200, true, true, true); }, true},
        {"SetEthSesnName", [&] { return device.SetEthSesnName(128, "x"); }, true},
        {"SetEthSesnNameR", [&] { return device.SetEthSesnNameR(-2, "x"); }, true},
        {"SetEthIPAddressR", [&] { return device.SetEthIPAddressR(128, "1.2.3.4"); }, true},
        {"EthDynamicAddressing", [&] { return device.EthDynamicAddressing(128); }, true},
        {"EthConnected", [&] { return device.EthConnected(-1); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        const std::size_t before = log.matching(LogLevel::ERROR, c.operation).size();
        auto result = c.call();
        // Each result is ready at once, so the refusal happens before anything is sent.
        ASSERT_EQ(result.wait_for(0s), std::future_status::ready);
        if (c.refusedSelector) {
            EXPECT_THROW(result.get(), std::out_of_range);
        } else {
            EXPECT_FALSE(result.get());
        }
        // Counting against before matters because several cases share an operation name.
        EXPECT_EQ(log.matching(LogLevel::ERROR, c.operation).size() - before, 1u);
    }
    const auto refusedRead = [&](auto future, const char* operation) {
        SCOPED_TRACE(operation);
        ASSERT_EQ(future.wait_for(0s), std::future_status::ready);
        EXPECT_THROW(future.get(), std::out_of_range);
    };
    // Reads with selector 128 are refused the same way; their log lines are not checked.
    refusedRead(device.EthCurrentIp(128), "EthCurrentIp");
    refusedRead(device.EthStaticIP(128), "EthStaticIP");
    refusedRead(device.EthMacAddress(128), "EthMacAddress");
    refusedRead(device.EthDevName(128), "EthDevName");
    refusedRead(device.EthSesnFlags(128), "EthSesnFlags");
    refusedRead(device.EthPortNumber(128), "EthPortNumber");
    refusedRead(device.GetEthSesnName(128), "GetEthSesnName");
    refusedRead(device.GetEthSesnNameN(128), "GetEthSesnNameN");
    refusedRead(device.EthIPAddressX(128), "EthIPAddressX");
    refusedRead(device.EthPortNumberX(128), "EthPortNumberX");
    refusedRead(device.EthSesnNameX(128), "EthSesnNameX");
    refusedRead(device.EthIPAddressR(128), "EthIPAddressR");
    refusedRead(device.EthPortNumberR(128), "EthPortNumberR");
    refusedRead(device.EthSesnNameR(128), "EthSesnNameR");
    EXPECT_TRUE(env.requestsBeforeMarker().empty());
}

TEST_F(Ethernet, JackReadsAnsweredWithAnAckLogOrFailAsEachSays) {
    const Match read = Match::ofType(SysEx2MsgType::GetParmVal).withDataType(hardware);
    // times(5) covers the five hardware reads below, one wrong-type answer each.
    unit.injectFault(Fault::wrongReplyType(read).times(5));
    auto current = device.EthCurrentIp(1);
    // These three reads log the wrong-type line and break their promise instead of resolving.
    EXPECT_TRUE(isBrokenPromise(errorOf(current)));
    auto dynamic = device.EthDynamicAddressing(1);
    EXPECT_TRUE(isBrokenPromise(errorOf(dynamic)));
    auto name = device.EthDevName(1);
    EXPECT_TRUE(isBrokenPromise(errorOf(name)));
    auto fixed = device.EthStaticIP(1);
    // EthStaticIP fails instead with a runtime_error carrying the unit's error text, and logs
    // nothing under its name.
    const std::exception_ptr boo = errorOf(fixed);
    try {
        std::rethrow_exception(boo);
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "error boo");
    } catch (...) {
        ADD_FAILURE() << "EthStaticIP ended otherwise";
    }
    auto link = device.EthConnected(1);
    // The link read resolves to false from the same wrong-type answer instead of failing.
    EXPECT_FALSE(valueWithin(link)) << "the link read does not look at the type";
    for (const char* operation : {"EthCurrentIp", "EthDynamicAddressing", "EthDevName"}) {
        EXPECT_EQ(log.matching(LogLevel::ERROR, std::string("SysEx2Device::") + operation +
                                                    " get a response with wrong response type")
                      .size(),
                  1u)
            << operation;
    }
    EXPECT_EQ(log.matching(LogLevel::ERROR, "EthStaticIP").size(), 0u);
}

TEST_F(Ethernet, ShortAddressValuesGiveNoAddresses) {
    // 14 bytes is one short of the 15 needed for three addresses, so the read gives an empty list
    // instead of a partial one.
    unit.injectFault(Fault::truncatedValue(14, Match::ofType(SysEx2MsgType::GetParmVal).withDataType(hardware)));
    auto current = device.EthCurrentIp(1);
    EXPECT_EQ(valueWithin(current), Strings{});
    // 4 bytes is one short of a single 5-byte address, giving an empty string.
    unit.injectFault(Fault::truncatedValue(4, Match::ofType(SysEx2MsgType::GetParmVal).withDataType(portInfo)));
    auto peer = device.EthIPAddressX(4);
    EXPECT_EQ(valueWithin(peer), "");
}

TEST_F(Ethernet, PortConfigurationIsNotOfferedAndSendsNothing) {
    // Both calls hand back futures already broken, and no request is sent.
    auto read = device.EthPortConfiguration();
    ASSERT_EQ(read.wait_for(0s), std::future_status::ready);
    EXPECT_TRUE(isBrokenPromise(errorOf(read)));
    auto write = device.SetEthPortConfiguration();
    ASSERT_EQ(write.wait_for(0s), std::future_status::ready);
    EXPECT_TRUE(isBrokenPromise(errorOf(write)));
    EXPECT_TRUE(env.requestsBeforeMarker().empty());
}

} // namespace
