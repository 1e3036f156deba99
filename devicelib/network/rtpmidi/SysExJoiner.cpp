// Joining SysEx segments into whole messages, with the drop rules of the header.

#include "network/rtpmidi/SysExJoiner.h"

#include <utility>

namespace Quorvane::RtpMidi {

std::optional<SysExDrop> SysExJoiner::start(std::uint8_t lead) {
    if (lead != sysExStart) {
        if (mode == Mode::Idle) {
            mode = Mode::Skipping;
            pendingDrop = SysExDrop::NoStart;
        }
        return std::nullopt;
    }
    const bool replacing = mode == Mode::Joining;
    message.clear();
    message.push_back(sysExStart);
    mode = Mode::Joining;
    pendingDrop.reset();
    return replacing ? std::optional<SysExDrop>(SysExDrop::Broken) : std::nullopt;
}

void SysExJoiner::data(ByteView bytes) {
    if (mode != Mode::Joining) {
        return;
    }
    // Room is kept for the closing F7.
    if (message.size() + bytes.size() + 1 > maxJoinedSysExBytes) {
        message.clear();
        mode = Mode::Skipping;
        pendingDrop = SysExDrop::TooLong;
        return;
    }
    message.insert(message.end(), bytes.begin(), bytes.end());
}

SysExJoiner::Outcome SysExJoiner::end(SegmentEnd how) {
    Outcome outcome;
    outcome.drop = std::exchange(pendingDrop, std::nullopt);
    if (how == SegmentEnd::Continues) {
        return outcome;
    }
    if (mode == Mode::Joining) {
        if (how == SegmentEnd::Complete) {
            message.push_back(sysExEnd);
            // The message goes out as it is; the next one starts with as much room, so a run
            // of long messages grows no buffer step by step.
            const std::size_t room = message.capacity();
            outcome.message = std::move(message);
            message = Bytes();
            message.reserve(room);
        } else {
            outcome.drop = how == SegmentEnd::Cancelled ? SysExDrop::Cancelled : SysExDrop::Broken;
        }
    }
    message.clear();
    mode = Mode::Idle;
    return outcome;
}

bool SysExJoiner::gap() {
    if (mode != Mode::Joining) {
        return false;
    }
    message.clear();
    mode = Mode::Skipping;
    return true;
}

void SysExJoiner::reset() {
    message = Bytes();
    mode = Mode::Idle;
    pendingDrop.reset();
}

} // namespace Quorvane::RtpMidi
