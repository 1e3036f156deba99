// The headphone and output set-ups of a second-generation audio unit: its two headphone records
// (AudioChannelInfo 7 of audio port 3), read and written together with the current scene.
// Each inner request is waited audioCompositeWait (500 ms), one after another:
// GetHeadphoneSetupStatus may hold the device call worker 1.5 s, SetupOutputs 2 s.

#include "sysex2/SysEx2Device.h"

#include <exception>
#include <string>
#include <utility>

#include "foundation/Log.h"
#include "sysex2/CompositeWait.h"
#include "sysex2/SysEx2AudioFrame.h"
#include "sysex2/SysEx2Replies.h"
#include "sysex2/SysEx2Requests.h"
#include "sysex2/SysEx2ValueCodec.h"
#include "sysex2/SysEx2Vocabulary.h"
#include "sysex2/SysEx2Writes.h"

namespace Quorvane {

namespace {

constexpr int headphonePort = 3;

// What the two records say.
constexpr int headphonesSetUp = 3;
constexpr int outputsSetUp = 2;
constexpr int unknownSetUp = 0;

// The two records of a set-up: channel 1's, then channel 2's.
struct Record {
    // Compared with the record's first byte, and byte2 with its second, after masking each to 7
    // bits.
    int byte1;
    int byte2;
};
struct SetUpRecords {
    Record first;
    Record second;
};

// The headphone records are fixed, while the output records follow the scene: scene 2 gives {2,
// 13} and {2, 14}.
SetUpRecords headphoneRecords() { return {{4, 1}, {4, 2}}; }
SetUpRecords outputRecords(int scene) { return {{scene, 13}, {scene, 14}}; }

// The record's first two bytes as 7-bit values; a shorter record matches nothing.
bool recordIs(const ByteVector& record, const Record& expected) {
    // Bytes past the second are not compared.
    return record.size() >= 2 && (record[0] & 0x7F) == expected.byte1 && (record[1] & 0x7F) == expected.byte2;
}

template <typename T>
bool readyWithin(std::future<T>& future, const DeviceWait& clock) {
    // The deadline is taken when this is called, so waits made one after another add up.
    return clock.readyBy(future, clock.now() + audioCompositeWait);
}

std::shared_ptr<SysEx2Message> headphoneMessage(int channel, bool isSet) {
    auto request = audioChannelMessage(headphonePort, 0, channel, isSet);
    if (!isSet) {
        // In place of the input record that audioChannelMessage lists.
        addParameterList(*request, {AudioChannelInfoParm::headphoneRecord});
    }
    return request;
}

} // namespace

std::future<std::vector<std::uint8_t>> SysEx2Device::HeadphoneGetHelper(int channel) {
    return refusingBadSelectors<std::vector<std::uint8_t>>("HeadphoneGetHelper", [&] {
        auto request = headphoneMessage(channel, false);
        auto promise = std::make_shared<std::promise<std::vector<std::uint8_t>>>();
        auto future = promise->get_future();
        send(std::move(request), [promise](std::shared_ptr<SysExMessage> received) {
            auto reply = sysEx2Reply(received);
            // A wrong-type answer or a reply without values gives an empty vector, not a broken
            // future. recordIs matches no empty record.
            const DataBlockParmVal* values = isParameterReply(*reply) ? parameterValuesOf(*reply) : nullptr;
            if (values == nullptr) {
                promise->set_value({});
                return;
            }
            const auto it = values->values.find(AudioChannelInfoParm::headphoneRecord);
            promise->set_value(it == values->values.end() ? ByteVector{} : it->second);
        });
        return future;
    });
}

std::future<bool> SysEx2Device::HeadphoneSetHelper(int channel, int byte1, int byte2) {
    return refusingBadSelectors<bool>("HeadphoneSetHelper", [&] {
        auto request = headphoneMessage(channel, true);
        for (int byte : {byte1, byte2}) {
            // Both bytes are checked before anything is added. An out-of-range byte, such as a
            // scene above 127 from SetupOutputs, gives false without sending.
            if (byte < 0 || byte > 0x7F) {
                makeLogLine(LogLevel::ERROR) << "HeadphoneSetHelper: record byte " << byte
                                             << " does not fit in a 7-bit SysEx byte; nothing sent";
                return readyFuture(false);
            }
        }
        addParameterValues(*request).values[AudioChannelInfoParm::headphoneRecord] = {
            static_cast<std::uint8_t>(byte1), static_cast<std::uint8_t>(byte2)};
        return sendWrite(*this, std::move(request));
    });
}

std::future<bool> SysEx2Device::HeadphoneUnlinkHelper() {
    // Writes channel 1 of the headphone port with the stereo link switched off. Only SetupOutputs
    // sends it.
    auto request = audioChannelMessage(headphonePort, 0, 1, true);
    addParameterValues(*request).values[AudioChannelInfoParm::inputRecord] =
        audioSwitchEntry(AudioChannelTag::stereoLink, false);
    return sendWrite(*this, std::move(request));
}

std::future<int> SysEx2Device::GetHeadphoneSetupStatus() {
    QuorvaneDevice& self = *this;
    const DeviceWait clock = compositeWaitClock();
    std::promise<int> promise;
    std::future<int> result = promise.get_future();
    // All three requests are sent before the first wait, so they are answered while the waits run
    // in order.
    auto scene = self.GetScene();
    auto first = HeadphoneGetHelper(1);
    auto second = HeadphoneGetHelper(2);
    // A wait that runs out leaves the promise without a value: the future holds broken_promise.
    if (!readyWithin(first, clock) || !readyWithin(second, clock) || !readyWithin(scene, clock)) {
        return result;
    }
    try {
        const ByteVector one = first.get();
        const ByteVector two = second.get();
        // The scene decides which output records to compare with, so it is read before
        // classifying.
        const int current = scene.get();
        const SetUpRecords headphones = headphoneRecords();
        const SetUpRecords outputs = outputRecords(current);
        // The headphone set-up is tested first. Its second bytes (1, 2) differ from the outputs'
        // (13, 14), so at most one case can match.
        if (recordIs(one, headphones.first) && recordIs(two, headphones.second)) {
            promise.set_value(headphonesSetUp);
        } else if (recordIs(one, outputs.first) && recordIs(two, outputs.second)) {
            promise.set_value(outputsSetUp);
        } else {
            promise.set_value(unknownSetUp);
        }
    } catch (...) {
        // get rethrows a broken inner request, and that exception is stored in the returned
        // future.
        promise.set_exception(std::current_exception());
    }
    return result;
}

std::future<bool> SysEx2Device::SetupHeadphones() {
    const DeviceWait clock = compositeWaitClock();
    std::promise<bool> promise;
    std::future<bool> result = promise.get_future();
    const SetUpRecords records = headphoneRecords();
    auto first = HeadphoneSetHelper(1, records.first.byte1, records.first.byte2);
    auto second = HeadphoneSetHelper(2, records.second.byte1, records.second.byte2);
    // A timeout returns with the promise unset, so the future holds broken_promise.
    if (!readyWithin(first, clock) || !readyWithin(second, clock)) {
        return result;
    }
    // Unlike in GetHeadphoneSetupStatus, these gets are outside any try, so a broken write throws
    // out of this call.
    const bool firstWritten = first.get();
    const bool secondWritten = second.get();
    promise.set_value(firstWritten && secondWritten);
    return result;
}

std::future<bool> SysEx2Device::SetupOutputs() {
    QuorvaneDevice& self = *this;
    const DeviceWait clock = compositeWaitClock();
    std::promise<bool> promise;
    std::future<bool> result = promise.get_future();
    auto scene = self.GetScene();
    // A scene that does not arrive in time gives false, while a late record write below leaves the
    // future broken.
    if (!readyWithin(scene, clock)) {
        promise.set_value(false);
        return result;
    }
    int current = 0;
    try {
        current = scene.get();
    } catch (...) {
        promise.set_exception(std::current_exception());
        return result;
    }
    // For example, scene 5 gives the records {5, 13} and {5, 14}.
    const SetUpRecords records = outputRecords(current);
    auto first = HeadphoneSetHelper(1, records.first.byte1, records.first.byte2);
    auto second = HeadphoneSetHelper(2, records.second.byte1, records.second.byte2);
    // The unlink is sent together with the two record writes and counts toward the result.
    auto unlinked = HeadphoneUnlinkHelper();
    if (!readyWithin(first, clock) || !readyWithin(second, clock) || !readyWithin(unlinked, clock)) {
        return result;
    }
    const bool firstWritten = first.get();
    const bool secondWritten = second.get();
    const bool unlinkWritten = unlinked.get();
    // The result is true only when both records and the unlink were acknowledged.
    promise.set_value(firstWritten && secondWritten && unlinkWritten);
    return result;
}

} // namespace Quorvane
