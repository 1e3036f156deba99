#include "manager/FirmwareFileCheck.h"

#include <algorithm>
#include <system_error>

#include "foundation/Log.h"
#include "foundation/SysExMessage.h"

namespace Quorvane {
namespace {

constexpr std::uint8_t metaEventStatus = 0xFF;

bool isOurSysEx(MidiMessageList::Message event) {
    if (event.size() < 2 + manufacturerId.size() || event.front() != 0xF0 || event.back() != 0xF7) {
        return false;
    }
    if (!std::equal(manufacturerId.begin(), manufacturerId.end(), event.begin() + 1)) {
        return false;
    }
    return std::all_of(event.begin() + 1, event.end() - 1, [](std::uint8_t byte) { return byte < 0x80; });
}

FirmwareCheck refused(std::string problem) { return FirmwareCheck{{}, std::move(problem)}; }

// The file as a whole keeps the upload's own lines, one each for a file that is no MIDI file
// and one with another number of tracks. A file that cannot be opened, a file past the bound and
// a refused event name the file and the system's reason, the bound or the rule.
void logRefusal(const MidiFileRead& file, const FirmwareCheck& check, const std::filesystem::path& path,
                std::uint64_t maxBytes) {
    switch (file.status) {
    case MidiFileRead::Status::CannotOpen:
        makeLogLine(LogLevel::ERROR) << "Cannot open firmware file " << escapeForLog(path.string()) << ": "
                                     << (file.openError != 0 ? std::system_category().message(file.openError)
                                                             : std::string("the reader gave no reason"));
        return;
    case MidiFileRead::Status::NotMidi:
        makeLogLine(LogLevel::ERROR) << "Failed to open firmware midi file";
        return;
    case MidiFileRead::Status::TooLarge:
        makeLogLine(LogLevel::ERROR) << "Refusing firmware file " << escapeForLog(path.string())
                                     << ": the file is larger than the limit of " << maxBytes << " bytes";
        return;
    case MidiFileRead::Status::Read:
        break;
    }
    if (file.tracks.size() != 1) {
        makeLogLine(LogLevel::ERROR) << "Expected only 1 track for midi firmware file, found " << file.tracks.size();
        return;
    }
    makeLogLine(LogLevel::ERROR) << "Refusing firmware file " << escapeForLog(path.string()) << ": " << check.problem;
}

} // namespace

FirmwareCheck checkFirmwareFile(const MidiFileRead& file) {
    switch (file.status) {
    case MidiFileRead::Status::CannotOpen:
        return refused("the file cannot be opened");
    case MidiFileRead::Status::NotMidi:
        return refused("the file is not a standard MIDI file");
    case MidiFileRead::Status::TooLarge:
        return refused("the file is larger than the limit");
    case MidiFileRead::Status::Read:
        break;
    }
    if (file.tracks.size() != 1) {
        return refused("expected exactly 1 track, found " + std::to_string(file.tracks.size()));
    }
    FirmwareCheck check;
    std::size_t index = 0;
    for (const MidiMessageList::Message event : file.tracks.front()) {
        ++index;
        if (!event.empty() && event.front() == metaEventStatus) {
            continue; // tempo, end of track and the like: not part of the upload
        }
        if (!isOurSysEx(event)) {
            return refused("event " + std::to_string(index) +
                           " is not a SysEx message of ours with only 7-bit data bytes");
        }
        check.messages.push_back(event);
    }
    if (check.messages.empty()) {
        return refused("the track holds no SysEx message");
    }
    return check;
}

FirmwareCheck readFirmwareFile(FirmwareFileAccess& access, const std::filesystem::path& path, std::uint64_t maxBytes) {
    const MidiFileRead file = access.readMidiFile(path, maxBytes);
    FirmwareCheck check = checkFirmwareFile(file);
    if (!check.passed()) {
        logRefusal(file, check, path, maxBytes);
    }
    return check;
}

} // namespace Quorvane
