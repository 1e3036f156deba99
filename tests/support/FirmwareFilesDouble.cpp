#include "support/FirmwareFilesDouble.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/CloseOnExec.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace Quorvane::Testing {

MidiBytes FirmwareFilesDouble::firmwareMessage(std::uint8_t n) {
    return {0xF0, 0x00, 0x3A, 0x51, 0x7F, n, 0x10, 0x20, 0xF7};
}

FirmwareFilesDouble::Track FirmwareFilesDouble::uploadTrack(std::uint8_t count, std::uint8_t first) {
    Track track{{0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}};
    for (std::uint8_t i = 0; i < count; ++i) {
        track.push_back(firmwareMessage(static_cast<std::uint8_t>(first + i)));
    }
    track.push_back({0xFF, 0x2F, 0x00});
    return track;
}

std::vector<MidiBytes> FirmwareFilesDouble::sysExOf(const Track& track) {
    std::vector<MidiBytes> messages;
    for (const auto& event : track) {
        if (!event.empty() && event.front() == 0xF0) {
            messages.push_back(event);
        }
    }
    return messages;
}

void FirmwareFilesDouble::defineContent(const std::string& content, std::vector<Track> tracks) {
    std::lock_guard lock(mutex);
    contents[content] = std::move(tracks);
}

void FirmwareFilesDouble::answerDownload(const std::string& url, DownloadAnswer answer) {
    std::lock_guard lock(mutex);
    answers[url] = std::move(answer);
}

void FirmwareFilesDouble::writeFile(const std::filesystem::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) {
        throw std::runtime_error("could not write " + path.string());
    }
}

std::vector<DownloadRequest> FirmwareFilesDouble::downloads() const {
    std::lock_guard lock(mutex);
    return requests;
}

void FirmwareFilesDouble::duringNextRead(std::function<void()> action) {
    std::lock_guard lock(mutex);
    readAction = std::move(action);
}

void FirmwareFilesDouble::holdNextDownload() {
    std::lock_guard lock(mutex);
    holdDownload = true;
}

bool FirmwareFilesDouble::downloadHeld() const {
    std::lock_guard lock(mutex);
    return downloadWaits;
}

bool FirmwareFilesDouble::releaseHeldDownload() {
    {
        std::lock_guard lock(mutex);
        holdDownload = false;
        if (!downloadWaits) {
            return false;
        }
        downloadWaits = false;
    }
    downloadReleased.notify_all();
    return true;
}

MidiFileRead FirmwareFilesDouble::readMidiFile(const std::filesystem::path& path, std::uint64_t maxBytes) {
    std::function<void()> action;
    {
        std::lock_guard lock(mutex);
        action = std::exchange(readAction, nullptr);
    }
    if (action) {
        action();
    }
    // Opened once by hand for the system's reason, as the program's reader gives it.
    const int probe = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (probe < 0) {
        return {MidiFileRead::Status::CannotOpen, {}, errno};
    }
    ::close(probe);
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return {MidiFileRead::Status::CannotOpen, {}};
    }
    const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (content.size() > maxBytes) {
        return {MidiFileRead::Status::TooLarge, {}};
    }
    std::lock_guard lock(mutex);
    const auto found = contents.find(content);
    if (found == contents.end()) {
        return {MidiFileRead::Status::NotMidi, {}};
    }
    MidiFileRead read{MidiFileRead::Status::Read, {}};
    for (const Track& track : found->second) {
        read.tracks.emplace_back(track);
    }
    return read;
}

DownloadOutcome FirmwareFilesDouble::download(const DownloadRequest& request) {
    DownloadAnswer answer{DownloadOutcome{DownloadOutcome::Kind::Failed, 0, "Connection refused"}, ""};
    {
        std::unique_lock lock(mutex);
        requests.push_back(request);
        if (std::exchange(holdDownload, false)) {
            downloadWaits = true;
            downloadReleased.wait(lock, [this] { return !downloadWaits; });
        }
        if (const auto found = answers.find(request.url); found != answers.end()) {
            answer = found->second;
        }
    }
    if (answer.outcome.kind == DownloadOutcome::Kind::NotStarted) {
        return answer.outcome;
    }
    // Created new, as the program's download creates it.
    CloseOnExecFile out(request.destination, CloseOnExecFile::Mode::CreateNew);
    if (!out.isOpen()) {
        return {DownloadOutcome::Kind::Failed, 0,
                "cannot write " + request.destination.string() + ": " + std::system_category().message(out.error()),
                false, out.error()};
    }
    if (!out.writeAll(answer.body) || !out.close()) {
        throw std::runtime_error("could not write " + request.destination.string());
    }
    answer.outcome.created = true;
    return answer.outcome;
}

} // namespace Quorvane::Testing
