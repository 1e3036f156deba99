/*
 * Checks the templated read helpers against a simulated unit: which reads are cached and under
 * which key (parameter, port, value type), and that answers without a value resolve to the default
 * but are not cached. It also covers how a reply of the wrong type ends in a default or a broken
 * promise, and how hardware selectors, held answers, truncated values and the device's destruction
 * reach the caller. reads() counts the unit's GetParmVal requests, so most tests measure caching
 * as a number of requests.
 */
#include "sysex2/SysEx2TestSupport.h"

#include <gtest/gtest.h>

#include <future>
#include <string>

namespace {

using namespace Quorvane;
using namespace Quorvane::Testing;

using Unit = SimulatedSysEx2Unit;
using Mode = QuorvaneDevice::DeviceMode;

constexpr int hardwareInfo = SysEx2DataType::HardwareInfo;

// With the unit, every answer it was asked for has been handed over first: the broken
// promise's error is released on the unit's thread, and the wait orders that before this
// thread looks at it.
template <typename T>
bool endsBroken(std::future<T>& future, const Unit* unit = nullptr) {
    // The future must end within patience; one that never does fails the test instead of blocking
    // it.
    if (future.wait_for(patience) != std::future_status::ready) {
        ADD_FAILURE() << "the future never ended";
        return false;
    }
    // The lifetime test passes no unit, because the unit is destroyed by then.
    if (unit) {
        EXPECT_TRUE(unit->waitForAnswers(unit->requests().size(), patience));
    }
    try {
        // A returned value means the promise was kept, so the function returns false. Exceptions
        // other than std::future_error are not caught here.
        future.get();
    } catch (const std::future_error& e) {
        // Only a broken promise counts; any other future error gives false.
        return e.code() == std::future_errc::broken_promise;
    }
    return false;
}

class ReadTemplates : public ::testing::Test {
protected:
    RecordedLog log;
    DeviceAndUnit<> env;
    Unit& unit = env.unit;
    SysEx2Device& device = *env.device;

    // Counts every read the unit has received since the test began, so expectations are running
    // totals.
    std::size_t reads() const { return unit.requestsOfType(SysEx2MsgType::GetParmVal).size(); }
};

TEST_F(ReadTemplates, CachedReadAsksOnceAndUncachedReadAsksEveryTime) {
    unit.setParameterString(deviceInfo, {}, DeviceInfoParm::productName, "Velmora X4");
    unit.setParameterInt(deviceInfo, {}, DeviceInfoParm::presetMax, 300, 2);
    unit.setParameterString(portInfo, {{SysEx2Arg::midiPort, 2}}, MIDIPortInfoParm::portNameIn, "Keys");

    // Three rounds of three cached reads; only the first round asks the unit, one request per key.
    for (int ask = 0; ask < 3; ++ask) {
        auto name = getDeviceInfoParm<std::string>(device, DeviceInfoParm::productName, true);
        auto presets = getDeviceInfoParm<int>(device, DeviceInfoParm::presetMax, true);
        auto port = getPortInfoParm<std::string>(device, MIDIPortInfoParm::portNameIn, 2, true);
        EXPECT_EQ(valueWithin(name), "Velmora X4");
        EXPECT_EQ(valueWithin(presets), 300);
        EXPECT_EQ(valueWithin(port), "Keys");
    }
    EXPECT_EQ(reads(), 3u) << "one request per cached key";

    // With caching off, every read asks: three more requests, 6 in all.
    for (int ask = 0; ask < 3; ++ask) {
        auto name = getDeviceInfoParm<std::string>(device, DeviceInfoParm::productName, false);
        EXPECT_EQ(valueWithin(name), "Velmora X4");
    }
    EXPECT_EQ(reads(), 6u);

    // The same parameter on a new port is a new cache key, so one more request. The unit lacks
    // that port, so the read gives the empty string.
    auto otherPort = getPortInfoParm<std::string>(device, MIDIPortInfoParm::portNameIn, 9, true);
    EXPECT_EQ(valueWithin(otherPort), "") << "the unit has no port 9";
    EXPECT_EQ(reads(), 7u) << "the cache is per port";
}

TEST_F(ReadTemplates, UncachedAnswerIsStoredForLaterCachedReads) {
    unit.setParameterString(deviceInfo, {}, DeviceInfoParm::deviceName, "Rack 1");
    // Caching is off for this read, yet its answer is stored.
    auto asked = getDeviceInfoParm<std::string>(device, DeviceInfoParm::deviceName, false);
    EXPECT_EQ(valueWithin(asked), "Rack 1");
    auto cached = getDeviceInfoParm<std::string>(device, DeviceInfoParm::deviceName, true);
    // The zero wait shows the cached read resolved without a request, and reads() staying at 1
    // confirms it.
    ASSERT_EQ(cached.wait_for(0s), std::future_status::ready) << "answered from the cache";
    EXPECT_EQ(cached.get(), "Rack 1");
    EXPECT_EQ(reads(), 1u);
}

// An answer the unit did not complete resolves the read but is not cached, so the next read
// asks again and gets the real value.
TEST_F(ReadTemplates, IncompleteOrFailedAnswerIsAskedAgain) {
    unit.setParameterString(deviceInfo, {}, DeviceInfoParm::modelCode, "vx4");
    unit.setParameterInt(portInfo, {{SysEx2Arg::midiPort, 1}}, MIDIPortInfoParm::portType, 4, 1);

    struct Case {
        const char* name;
        Unit::FaultKind fault;
    };
    const Case cases[] = {{"answer without the id", Unit::FaultKind::MissingId},
                          {"answer of the wrong type", Unit::FaultKind::WrongReplyType},
                          {"answer with an error code", Unit::FaultKind::ErrorCode}};
    // Each case adds two requests: the faulted read and the repeat that gets the real value.
    std::size_t expectedReads = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without times(...), the fault hits one request only, as the second read of each case
        // shows by getting the real value.
        unit.injectFault(Unit::Fault::of(c.fault, Unit::RequestMatch::ofType(SysEx2MsgType::GetParmVal)));
        auto failed = getDeviceInfoParm<std::string>(device, DeviceInfoParm::modelCode, true);
        EXPECT_EQ(valueWithin(failed), "") << "the default";
        auto again = getDeviceInfoParm<std::string>(device, DeviceInfoParm::modelCode, true);
        EXPECT_EQ(valueWithin(again), "vx4");
        expectedReads += 2;
        EXPECT_EQ(reads(), expectedReads);
        // An entry of another type makes the next case's string read miss the cache.
        device.valueCache.store<int>(ValueCache::deviceInfoCode, 0, DeviceInfoParm::modelCode, 0);
    }

    // The same rule holds for integer port parameters.
    unit.injectFault(Unit::Fault::missingId(Unit::RequestMatch::ofType(SysEx2MsgType::GetParmVal)));
    auto missing = getPortInfoParm<int>(device, MIDIPortInfoParm::portType, 1, true);
    EXPECT_EQ(valueWithin(missing), 0);
    auto portAgain = getPortInfoParm<int>(device, MIDIPortInfoParm::portType, 1, true);
    EXPECT_EQ(valueWithin(portAgain), 4);
    // The port pair adds two requests to the six from the three cases.
    EXPECT_EQ(reads(), expectedReads + 2);
}

TEST_F(ReadTemplates, WrongReplyTypeGivesTheDefaultOrABrokenPromise) {
    // times(3) covers the three reads below, each made through a different helper.
    unit.injectFault(Unit::Fault::wrongReplyType(Unit::RequestMatch::ofType(SysEx2MsgType::GetParmVal)).times(3));

    // A device-information read that gets the wrong reply type answers its default and logs the
    // reply's type.
    auto mode = getDeviceInfoParm<Mode>(device, DeviceInfoParm::deviceMode, true);
    EXPECT_EQ(valueWithin(mode), Mode::Application) << "device information answers its default";
    EXPECT_EQ(log.matching(LogLevel::ERROR, "SysEx2Device::getParmImp get a response with wrong response type "
                                       "response type=64")
                  .size(),
              1u);

    // A hardware read instead leaves its promise unset, so its future ends broken once the unit
    // has handed over the answer.
    auto hardware = getHardwareInfoParam<int>(device, SXHardwareInfo::Ethernet, HardwareInfoParm::ethernetLink, 1, 0);
    EXPECT_TRUE(endsBroken(hardware, &unit));
    EXPECT_EQ(log.matching(LogLevel::ERROR, "SysEx2Device::getHardwareInfoParamImp get a response with wrong response "
                                       "type response type=64")
                  .size(),
              1u);

    // A port read also ends broken. Its error line shares the getParmImp prefix with the
    // device-information read, hence two matches.
    auto port = getPortInfoParm<std::string>(device, MIDIPortInfoParm::portNameOut, 1, true);
    EXPECT_TRUE(endsBroken(port, &unit));
    EXPECT_EQ(log.matching(LogLevel::ERROR, "SysEx2Device::getParmImp get a response with wrong response type").size(), 2u);
}

TEST_F(ReadTemplates, ValueKindsOfDeviceInformation) {
    unit.setParameter(deviceInfo, {}, DeviceInfoParm::deviceMode, hex("01"));
    unit.setParameter(deviceInfo, {}, DeviceInfoParm::midiPortInfo, hex("00 03 7F 00"));
    unit.setParameter(deviceInfo, {}, DeviceInfoParm::deviceInteger22, hex("02"));

    auto mode = getDeviceInfoParm<Mode>(device, DeviceInfoParm::deviceMode, true);
    auto wide = getDeviceInfoParm<long>(device, DeviceInfoParm::midiPortInfo, true);
    auto other = getDeviceInfoParm<Mode>(device, DeviceInfoParm::deviceInteger22, true);
    auto absent = getDeviceInfoParm<Mode>(device, DeviceInfoParm::deviceInteger23, true);
    // Mode byte 01 reads as Application and 02 as Bootloader; a parameter the unit does not hold
    // reads as Bootloader as well.
    EXPECT_EQ(valueWithin(mode), Mode::Application);
    // The four bytes are read as 7-bit groups, most significant first: 0·2^21 + 3·2^14 + 0x7F·2^7
    // + 0 = 49152 + 16256 = 65408.
    EXPECT_EQ(valueWithin(wide), (3L << 14) | (0x7FL << 7));
    EXPECT_EQ(valueWithin(other), Mode::Bootloader);
    EXPECT_EQ(valueWithin(absent), Mode::Bootloader);

    // The same id read as another type misses the cache, asks again and replaces the entry.
    auto asBool = getDeviceInfoParm<bool>(device, DeviceInfoParm::midiPortInfo, true);
    EXPECT_FALSE(valueWithin(asBool)) << "first byte 0";
    auto asLong = getDeviceInfoParm<long>(device, DeviceInfoParm::midiPortInfo, true);
    EXPECT_EQ(valueWithin(asLong), (3L << 14) | (0x7FL << 7));
    // Four reads above plus two: the bool read misses the long entry, and the long read then
    // misses the bool entry that replaced it.
    EXPECT_EQ(reads(), 6u);
}

TEST_F(ReadTemplates, ExtractorSeesTheWholeAnswer) {
    unit.setParameter(deviceInfo, {}, DeviceInfoParm::userData, hex("00 01 00 00 00 00 00 00 00 01 05"));
    // Caching is off, and the extractor receives the whole reply rather than one value; -1 is the
    // value used when there is none.
    auto userData = getDeviceInfoParmImp<long>(device, 
        DeviceInfoParm::userData, false,
        [](const std::shared_ptr<SXDeviceInfo>& reply) {
            // Gives -1 when the reply carries no parameter values. Otherwise it gives the byte
            // count of the userData value, 11 for the bytes stored above.
            const auto* values = parameterValuesOf(*reply);
            return values ? static_cast<long>(values->values.at(DeviceInfoParm::userData).size()) : -1L;
        },
        -1L);
    EXPECT_EQ(valueWithin(userData), 11L);
}

TEST_F(ReadTemplates, HardwareSelectorsAndNoCache) {
    // The two selector sets differ only in hardwareSecond, so each vendor name is stored under its
    // own key.
    const Unit::Selectors plain{{SysEx2Arg::hardwareType, SXHardwareInfo::UsbHost}, {SysEx2Arg::hardwareIndex, 1}};
    Unit::Selectors second = plain;
    second[SysEx2Arg::hardwareSecond] = 2;
    unit.setParameterString(hardwareInfo, plain, HardwareInfoParm::usbHostVendorName, "Host");
    unit.setParameterString(hardwareInfo, second, HardwareInfoParm::usbHostVendorName, "Device 2");

    // Index 1 with second selector 0, then 2, then 0 again. The third read asks the unit again
    // instead of reusing the first answer.
    auto first = getHardwareInfoParam<std::string>(device, SXHardwareInfo::UsbHost, HardwareInfoParm::usbHostVendorName,
                                                          1, 0);
    auto withSecond = getHardwareInfoParam<std::string>(device, SXHardwareInfo::UsbHost,
                                                               HardwareInfoParm::usbHostVendorName, 1, 2);
    auto again = getHardwareInfoParam<std::string>(device, SXHardwareInfo::UsbHost, HardwareInfoParm::usbHostVendorName,
                                                          1, 0);
    EXPECT_EQ(valueWithin(first), "Host");
    EXPECT_EQ(valueWithin(withSecond), "Device 2");
    EXPECT_EQ(valueWithin(again), "Host");

    const auto requests = unit.requestsOfType(SysEx2MsgType::GetParmVal);
    ASSERT_EQ(requests.size(), 3u) << "hardware reads are never cached";
    EXPECT_EQ(blockOf<const DataBlockArgVal>(*requests[0], DataBlockArgVal::blockType)->args, plain)
        << "a second selector of 0 is not sent";
    EXPECT_EQ(blockOf<const DataBlockArgVal>(*requests[1], DataBlockArgVal::blockType)->args, second);
    // Hardware reads are sent with the hardware data type.
    EXPECT_EQ(requests[0]->dataType, hardwareInfo);
}

TEST_F(ReadTemplates, LateAnswerStillResolvesAndIsCached) {
    unit.setParameterInt(portInfo, {{SysEx2Arg::midiPort, 4}}, MIDIPortInfoParm::rtpPortNumber, 5004, 3);
    // Holds the first matching answer until it is released.
    unit.injectFault(Unit::Fault::holdAnswer(Unit::RequestMatch::ofType(SysEx2MsgType::GetParmVal)));

    auto late = getPortInfoParm<int>(device, MIDIPortInfoParm::rtpPortNumber, 4, true);
    // Waiting until the unit holds the answer makes sure the request went out before the future is
    // checked as pending.
    ASSERT_TRUE(unit.waitForHeldAnswers(1, patience));
    EXPECT_EQ(late.wait_for(0s), std::future_status::timeout);
    // The released answer resolves the waiting future, and the cached read below shows it was also
    // stored.
    unit.releaseHeldAnswers();
    EXPECT_EQ(valueWithin(late), 5004);

    auto cached = getPortInfoParm<int>(device, MIDIPortInfoParm::rtpPortNumber, 4, true);
    ASSERT_EQ(cached.wait_for(0s), std::future_status::ready);
    EXPECT_EQ(cached.get(), 5004);
}

TEST_F(ReadTemplates, TruncatedValueIsReadAsSent) {
    // 0x0102 = 258 = 2·128 + 2, two 7-bit groups of value 2. The fault keeps one group, so the
    // read gives 2.
    unit.setParameterInt(deviceInfo, {}, DeviceInfoParm::presetNameMax, 0x0102, 2);
    unit.injectFault(Unit::Fault::truncatedValue(1, Unit::RequestMatch::ofType(SysEx2MsgType::GetParmVal)));
    auto truncated = getDeviceInfoParm<int>(device, DeviceInfoParm::presetNameMax, false);
    EXPECT_EQ(valueWithin(truncated), 0x02) << "one 7-bit group left";
}

TEST(ReadTemplatesLifetime, PendingReadEndsBrokenWhenTheDeviceGoes) {
    RecordedLog log;
    std::future<std::string> pending;
    {
        // env is destroyed at the end of this block while the first read still waits for an
        // answer.
        DeviceAndUnit<> env;
        env.unit.injectFault(Unit::Fault::noAnswer(Unit::RequestMatch::ofType(SysEx2MsgType::GetParmVal)));
        pending = getDeviceInfoParm<std::string>(*env.device, DeviceInfoParm::productName, true);
        ASSERT_TRUE(env.unit.waitForRequests(1, patience));
        // A future of a request that never gets an answer can also simply be dropped: no
        // device future waits in its destructor.
        auto dropped = getDeviceInfoParm<int>(*env.device, DeviceInfoParm::presetMax, true);
    }
    // No unit is passed, since it was destroyed with env.
    EXPECT_TRUE(endsBroken(pending));
}

} // namespace
