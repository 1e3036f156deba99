#pragma once

// Many MIDI messages stored end to end in one block, with where each ends: a firmware file of
// millions of tiny events costs a few bytes per event, not an allocation of its own each.
// Not thread-safe; movable and copyable like a vector.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <vector>

#include "foundation/MidiBytes.h"

namespace Quorvane {

class MidiMessageList {
public:
    using Message = std::span<const std::uint8_t>;

    MidiMessageList() = default;
    explicit MidiMessageList(const std::vector<MidiBytes>& messages);

    // Room for `messages` messages of `bytes` bytes in all; capacity that is never written costs
    // address space only.
    void reserve(std::size_t messages, std::size_t bytes);
    // Throws std::length_error past 4 GiB of bytes in all.
    void push_back(Message message);
    void clear();

    std::size_t size() const { return ends.size(); }
    bool empty() const { return ends.empty(); }
    // Valid until the list changes.
    Message operator[](std::size_t index) const;
    Message front() const { return (*this)[0]; }
    Message back() const { return (*this)[size() - 1]; }

    // Every message as a vector of its own (for tests and small lists).
    std::vector<MidiBytes> toVectors() const;

    bool operator==(const MidiMessageList& other) const = default;

    class Iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = Message;
        using difference_type = std::ptrdiff_t;
        using reference = Message;
        using pointer = void;
        Iterator() = default;
        Iterator(const MidiMessageList* list, std::size_t index) : list(list), index(index) {}
        Message operator*() const { return (*list)[index]; }
        Iterator& operator++() {
            ++index;
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++index;
            return before;
        }
        bool operator==(const Iterator& other) const { return index == other.index; }

    private:
        const MidiMessageList* list = nullptr;
        std::size_t index = 0;
    };
    using iterator = Iterator;
    using const_iterator = Iterator;
    Iterator begin() const { return {this, 0}; }
    Iterator end() const { return {this, size()}; }

private:
    std::vector<std::uint8_t> bytes;
    // Where each message ends in `bytes`; it starts where the one before ends.
    std::vector<std::uint32_t> ends;
};

} // namespace Quorvane
