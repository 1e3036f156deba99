#include "support/SimulatedSysEx1Unit.h"

#include "foundation/SXMessages.h"
#include "foundation/SysEx1Message.h"
#include "support/VirtualMidiPorts.h"

#include <condition_variable>
#include <map>
#include <mutex>

namespace Quorvane::Testing {

struct SimulatedSysEx1Unit::State {
    std::uint16_t productId;
    std::uint64_t serialNumber;
    std::weak_ptr<VirtualMidiFarEnd> farEnd;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::map<std::uint16_t, Answer> rows;
    bool answersSessionProbe = false;
    bool silent = false;
    std::vector<SysExMessage> received;

    MidiBytes frame(std::uint16_t command, std::uint32_t transactionId, ByteVector data) const {
        SysEx1Message message;
        message.productId = productId;
        message.serialNo = serialNumber;
        message.transactionId = transactionId;
        message.command = command;
        message.data = std::move(data);
        return message.toMidiMessage();
    }

    MidiBytes sessionAnswer(const SysExMessage& probe) const {
        SXSessionInfo answer(SysEx2MsgType::DevSesnVal);
        answer.productId = productId;
        answer.serialNo = serialNumber;
        answer.sessionId = probe.sessionId;
        answer.transactionId = probe.transactionId;
        answer.setSessionValue(512);
        return answer.toMidiMessage();
    }

    void take(const MidiBytes& bytes) {
        const SysExMessage request{ByteSpan(bytes)};
        std::optional<MidiBytes> reply;
        Answer row;
        {
            std::lock_guard lock(mutex);
            received.push_back(request);
            changed.notify_all();
            if (silent || !request.valid) {
                return;
            }
            if (request.version == SysExMessage::VersionSysEx2) {
                const SysEx2Message probe{request};
                if (answersSessionProbe && probe.valid && probe.msgType == SysEx2MsgType::HstSesnVal &&
                    probe.dataType == SysEx2DataType::SessionInfo) {
                    reply = sessionAnswer(request);
                }
            } else if (const auto it = rows.find(sentCommand(request.command)); it != rows.end()) {
                row = it->second;
            }
        }
        if (row) {
            if (auto answer = row(request)) {
                reply = frame(answer->command, request.transactionId, std::move(answer->data));
            }
        }
        if (reply) {
            if (auto end = farEnd.lock()) {
                end->write(std::move(*reply));
            }
        }
    }
};

SimulatedSysEx1Unit::SimulatedSysEx1Unit(VirtualMidiPortLayer& layer, const MidiPortInfo& port,
                                         std::uint16_t productId, std::uint64_t serialNumber)
    : productId(productId), serialNumber(serialNumber), farEnd_(layer.addPortPair(port)),
      state(std::make_shared<State>()) {
    state->productId = productId;
    state->serialNumber = serialNumber;
    state->farEnd = farEnd_;
    state->rows[discoveryCommand] = [](const SysExMessage&) { return Reply{discoveryReplyCommand, {}}; };
    farEnd_->setReceiver([state = state](const MidiBytes& bytes) { state->take(bytes); });
}

SimulatedSysEx1Unit::~SimulatedSysEx1Unit() { farEnd_->setReceiver(nullptr); }

void SimulatedSysEx1Unit::addRow(std::uint16_t requestCommand, Answer answer) {
    std::lock_guard lock(state->mutex);
    state->rows[requestCommand] = std::move(answer);
}

void SimulatedSysEx1Unit::answerSessionProbe(bool answer) {
    std::lock_guard lock(state->mutex);
    state->answersSessionProbe = answer;
}

void SimulatedSysEx1Unit::setSilent(bool silent) {
    std::lock_guard lock(state->mutex);
    state->silent = silent;
}

void SimulatedSysEx1Unit::send(std::uint16_t command, std::uint32_t transactionId, ByteVector data) {
    farEnd_->write(state->frame(command, transactionId, std::move(data)));
}

void SimulatedSysEx1Unit::sendRaw(MidiBytes bytes) { farEnd_->write(std::move(bytes)); }

std::vector<SysExMessage> SimulatedSysEx1Unit::received() const {
    std::lock_guard lock(state->mutex);
    return state->received;
}

bool SimulatedSysEx1Unit::waitForReceived(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state->mutex);
    return state->changed.wait_for(lock, timeout, [&] { return state->received.size() >= count; });
}

std::uint16_t SimulatedSysEx1Unit::sentCommand(std::uint16_t receivedCommand) {
    return static_cast<std::uint16_t>(((receivedCommand >> 7) << 8) | (receivedCommand & 0x7F));
}

} // namespace Quorvane::Testing
