#pragma once

// Reads of the request layer: the three read templates (device information, hardware
// information, port information) and the small reads that operations are made of. Each builds
// its request with the builders of SysEx2Requests.h, sends it through the device and fulfils
// its future from the reply callback.
//
// Reply callbacks run on the thread that delivers the device's replies. They hold the promise
// and a plain pointer to the device: the device owns its pending callbacks through its
// transceiver, so it outlives them.

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string_view>
#include <utility>

#include "foundation/SXMessages.h"
#include "foundation/SysEx2Message.h"
#include "manager/ValueCache.h"
#include "sysex2/SysEx2Device.h"
#include "sysex2/SysEx2Replies.h"
#include "sysex2/SysEx2Requests.h"

namespace Quorvane {

template <typename T>
using DeviceInfoExtractor = std::function<T(const std::shared_ptr<SXDeviceInfo>&)>;
template <typename T>
using ReplyExtractor = std::function<T(const std::shared_ptr<SysEx2Message>&)>;
// Hands a CC-processor read and its promise to whoever sends it.
using CCProcessorSender = std::function<void(std::shared_ptr<SysEx2Message>,
                                             std::shared_ptr<std::promise<QuorvaneDevice::CCProcessorConfig>>)>;

// Device information (data type 2). With useCache, a value cached under (52, 0, id) answers at
// once. A RetParmVal resolves with the extractor's value, which is cached when the answer
// carried the id; any other answer resolves with defaultValue and logs at ERROR.
template <typename T>
std::future<T> getDeviceInfoParmImp(SysEx2Device& device, std::uint8_t id, bool useCache,
                                    DeviceInfoExtractor<T> extractor, T defaultValue) {
    auto promise = std::make_shared<std::promise<T>>();
    std::future<T> future = promise->get_future();
    if (useCache) {
        if (auto cached = device.valueCache.lookup<T>(ValueCache::deviceInfoCode, 0, id)) {
            promise->set_value(std::move(*cached));
            return future;
        }
    }
    device.send(deviceInfoRead({id}), [target = &device, promise, extractor = std::move(extractor),
                                       defaultValue = std::move(defaultValue), id](std::shared_ptr<SysExMessage> received) {
        auto reply = sysEx2Reply(received);
        if (!isParameterReply(*reply)) {
            logWrongResponseType("SysEx2Device::getParmImp get a response with wrong response type", *reply);
            promise->set_value(defaultValue);
            return;
        }
        const bool sent = carriesParameter(*reply, id);
        T value = extractor(std::make_shared<SXDeviceInfo>(reply));
        // Stored before the promise is fulfilled, so a caller that asks again hits the cache.
        if (sent) {
            target->valueCache.store<T>(ValueCache::deviceInfoCode, 0, id, value);
        }
        promise->set_value(std::move(value));
    });
    return future;
}

template <typename T>
std::future<T> getDeviceInfoParm(SysEx2Device& device, std::uint8_t id, bool useCache) {
    return getDeviceInfoParmImp<T>(
        device, id, useCache,
        [id](const std::shared_ptr<SXDeviceInfo>& reply) { return standardParameterValue<T>(*reply, id); }, T{});
}

// Hardware information (data type 4) of one jack, port or control, never cached. An answer other
// than RetParmVal is logged at ERROR and leaves the promise unfulfilled, so the future ends
// broken. Throws SelectorOutOfRange for an index that does not fit (see refusingBadSelectors).
template <typename T>
std::future<T> getHardwareInfoParamImp(SysEx2Device& device, SXHardwareInfo::HWPortType type, std::uint8_t id,
                                       int index, int second, ReplyExtractor<T> extractor) {
    auto request = hardwareInfoRead(type, index, second, {id});
    auto promise = std::make_shared<std::promise<T>>();
    std::future<T> future = promise->get_future();
    device.send(std::move(request), [promise, extractor = std::move(extractor)](std::shared_ptr<SysExMessage> received) {
        auto reply = sysEx2Reply(received);
        if (!isParameterReply(*reply)) {
            logWrongResponseType("SysEx2Device::getHardwareInfoParamImp get a response with wrong response type",
                                 *reply);
            return;
        }
        promise->set_value(extractor(reply));
    });
    return future;
}

template <typename T>
std::future<T> getHardwareInfoParam(SysEx2Device& device, SXHardwareInfo::HWPortType type, std::uint8_t id, int index,
                                    int second) {
    return getHardwareInfoParamImp<T>(
        device, type, id, index, second,
        [id](const std::shared_ptr<SysEx2Message>& reply) { return standardParameterValue<T>(*reply, id); });
}

// Port information (data type 6) of one MIDI port, cached under (56, port, id) like the device
// information; an answer other than RetParmVal ends the future broken. Throws
// SelectorOutOfRange for a port that does not fit.
template <typename T>
std::future<T> getPortInfoParmImp(SysEx2Device& device, std::uint8_t id, int port, bool useCache,
                                  ReplyExtractor<T> extractor) {
    auto promise = std::make_shared<std::promise<T>>();
    std::future<T> future = promise->get_future();
    auto request = portInfoMessage(port, false);
    if (useCache) {
        if (auto cached = device.valueCache.lookup<T>(ValueCache::portInfoCode, port, id)) {
            promise->set_value(std::move(*cached));
            return future;
        }
    }
    addParameterList(*request, {id});
    device.send(std::move(request), [target = &device, promise, extractor = std::move(extractor), id,
                                     port](std::shared_ptr<SysExMessage> received) {
        auto reply = sysEx2Reply(received);
        if (!isParameterReply(*reply)) {
            logWrongResponseType("SysEx2Device::getParmImp get a response with wrong response type", *reply);
            return;
        }
        T value = extractor(reply);
        if (carriesParameter(*reply, id)) {
            target->valueCache.store<T>(ValueCache::portInfoCode, port, id, value);
        }
        promise->set_value(std::move(value));
    });
    return future;
}

template <typename T>
std::future<T> getPortInfoParm(SysEx2Device& device, std::uint8_t id, int port, bool useCache) {
    return getPortInfoParmImp<T>(
        device, id, port, useCache,
        [id](const std::shared_ptr<SysEx2Message>& reply) { return standardParameterValue<T>(*reply, id); });
}

// MIDIInfo parameter `id` as a number (all its value bytes); 0 when the answer lacks it. The
// answer's type is not looked at.
std::future<int> midiInfoInt(SysEx2Device& device, std::uint8_t id);

// A port's AMP algorithm (id 20 input, 21 output), read as midiInfoInt reads. Throws
// SelectorOutOfRange for a port that does not fit.
std::future<int> ampAlgorithmGet(SysEx2Device& device, int port, std::uint8_t id);

// Prepares the read of one CC-processor record (id 18 or 19) and hands it with its promise to
// `sender` once. Throws SelectorOutOfRange for a port or processor that does not fit.
std::future<QuorvaneDevice::CCProcessorConfig> ccProcessorGet(int port, int processor, std::uint8_t id,
                                                              const CCProcessorSender& sender);

// DeviceFeature parameter `id` as a 7-bit number (0 when the answer lacks it). An answer other
// than RetParmVal is logged at ERROR with `wrongTypeText` and leaves the future broken.
std::future<int> deviceFeatureInt(SysEx2Device& device, std::uint8_t id, std::string_view wrongTypeText);

} // namespace Quorvane
