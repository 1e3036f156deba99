// Every number the second generation speaks, written out as the protocol gives it and compared
// with the named constants: a constant that drifts names another parameter on both sides of a
// test that uses it, so only a literal can see it.

#include "foundation/DataBlock.h"
#include "foundation/SysEx2Message.h"
#include "sysex2/SysEx2Vocabulary.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using namespace Quorvane;

struct Number {
    // Points at the string literal made by the macro's stringizing, so it lives for the whole run
    // and needs no ownership; it is only the text streamed into a failure message.
    const char* name;
    // Both numbers are held as long long so that enumerators, unsigned constants and plain int
    // literals meet in one signed type. The largest literal checked here, 0x3FFF, fits with room
    // to spare.
    long long constant;
    // Kept exactly as written in the test, so a failure shows the protocol number beside the value
    // the constant actually has.
    long long wire;
};

// #constant turns the expression text, such as SysEx2MsgType::Ack, into the name, so a failure
// points at the constant rather than at a line. The explicit cast is needed for scoped
// enumerations, which do not convert implicitly, and changes nothing for plain integer constants.
#define VX_NUMBER(constant, wire) Number{#constant, static_cast<long long>(constant), wire}

// Takes the whole table as an initializer_list so each test is one call with one entry per line.
// An empty list checks nothing and passes.
void expectAll(std::initializer_list<Number> numbers) {
    for (const Number& n : numbers) {
        // EXPECT_EQ rather than ASSERT_EQ keeps going after a mismatch, so one run reports every
        // drifted constant, each tagged with its name through the streamed message. The constant
        // is the first argument and the literal the second, and the failure output lists them in
        // that order.
        EXPECT_EQ(n.constant, n.wire) << n.name;
    }
}

// Covers the message-type header numbers, the data types, the block keys, the blockType each data
// block class declares, and the two block limits.
TEST(SysEx2Vocabulary, MessageTypesDataTypesAndBlocks) {
    // Several constants share a number. parameterValues and prefilledParameterList are both 3, and
    // DataBlockParmVal::blockType is 3 as well. Each is listed on its own line, so none of them
    // can move while the others stay put.
    expectAll({
        VX_NUMBER(SysEx2MsgType::SXTypeUndef, 0),
        VX_NUMBER(SysEx2MsgType::HstSesnVal, 1),
        VX_NUMBER(SysEx2MsgType::GetParmDef, 2),
        VX_NUMBER(SysEx2MsgType::GetParmVal, 3),
        VX_NUMBER(SysEx2MsgType::GetCmdDef, 4),
        VX_NUMBER(SysEx2MsgType::SetParmVal, 0x10),
        VX_NUMBER(SysEx2MsgType::SetCmdVal, 0x11),
        VX_NUMBER(SysEx2MsgType::Ack, 0x40),
        VX_NUMBER(SysEx2MsgType::DevSesnVal, 0x41),
        VX_NUMBER(SysEx2MsgType::RetParmDef, 0x42),
        VX_NUMBER(SysEx2MsgType::RetParmVal, 0x43),
        VX_NUMBER(SysEx2MsgType::RetCmdDef, 0x44),
        VX_NUMBER(SysEx2MsgType::NotParmVal, 0x50),
        VX_NUMBER(SysEx2MsgType::BulkTransfer, 0x70),

        VX_NUMBER(SysEx2DataType::DataTypeNull, 0),
        VX_NUMBER(SysEx2DataType::SessionInfo, 1),
        VX_NUMBER(SysEx2DataType::DeviceInfo, 2),
        VX_NUMBER(SysEx2DataType::DeviceFeature, 3),
        VX_NUMBER(SysEx2DataType::HardwareInfo, 4),
        VX_NUMBER(SysEx2DataType::MIDIInfo, 5),
        VX_NUMBER(SysEx2DataType::MIDIPortInfo, 6),
        VX_NUMBER(SysEx2DataType::MIDIFeature, 7),
        VX_NUMBER(SysEx2DataType::AudioInfo, 8),
        VX_NUMBER(SysEx2DataType::AudioPortInfo, 9),
        VX_NUMBER(SysEx2DataType::AudioChannelInfo, 10),
        VX_NUMBER(SysEx2DataType::AudioAutomation, 11),
        VX_NUMBER(SysEx2DataType::BulkData, 0x70),

        VX_NUMBER(SysEx2BlockKey::parameterList, 1),
        VX_NUMBER(SysEx2BlockKey::parameterValues, 3),
        VX_NUMBER(SysEx2BlockKey::prefilledParameterList, 3),
        VX_NUMBER(SysEx2BlockKey::arguments, 4),
        VX_NUMBER(SysEx2BlockKey::commands, 6),
        VX_NUMBER(SysEx2BlockKey::bulkHeader, 0x70),

        VX_NUMBER(DataBlockParmList::blockType, 1),
        VX_NUMBER(DataBlockParmDef::blockType, 2),
        VX_NUMBER(DataBlockParmVal::blockType, 3),
        VX_NUMBER(DataBlockArgVal::blockType, 4),
        VX_NUMBER(DataBlockCmdDef::blockType, 5),
        VX_NUMBER(DataBlockCmdVal::blockType, 6),
        VX_NUMBER(DataBlockBulkHeader::blockType, 0x70),

        VX_NUMBER(maxBlockPayload, 125),
        VX_NUMBER(maxBlockCount, 127),
    });
}

// Argument ids run from 1 to 21 with 11 and 15 absent. The list holds exactly the named arguments,
// so a new argument needs a new line here before it is covered.
TEST(SysEx2Vocabulary, Arguments) {
    expectAll({
        VX_NUMBER(SysEx2Arg::presetSelector, 1),
        VX_NUMBER(SysEx2Arg::eventScene, 2),
        VX_NUMBER(SysEx2Arg::hardwareType, 3),
        VX_NUMBER(SysEx2Arg::hardwareIndex, 4),
        VX_NUMBER(SysEx2Arg::midiPort, 5),
        VX_NUMBER(SysEx2Arg::portChannel, 6),
        VX_NUMBER(SysEx2Arg::ampIndex, 7),
        VX_NUMBER(SysEx2Arg::hardwareSecond, 8),
        VX_NUMBER(SysEx2Arg::presetNumber, 9),
        VX_NUMBER(SysEx2Arg::ccProcessor, 10),
        VX_NUMBER(SysEx2Arg::midiGob, 12),
        VX_NUMBER(SysEx2Arg::keyboardGroup, 13),
        VX_NUMBER(SysEx2Arg::panelButton, 14),
        VX_NUMBER(SysEx2Arg::audioPort, 16),
        VX_NUMBER(SysEx2Arg::audioInputChannel, 17),
        VX_NUMBER(SysEx2Arg::audioOutputChannel, 18),
        VX_NUMBER(SysEx2Arg::audioInfoSelector, 19),
        VX_NUMBER(SysEx2Arg::audioOutputFlag, 20),
        VX_NUMBER(SysEx2Arg::audioAutomationEntry, 21),
    });
}

// DeviceInfoParm names only the ends of one range, firstDeviceInteger at 7 and lastDeviceInteger
// at 17. That spans 17 - 7 + 1 = 11 ids, and the ids inside it are not checked one by one. Ids 25
// and 27 to 63 have no constant and are not checked.
TEST(SysEx2Vocabulary, DeviceInfoAndDeviceFeatureParameters) {
    // The button pair is numbered inactive first (40, then 41), the reverse of the control pair
    // (active 32, inactive 33). The literals hold each order fixed, so swapping the two members of
    // either pair fails here.
    expectAll({
        VX_NUMBER(DeviceInfoParm::productName, 1),
        VX_NUMBER(DeviceInfoParm::identityString, 2),
        VX_NUMBER(DeviceInfoParm::modelCode, 3),
        VX_NUMBER(DeviceInfoParm::serialNumber, 4),
        VX_NUMBER(DeviceInfoParm::firmwareVersion, 5),
        VX_NUMBER(DeviceInfoParm::hardwareVersion, 6),
        VX_NUMBER(DeviceInfoParm::firstDeviceInteger, 7),
        VX_NUMBER(DeviceInfoParm::lastDeviceInteger, 17),
        VX_NUMBER(DeviceInfoParm::deviceMode, 18),
        VX_NUMBER(DeviceInfoParm::midiPortInfo, 19),
        VX_NUMBER(DeviceInfoParm::presetMax, 20),
        VX_NUMBER(DeviceInfoParm::presetNameMax, 21),
        VX_NUMBER(DeviceInfoParm::deviceInteger22, 22),
        VX_NUMBER(DeviceInfoParm::deviceInteger23, 23),
        VX_NUMBER(DeviceInfoParm::deviceInteger24, 24),
        VX_NUMBER(DeviceInfoParm::notificationClasses, 26),
        VX_NUMBER(DeviceInfoParm::deviceName, 64),
        VX_NUMBER(DeviceInfoParm::userData, 65),

        VX_NUMBER(DeviceFeatureParm::presetNumber, 1),
        VX_NUMBER(DeviceFeatureParm::presetName, 2),
        VX_NUMBER(DeviceFeatureParm::scene, 4),
        VX_NUMBER(DeviceFeatureParm::failoverArmed, 16),
        VX_NUMBER(DeviceFeatureParm::failoverAlarm, 17),
        VX_NUMBER(DeviceFeatureParm::failoverMode, 19),
        VX_NUMBER(DeviceFeatureParm::failoverFlags, 20),
        VX_NUMBER(DeviceFeatureParm::triggerMode, 21),
        VX_NUMBER(DeviceFeatureParm::audioTrigger, 22),
        VX_NUMBER(DeviceFeatureParm::midiTrigger, 23),
        VX_NUMBER(DeviceFeatureParm::controlEventActive, 32),
        VX_NUMBER(DeviceFeatureParm::controlEventInactive, 33),
        VX_NUMBER(DeviceFeatureParm::buttonEventInactive, 40),
        VX_NUMBER(DeviceFeatureParm::buttonEventActive, 41),
        VX_NUMBER(DeviceFeatureParm::keyboardGroup, 49),
        VX_NUMBER(DeviceFeatureParm::keyboardGroupMode, 50),
        VX_NUMBER(DeviceFeatureParm::panelButtonFlags, 53),
        VX_NUMBER(DeviceFeatureParm::panelButtonColours, 54),
        VX_NUMBER(DeviceFeatureParm::panelButtonState, 55),
    });
}

// Each HardwareInfoParm constant that carries a number in its name, such as usbDeviceInteger17 or
// usbHostInteger47, is pinned to that same number. A name and value that fall out of step show up
// in this test.
TEST(SysEx2Vocabulary, HardwareAndMidiInfoParameters) {
    // Ids are spread out in groups, with the USB device entries from 17, the USB host entries from
    // 32, the ethernet entries from 48 and the control entries at 66 and 68. Gaps between them are
    // left unchecked.
    expectAll({
        VX_NUMBER(HardwareInfoParm::hardwareString, 1),
        VX_NUMBER(HardwareInfoParm::usbDeviceInteger17, 17),
        VX_NUMBER(HardwareInfoParm::usbDeviceInteger18, 18),
        VX_NUMBER(HardwareInfoParm::usbDevicePortCount, 19),
        VX_NUMBER(HardwareInfoParm::usbHid, 21),
        VX_NUMBER(HardwareInfoParm::usbHostInteger32, 32),
        VX_NUMBER(HardwareInfoParm::usbHostInteger33, 33),
        VX_NUMBER(HardwareInfoParm::usbHostPortCount, 34),
        VX_NUMBER(HardwareInfoParm::usbHostInteger35, 35),
        VX_NUMBER(HardwareInfoParm::usbHostInteger36, 36),
        VX_NUMBER(HardwareInfoParm::usbHostInteger40, 40),
        VX_NUMBER(HardwareInfoParm::usbHostInteger41, 41),
        VX_NUMBER(HardwareInfoParm::usbHostVendorName, 42),
        VX_NUMBER(HardwareInfoParm::usbHostProductName, 43),
        VX_NUMBER(HardwareInfoParm::usbHostSerialNumber, 44),
        VX_NUMBER(HardwareInfoParm::usbHostPortCountIn, 45),
        VX_NUMBER(HardwareInfoParm::usbHostPortCountOut, 46),
        VX_NUMBER(HardwareInfoParm::usbHostInteger47, 47),
        VX_NUMBER(HardwareInfoParm::ethernetMac, 48),
        VX_NUMBER(HardwareInfoParm::ethernetLink, 49),
        VX_NUMBER(HardwareInfoParm::ethernetCurrentAddresses, 50),
        VX_NUMBER(HardwareInfoParm::ethernetDeviceName, 51),
        VX_NUMBER(HardwareInfoParm::ethernetDynamic, 52),
        VX_NUMBER(HardwareInfoParm::ethernetStaticAddresses, 53),
        VX_NUMBER(HardwareInfoParm::controlFlags, 66),
        VX_NUMBER(HardwareInfoParm::controlState, 68),

        VX_NUMBER(MIDIInfoParm::portCount, 1),
        VX_NUMBER(MIDIInfoParm::portNameMax, 7),
        VX_NUMBER(MIDIInfoParm::ampAlgorithmMax, 11),
        VX_NUMBER(MIDIInfoParm::ampOperationMax, 12),
        VX_NUMBER(MIDIInfoParm::ampLookupTableMax, 14),
        VX_NUMBER(MIDIInfoParm::ampOperationArgumentMax, 15),
        VX_NUMBER(MIDIInfoParm::ccProcessorMax, 18),
    });
}

// The In/Out pairs sit on consecutive ids, with In on the even one and Out on the next odd one.
// This runs from featureFlagsIn at 8 and featureFlagsOut at 9 up to ampAlgorithmIn at 20 and
// ampAlgorithmOut at 21.
TEST(SysEx2Vocabulary, PortInfoParameters) {
    // The peer entries come in two runs of three with the same order of address, port number and
    // session name: the X run at 52 to 54 and the R run at 55 to 57.
    expectAll({
        VX_NUMBER(MIDIPortInfoParm::portType, 1),
        VX_NUMBER(MIDIPortInfoParm::directionBits, 2),
        VX_NUMBER(MIDIPortInfoParm::connectFlags, 3),
        VX_NUMBER(MIDIPortInfoParm::routeBitmap, 7),
        VX_NUMBER(MIDIPortInfoParm::featureFlagsIn, 8),
        VX_NUMBER(MIDIPortInfoParm::featureFlagsOut, 9),
        VX_NUMBER(MIDIPortInfoParm::portNameIn, 10),
        VX_NUMBER(MIDIPortInfoParm::portNameOut, 11),
        VX_NUMBER(MIDIPortInfoParm::systemFilterIn, 12),
        VX_NUMBER(MIDIPortInfoParm::systemFilterOut, 13),
        VX_NUMBER(MIDIPortInfoParm::channelFilterIn, 14),
        VX_NUMBER(MIDIPortInfoParm::channelFilterOut, 15),
        VX_NUMBER(MIDIPortInfoParm::channelRemapIn, 16),
        VX_NUMBER(MIDIPortInfoParm::channelRemapOut, 17),
        VX_NUMBER(MIDIPortInfoParm::ccProcessorIn, 18),
        VX_NUMBER(MIDIPortInfoParm::ccProcessorOut, 19),
        VX_NUMBER(MIDIPortInfoParm::ampAlgorithmIn, 20),
        VX_NUMBER(MIDIPortInfoParm::ampAlgorithmOut, 21),
        VX_NUMBER(MIDIPortInfoParm::portName, 30),
        VX_NUMBER(MIDIPortInfoParm::portString31, 31),
        VX_NUMBER(MIDIPortInfoParm::usbHostVendorId, 32),
        VX_NUMBER(MIDIPortInfoParm::usbHostProductId, 33),
        VX_NUMBER(MIDIPortInfoParm::usbHostVendorName, 34),
        VX_NUMBER(MIDIPortInfoParm::usbHostProductName, 35),
        VX_NUMBER(MIDIPortInfoParm::usbHostSerialNumber, 36),
        VX_NUMBER(MIDIPortInfoParm::usbHostInteger37, 37),
        VX_NUMBER(MIDIPortInfoParm::usbHostInteger38, 38),
        VX_NUMBER(MIDIPortInfoParm::usbHostPortNumber, 40),
        VX_NUMBER(MIDIPortInfoParm::usbHostReserve, 41),
        VX_NUMBER(MIDIPortInfoParm::reserveVendorId, 42),
        VX_NUMBER(MIDIPortInfoParm::reserveProductId, 43),
        VX_NUMBER(MIDIPortInfoParm::reserveVendorName, 44),
        VX_NUMBER(MIDIPortInfoParm::reserveProductName, 45),
        VX_NUMBER(MIDIPortInfoParm::reserveSerialNumber, 46),
        VX_NUMBER(MIDIPortInfoParm::reservePortNumber, 47),
        VX_NUMBER(MIDIPortInfoParm::sessionFlags, 48),
        VX_NUMBER(MIDIPortInfoParm::rtpPortNumber, 49),
        VX_NUMBER(MIDIPortInfoParm::sessionName, 50),
        VX_NUMBER(MIDIPortInfoParm::sessionNameN, 51),
        VX_NUMBER(MIDIPortInfoParm::peerAddressX, 52),
        VX_NUMBER(MIDIPortInfoParm::peerPortNumberX, 53),
        VX_NUMBER(MIDIPortInfoParm::peerSessionNameX, 54),
        VX_NUMBER(MIDIPortInfoParm::peerAddressR, 55),
        VX_NUMBER(MIDIPortInfoParm::peerPortNumberR, 56),
        VX_NUMBER(MIDIPortInfoParm::peerSessionNameR, 57),
    });
}

// Gathers the MIDI feature ids, the audio info, port and channel ids, and the audio automation
// field ids. AudioInfoParm::selectorValue is written as 0x7F, the only hex literal in this list.
TEST(SysEx2Vocabulary, MidiFeatureAndAudioParameters) {
    // AudioAutomationParm::first and last share 1 and 12 with target and fixed12, so the range
    // ends are checked against the same literals as the first and last named fields. Moving last
    // without adding a field fails here.
    expectAll({
        VX_NUMBER(MIDIFeatureParm::ampConnection, 3),
        VX_NUMBER(MIDIFeatureParm::ampMatchHeader, 4),
        VX_NUMBER(MIDIFeatureParm::ampMatchStage, 5),
        VX_NUMBER(MIDIFeatureParm::ampMatchStage3, 6),
        VX_NUMBER(MIDIFeatureParm::ampModifyHeader, 8),
        VX_NUMBER(MIDIFeatureParm::ampModifyStage, 9),
        VX_NUMBER(MIDIFeatureParm::ampModifyStage3, 10),
        VX_NUMBER(MIDIFeatureParm::ampLookupTable, 13),
        VX_NUMBER(MIDIFeatureParm::ampLookupTablePart1, 14),
        VX_NUMBER(MIDIFeatureParm::midiGob, 21),
        VX_NUMBER(MIDIFeatureParm::midiGobSize, 22),

        VX_NUMBER(AudioInfoParm::sampleRate, 64),
        VX_NUMBER(AudioInfoParm::clockSource, 65),
        VX_NUMBER(AudioInfoParm::globalMute, 67),
        VX_NUMBER(AudioInfoParm::selectorValue, 0x7F),
        VX_NUMBER(AudioPortInfoParm::meters, 1),
        VX_NUMBER(AudioPortInfoParm::destinationMeters, 8),
        VX_NUMBER(AudioPortInfoParm::sourceMeters, 9),
        VX_NUMBER(AudioChannelInfoParm::inputRecord, 5),
        VX_NUMBER(AudioChannelInfoParm::outputRecord, 6),
        VX_NUMBER(AudioChannelInfoParm::headphoneRecord, 7),

        VX_NUMBER(AudioAutomationParm::first, 1),
        VX_NUMBER(AudioAutomationParm::last, 12),
        VX_NUMBER(AudioAutomationParm::target, 1),
        VX_NUMBER(AudioAutomationParm::channel, 2),
        VX_NUMBER(AudioAutomationParm::sourceChannel, 3),
        VX_NUMBER(AudioAutomationParm::controlId, 4),
        VX_NUMBER(AudioAutomationParm::controlMin, 5),
        VX_NUMBER(AudioAutomationParm::controlMax, 6),
        VX_NUMBER(AudioAutomationParm::fixed7, 7),
        VX_NUMBER(AudioAutomationParm::midiChannels, 8),
        VX_NUMBER(AudioAutomationParm::midiCC, 9),
        VX_NUMBER(AudioAutomationParm::fixed10, 10),
        VX_NUMBER(AudioAutomationParm::fixed11, 11),
        VX_NUMBER(AudioAutomationParm::fixed12, 12),
    });
}

// Commands are not single numbers but pairs of a command group and an action, so they get their
// own table instead of expectAll. The notification numbers that follow go through expectAll as
// usual.
TEST(SysEx2Vocabulary, CommandsNotificationClassesAndSubscriptionIds) {
    // name is written by hand rather than stringized, because each entry pairs a constant with two
    // literals instead of one.
    struct Command {
        const char* name;
        // Read only through its command and action fields, which are compared with the int
        // literals beside it.
        SysEx2CommandCode code;
        int command;
        int action;
    };
    // Within group 2, each restore action is its save action plus 0x40 for the same target; for
    // example, saveGlobal is 0x02 and restoreGlobal is 0x42. Groups 1 and 4 count actions from 1,
    // and group 4 skips actions 2 and 3.
    const Command commands[] = {
        {"reboot to application", SysEx2Command::rebootApp, 1, 1},
        {"reboot to boot loader", SysEx2Command::rebootBootloader, 1, 2},
        {"erase, reboot to application", SysEx2Command::eraseRebootApp, 1, 3},
        {"erase, reboot to boot loader", SysEx2Command::eraseRebootBootloader, 1, 4},
        {"shut down", SysEx2Command::shutdown, 1, 5},
        {"save global and preset", SysEx2Command::saveGlobalAndPreset, 2, 0x01},
        {"save global", SysEx2Command::saveGlobal, 2, 0x02},
        {"save preset", SysEx2Command::savePreset, 2, 0x03},
        {"restore global and preset", SysEx2Command::restoreGlobalAndPreset, 2, 0x41},
        {"restore global", SysEx2Command::restoreGlobal, 2, 0x42},
        {"restore preset", SysEx2Command::restorePreset, 2, 0x43},
        {"dump every preset", SysEx2Command::dumpAllPresets, 4, 1},
        {"dump one preset", SysEx2Command::dumpPreset, 4, 4},
        {"register notifications", SysEx2Command::registerNotifications, 5, 1},
        {"unregister notifications", SysEx2Command::unregisterNotifications, 5, 2},
        {"assign audio automation", SysEx2Command::audioAutomationAssign, 6, 2},
        {"USB reservation", SysEx2Command::usbReservation, 6, 8},
    };
    // The two fields are compared separately, so a code with the right group but the wrong action
    // reports only the action mismatch, labelled with its hand-written name.
    for (const Command& c : commands) {
        EXPECT_EQ(c.code.command, c.command) << c.name;
        EXPECT_EQ(c.code.action, c.action) << c.name;
    }
    // The notification ids hang together: 0x3FFF - 0x3F00 + 1 = 0xFF + 1 = 256, which is count.
    // All three literals are checked, so changing first, last or count without the others fails.
    expectAll({
        VX_NUMBER(SysEx2NotificationClass::program, 1),
        VX_NUMBER(SysEx2NotificationClass::audioMeters, 3),
        VX_NUMBER(SysEx2NotificationClass::failover, 6),
        VX_NUMBER(SysEx2NotificationId::first, 0x3F00),
        VX_NUMBER(SysEx2NotificationId::last, 0x3FFF),
        VX_NUMBER(SysEx2NotificationId::count, 256),
    });
}

#undef VX_NUMBER

} // namespace
