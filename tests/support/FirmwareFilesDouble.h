#pragma once

// Stands in for the program's firmware file reader and downloader. A file reads as the tracks
// defined for its exact content (so a downloaded body reads like the file it stands for); a
// file that cannot be opened is refused with the open's errno, content past the reader's bound
// is too large and any other content is not a MIDI file. A download answers as defined for its
// URL (a connection refused for any other) and writes the body given into the file it creates
// new at the destination (a name that is taken fails it, as the program's). A download the test
// holds waits, before it looks up its answer, until the test lets it go.
//
//   auto files = std::make_shared<FirmwareFilesDouble>();
//   files->defineContent("fw-a", {FirmwareFilesDouble::uploadTrack(3)});
//   files->answerDownload("https://example.invalid/fw.mid", FirmwareFilesDouble::complete("fw-a"));

#include "manager/FirmwareFileAccess.h"

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace Quorvane::Testing {

class FirmwareFilesDouble final : public FirmwareFileAccess {
public:
    using Track = std::vector<MidiBytes>;

    struct DownloadAnswer {
        DownloadOutcome outcome;
        std::string body; // written to the destination, which is created
    };
    static DownloadAnswer complete(std::string body) {
        return {DownloadOutcome{DownloadOutcome::Kind::Complete, 200, ""}, std::move(body)};
    }
    static DownloadAnswer failed(long status, std::string error, std::string body = "") {
        return {DownloadOutcome{DownloadOutcome::Kind::Failed, status, std::move(error)}, std::move(body)};
    }
    static DownloadAnswer notStarted() { return {DownloadOutcome{DownloadOutcome::Kind::NotStarted, 0, "no transfer"}, ""}; }

    // A firmware message the simulated bootloaders take: ours by manufacturer id, with a class
    // byte of neither protocol generation, numbered by `n`.
    static MidiBytes firmwareMessage(std::uint8_t n);
    // `count` firmware messages between a tempo meta event and the end of the track.
    static Track uploadTrack(std::uint8_t count, std::uint8_t first = 1);
    // The SysEx messages of a track, in order (what an upload sends).
    static std::vector<MidiBytes> sysExOf(const Track& track);

    void defineContent(const std::string& content, std::vector<Track> tracks);
    void answerDownload(const std::string& url, DownloadAnswer answer);

    // Writes a file with that content (for the tests' local files).
    static void writeFile(const std::filesystem::path& path, const std::string& content);

    std::vector<DownloadRequest> downloads() const;

    // Runs once, in the next read, before the file is opened (what happens while a file is read).
    void duringNextRead(std::function<void()> action);

    // The next download waits, before it looks up its answer, until releaseHeldDownload().
    void holdNextDownload();
    // Whether a download waits at the hold now.
    bool downloadHeld() const;
    // Lets the held download go on with the answer defined for its URL by then; false when none
    // waits (a test's tear-down may call it whatever became of the download).
    bool releaseHeldDownload();

    MidiFileRead readMidiFile(const std::filesystem::path& path, std::uint64_t maxBytes) override;
    DownloadOutcome download(const DownloadRequest& request) override;

private:
    mutable std::mutex mutex;
    std::map<std::string, std::vector<Track>> contents;
    std::map<std::string, DownloadAnswer> answers;
    std::vector<DownloadRequest> requests;
    std::function<void()> readAction;
    std::condition_variable downloadReleased;
    bool holdDownload = false;
    bool downloadWaits = false;
};

} // namespace Quorvane::Testing
