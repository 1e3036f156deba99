/*
 * Builds and sends first-generation requests. A request starts from one row, optionally with the
 * version byte, and each builder call appends to the payload in call order, so selectors must be
 * added in the row's wire order. Selector checks throw SysEx1SelectorOutOfRange; selectorsFit
 * turns that into false. message() puts the row's command and the payload into a new message,
 * which sendWrite and sendReset pass to the device's send with a reply handler.
 */
#include "sysex1/SysEx1Requests.h"

#include "manager/OperationResult.h"
#include "sysex1/SysEx1Wire.h"

namespace Quorvane {

// The text always names the range as 0-highest, even when lowest is above 0, so a channel reads
// "outside 0-16".
SysEx1SelectorOutOfRange::SysEx1SelectorOutOfRange(const char* operation, const SysEx1Selector& selector, int value)
    : std::out_of_range(std::string(operation) + ": " + selector.name + " " + std::to_string(value) +
                        " is outside 0-" + std::to_string(selector.highest) + "; nothing sent") {}

void checkSelector(const char* operation, const SysEx1Selector& selector, int value) {
    if (!selector.takes(value)) {
        throw SysEx1SelectorOutOfRange(operation, selector, value);
    }
}

void checkSelectors(const SysEx1Row& row, std::initializer_list<int> values) {
    std::size_t at = 0;
    for (int value : values) {
        // Values pair with the row's selectors by position; a fourth value makes at() throw
        // std::out_of_range, which is not the refusal type and so is not caught by selectorsFit.
        checkSelector(row.operation, row.selectors.at(at++), value);
    }
}

bool selectorsFit(const SysEx1Row& row, std::initializer_list<int> values) {
    try {
        checkSelectors(row, values);
    } catch (const SysEx1SelectorOutOfRange&) {
        return false;
    }
    return true;
}

SysEx1Request SysEx1Request::versioned(const SysEx1Row& row) {
    SysEx1Request request(row);
    request.payload.push_back(setVersion);
    return request;
}

SysEx1Request& SysEx1Request::selectors(std::initializer_list<int> values) {
    std::size_t at = 0;
    for (int value : values) {
        // Each value is checked just before it is appended, so a refusal on the second selector
        // comes after the first is already in the payload.
        selector(requestRow->selectors.at(at++), value);
    }
    return *this;
}

SysEx1Request& SysEx1Request::selector(const SysEx1Selector& selector, int value) {
    checkSelector(requestRow->operation, selector, value);
    // Example: port 300 in 2 groups appends 0x02 0x2C, since 300 = 2 * 128 + 44.
    return number(static_cast<std::uint64_t>(value), selector.groups);
}

SysEx1Request& SysEx1Request::number(std::uint64_t value, int groups) {
    appendSevenBit(payload, value, groups);
    return *this;
}

SysEx1Request& SysEx1Request::byte(std::uint8_t value) {
    payload.push_back(value);
    return *this;
}

SysEx1Request& SysEx1Request::zeros(std::size_t count) {
    payload.insert(payload.end(), count, 0);
    return *this;
}

bool SysEx1Request::bytesFit(std::initializer_list<int> values) const {
    for (int value : values) {
        // Stops at the first value outside 0-0x7F, so later values are neither checked nor logged.
        if (value < 0 || value > 0x7F) {
            makeLogLine(LogLevel::ERROR) << requestRow->operation << ": value " << value
                                         << " does not fit a byte; nothing sent";
            return false;
        }
    }
    return true;
}

std::shared_ptr<SysEx1Message> SysEx1Request::message() const {
    auto request = std::make_shared<SysEx1Message>();
    request->command = requestRow->command;
    request->data = payload;
    return request;
}

std::future<bool> sendWrite(SysEx1Device& device, const SysEx1Request& request) {
    // The promise is shared so the handler can still set it after this function has returned.
    auto promise = std::make_shared<std::promise<bool>>();
    auto future = promise->get_future();
    device.send(request.message(), [promise](std::shared_ptr<SysExMessage>) { promise->set_value(true); });
    return future;
}

std::future<bool> sendReset(SysEx1Device& device, const SysEx1Request& request) {
    // The reply, if any, only has to find a handler; it carries nothing the caller needs.
    device.send(request.message(), [](std::shared_ptr<SysExMessage>) {});
    return readyFuture(true);
}

} // namespace Quorvane
