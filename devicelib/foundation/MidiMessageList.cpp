#include "foundation/MidiMessageList.h"

#include <limits>
#include <stdexcept>

namespace Quorvane {

MidiMessageList::MidiMessageList(const std::vector<MidiBytes>& messages) {
    for (const auto& message : messages) {
        push_back(message);
    }
}

void MidiMessageList::reserve(std::size_t messages, std::size_t bytesInAll) {
    ends.reserve(messages);
    bytes.reserve(bytesInAll);
}

void MidiMessageList::push_back(Message message) {
    if (message.size() > std::numeric_limits<std::uint32_t>::max() - bytes.size()) {
        throw std::length_error("MIDI message list past 4 GiB");
    }
    bytes.insert(bytes.end(), message.begin(), message.end());
    ends.push_back(static_cast<std::uint32_t>(bytes.size()));
}

void MidiMessageList::clear() {
    // The memory goes too: a finished upload keeps nothing of its file.
    bytes = {};
    ends = {};
}

MidiMessageList::Message MidiMessageList::operator[](std::size_t index) const {
    const std::size_t start = index == 0 ? 0 : ends[index - 1];
    return {bytes.data() + start, ends[index] - start};
}

std::vector<MidiBytes> MidiMessageList::toVectors() const {
    std::vector<MidiBytes> messages;
    messages.reserve(size());
    for (const Message message : *this) {
        messages.emplace_back(message.begin(), message.end());
    }
    return messages;
}

} // namespace Quorvane
