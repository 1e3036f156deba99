#include "support/VirtualMidiPorts.h"

#include <stdexcept>
#include <utility>

namespace Quorvane::Testing {

// The layer's input thread and its queue: one thread delivers for every input, in the
// order the far ends wrote.
class VirtualMidiHub {
public:
    void post(std::shared_ptr<MidiInputGate> gate, MidiBytes message) {
        {
            std::lock_guard lock(mutex);
            if (!running) {
                return;
            }
            queue.push_back({std::move(gate), std::move(message)});
        }
        wake.notify_one();
    }

    void run() {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return !running || !queue.empty(); });
            if (!running) {
                return;
            }
            Delivery next = std::move(queue.front());
            queue.pop_front();
            lock.unlock();
            next.gate->deliver(next.message);
            next = {};
            lock.lock();
        }
    }

    void shutdown() {
        {
            std::lock_guard lock(mutex);
            running = false;
            queue.clear();
        }
        wake.notify_all();
    }

private:
    struct Delivery {
        std::shared_ptr<MidiInputGate> gate;
        MidiBytes message;
    };

    std::mutex mutex;
    std::condition_variable wake;
    bool running = true;
    std::deque<Delivery> queue;
};

namespace {

class VirtualMidiInputPort final : public MidiInputPort {
public:
    VirtualMidiInputPort(MidiPortInfo info, MidiInputCallback callback)
        : portInfo(std::move(info)), gate(std::make_shared<MidiInputGate>(*this, std::move(callback))) {}

    ~VirtualMidiInputPort() override { gate->close(); }

    const MidiPortInfo& info() const override { return portInfo; }
    void start() override { gate->open(); }
    void stop() override { gate->close(); }

    const std::shared_ptr<MidiInputGate>& deliveryGate() const { return gate; }

private:
    const MidiPortInfo portInfo;
    // Shared with queued deliveries, which may outlive the port; closed before it goes.
    const std::shared_ptr<MidiInputGate> gate;
};

class VirtualMidiOutputPort final : public MidiOutputPort {
public:
    explicit VirtualMidiOutputPort(std::shared_ptr<VirtualMidiFarEnd> farEnd) : farEnd(std::move(farEnd)) {}

    const MidiPortInfo& info() const override { return farEnd->info(); }

    bool send(const MidiBytes& message) override {
        return isCompleteMidiMessage(message) && farEnd->takeSent(message);
    }

private:
    const std::shared_ptr<VirtualMidiFarEnd> farEnd;
};

} // namespace

VirtualMidiFarEnd::VirtualMidiFarEnd(MidiPortInfo info, std::weak_ptr<VirtualMidiHub> hub)
    : portInfo(std::move(info)), hub(std::move(hub)) {}

void VirtualMidiFarEnd::write(MidiBytes message) {
    auto liveHub = hub.lock();
    if (!liveHub) {
        return;
    }
    // Posting under the mutex makes remove() a clean cut: nothing written after it is queued.
    std::lock_guard lock(mutex);
    if (!present) {
        return;
    }
    std::erase_if(inputs, [](const auto& input) { return input.expired(); });
    for (const auto& input : inputs) {
        if (auto gate = input.lock()) {
            liveHub->post(std::move(gate), message);
        }
    }
}

std::optional<MidiBytes> VirtualMidiFarEnd::read(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex);
    if (!sentArrived.wait_for(lock, timeout, [this] { return !sent.empty(); })) {
        return std::nullopt;
    }
    MidiBytes message = std::move(sent.front());
    sent.pop_front();
    return message;
}

void VirtualMidiFarEnd::setReceiver(Receiver newReceiver) {
    std::lock_guard lock(mutex);
    receiver = std::move(newReceiver);
}

void VirtualMidiFarEnd::remove() {
    std::lock_guard lock(mutex);
    present = false;
    inputs.clear();
}

bool VirtualMidiFarEnd::isPresent() const {
    std::lock_guard lock(mutex);
    return present;
}

void VirtualMidiFarEnd::attachInput(const std::shared_ptr<MidiInputGate>& gate) {
    std::lock_guard lock(mutex);
    if (present) {
        inputs.push_back(gate);
    }
}

bool VirtualMidiFarEnd::takeSent(const MidiBytes& message) {
    Receiver deliverNow;
    {
        std::lock_guard lock(mutex);
        if (!present) {
            return false;
        }
        if (!receiver) {
            sent.push_back(message);
            sentArrived.notify_all();
            return true;
        }
        deliverNow = receiver; // called unlocked, so it may write back
    }
    deliverNow(message);
    return true;
}

VirtualMidiPortLayer::VirtualMidiPortLayer()
    : hub(std::make_shared<VirtualMidiHub>()), inputThread([hub = hub] { hub->run(); }) {}

VirtualMidiPortLayer::~VirtualMidiPortLayer() {
    hub->shutdown();
    inputThread.join();
}

std::shared_ptr<VirtualMidiFarEnd> VirtualMidiPortLayer::addPortPair(const MidiPortInfo& info) {
    std::lock_guard lock(pairsMutex);
    for (const auto& pair : pairs) {
        if (pair->info().identifier == info.identifier && pair->isPresent()) {
            throw std::invalid_argument("a virtual MIDI port with identifier " + info.identifier + " exists");
        }
    }
    auto farEnd = std::make_shared<VirtualMidiFarEnd>(info, hub);
    pairs.push_back(farEnd);
    return farEnd;
}

std::vector<MidiPortInfo> VirtualMidiPortLayer::presentPorts() {
    std::lock_guard lock(pairsMutex);
    std::vector<MidiPortInfo> ports;
    for (const auto& pair : pairs) {
        if (pair->isPresent()) {
            ports.push_back(pair->info());
        }
    }
    return ports;
}

std::vector<MidiPortInfo> VirtualMidiPortLayer::availableInputs() {
    return presentPorts();
}

std::vector<MidiPortInfo> VirtualMidiPortLayer::availableOutputs() {
    return presentPorts();
}

std::shared_ptr<VirtualMidiFarEnd> VirtualMidiPortLayer::findPresent(const std::string& identifier) {
    std::lock_guard lock(pairsMutex);
    for (const auto& pair : pairs) {
        if (pair->info().identifier == identifier && pair->isPresent()) {
            return pair;
        }
    }
    return nullptr;
}

std::shared_ptr<MidiInputPort> VirtualMidiPortLayer::openInput(const std::string& identifier,
                                                               MidiInputCallback callback) {
    auto farEnd = findPresent(identifier);
    if (!farEnd) {
        return nullptr;
    }
    auto port = std::make_shared<VirtualMidiInputPort>(farEnd->info(), std::move(callback));
    farEnd->attachInput(port->deliveryGate());
    return port;
}

std::shared_ptr<MidiOutputPort> VirtualMidiPortLayer::openOutput(const std::string& identifier) {
    auto farEnd = findPresent(identifier);
    if (!farEnd) {
        return nullptr;
    }
    return std::make_shared<VirtualMidiOutputPort>(farEnd);
}

} // namespace Quorvane::Testing
