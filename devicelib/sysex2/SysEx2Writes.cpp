/*
 * Sends second-generation parameter writes and turns each device answer into a future bool.
 * sendWrite resolves it from the set check of the reply, and sendWriteThenSave also queues
 * SaveGlobal inside the reply callback. The string, algorithm and feature writes first check that
 * their value fits in 7-bit bytes; when it does not, they log an ERROR line and return a future
 * that is already false, with nothing sent. ampAlgorithmSet waits on a feature-flags write before
 * it sends the algorithm byte, so the two always go out in that order.
 */
#include "sysex2/SysEx2Writes.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "foundation/Log.h"
#include "sysex2/CompositeWait.h"
#include "sysex2/SysEx2Replies.h"
#include "sysex2/SysEx2Requests.h"

namespace Quorvane {

namespace {

// Tests only the high bit of each byte, so an empty string passes and UTF-8 text such as "é" (C3
// A9) fails.
bool isSevenBitText(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0x80) == 0; });
}

std::future<bool> sendStringWrite(SysEx2Device& device, std::shared_ptr<SysEx2Message> request, std::uint8_t id,
                                  const std::string& text, std::string_view operation) {
    // The check runs before any value is added, so a refused string leaves the request unsent and
    // unchanged.
    if (!isSevenBitText(text)) {
        makeLogLine(LogLevel::ERROR) << operation << ": parameter " << static_cast<int>(id) << " not written: \""
                                     << escapeForLog(text) << "\" has bytes above 0x7F, which SysEx cannot carry";
        return readyFuture(false);
    }
    addParameterValues(*request).setString(id, text);
    return sendWriteThenSave(device, std::move(request));
}

} // namespace

std::future<bool> refusedValue(std::string_view operation, std::string_view reason) {
    makeLogLine(LogLevel::ERROR) << operation << ": " << reason << "; nothing sent";
    return readyFuture(false);
}

std::future<bool> sendWrite(SysEx2Device& device, std::shared_ptr<SysEx2Message> request) {
    // The promise is held by shared_ptr because the callback handed to send can run after this
    // function has returned.
    auto promise = std::make_shared<std::promise<bool>>();
    std::future<bool> future = promise->get_future();
    device.send(std::move(request), [promise](std::shared_ptr<SysExMessage> received) {
        promise->set_value(isSetSuccess(*sysEx2Reply(received)));
    });
    return future;
}

std::future<bool> sendWriteThenSave(SysEx2Device& device, std::shared_ptr<SysEx2Message> request) {
    auto promise = std::make_shared<std::promise<bool>>();
    std::future<bool> future = promise->get_future();
    // Only a raw pointer to the device is captured, so the device must still exist when the reply
    // arrives.
    device.send(std::move(request), [target = &device, promise](std::shared_ptr<SysExMessage> received) {
        const bool written = isSetSuccess(*sysEx2Reply(received));
        // Queued before the caller learns the result, so the save precedes the caller's next request.
        target->SaveGlobal();
        promise->set_value(written);
    });
    return future;
}

std::future<bool> setDeviceString(SysEx2Device& device, std::uint8_t id, const std::string& text) {
    return sendStringWrite(device, parameterMessage(SysEx2DataType::DeviceInfo, true), id, text, "setDeviceString");
}

std::future<bool> setPortString(SysEx2Device& device, std::uint8_t id, int port, const std::string& text) {
    return sendStringWrite(device, portInfoMessage(port, true), id, text, "setPortString");
}

std::future<bool> setPortString(SysEx2Device& device, std::uint8_t id, int port, std::future<std::string> text) {
    // An empty result means the text was late or its future broke, and no write is made.
    std::optional<std::string> value = resultWithin(text, compositeWait, "setPortString", device.compositeWaitClock());
    if (!value) {
        return readyFuture(false);
    }
    return setPortString(device, id, port, *value);
}

std::future<bool> ampAlgorithmSet(SysEx2Device& device, int port, std::uint8_t id, int algorithm, bool input) {
    // Built first: a port that does not fit is refused before the features are touched.
    auto request = portInfoMessage(port, true);
    // This range check runs after portInfoMessage, so a port that does not fit throws before an
    // algorithm that does not fit is reported.
    if (algorithm < 0 || algorithm > 0x7F) {
        makeLogLine(LogLevel::ERROR) << (input ? "SetAMPAlgorithmIn" : "SetAMPAlgorithmOut") << ": algorithm "
                                     << algorithm << " does not fit in 0..127; nothing sent";
        return readyFuture(false);
    }
    using Feature = QuorvaneDevice::PortFeatures;
    // The five PortFeatures values 0 to 4, so every feature of the chosen side is requested before
    // the algorithm is written.
    const std::vector<Feature> allFeatures{Feature{0}, Feature{1}, Feature{2}, Feature{3}, Feature{4}};
    // The feature-flag setters are called through the QuorvaneDevice base reference.
    QuorvaneDevice& self = device;
    std::future<bool> features =
        input ? self.SetPortFeatureFlagsIn(port, allFeatures) : self.SetPortFeatureFlagsOut(port, allFeatures);
    // Blocks for up to algorithmWriteWait. A timeout and a false answer both end here with false,
    // and the algorithm is not written.
    const std::optional<bool> enabled = resultWithin(features, algorithmWriteWait, "ampAlgorithmSet", device.compositeWaitClock());
    if (!enabled || !*enabled) {
        return readyFuture(false);
    }
    addParameterValues(*request).setByte(id, static_cast<std::uint8_t>(algorithm));
    return sendWrite(device, std::move(request));
}

std::future<bool> setDeviceFeatureInt(SysEx2Device& device, std::uint8_t id, int value, std::string_view operation) {
    // For example, 127 is sent as 0x7F, while 128 or -1 is refused.
    if (value < 0 || value > 0x7F) {
        makeLogLine(LogLevel::ERROR) << operation << ": value " << value
                                     << " does not fit in one 7-bit byte; nothing sent";
        return readyFuture(false);
    }
    auto request = parameterMessage(SysEx2DataType::DeviceFeature, true);
    addParameterValues(*request).setByte(id, static_cast<std::uint8_t>(value));
    return sendWrite(device, std::move(request));
}

} // namespace Quorvane
