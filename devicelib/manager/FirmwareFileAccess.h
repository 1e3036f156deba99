#pragma once

// How the device library reads a firmware file and fetches one from the maker's server. The
// program installs the implementation on JUCE's MIDI file reader and libcurl
// (juce/JuceFirmwareFileAccess.h); tests install a double. What is read is checked by our own
// code (FirmwareFileCheck.h), never trusted as it comes.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "foundation/MidiMessageList.h"

namespace Quorvane {

// A standard MIDI file as read: per track, every event's bytes in track order. A meta event
// is FF, its type, its length and its data; a SysEx is F0 ... F7.
struct MidiFileRead {
    enum class Status {
        Read,       // tracks holds the file
        CannotOpen, // missing or unreadable
        NotMidi,    // opened, but no regular file (a folder, a pipe, a device) or no standard MIDI file
        TooLarge,   // larger than the reader's bound: refused unread, or at one byte past it
    };
    Status status = Status::CannotOpen;
    std::vector<MidiMessageList> tracks;
    // CannotOpen: the errno of the failed open, for the log; 0 when the reader does not know.
    int openError = 0;
};

struct DownloadRequest {
    std::string url;
    // Created new before anything is fetched (never a name that exists: not a link, a pipe or
    // another file), written as the body arrives and synced; the caller moves it into place only
    // when complete.
    std::filesystem::path destination;
    // The only scheme allowed, for the URL and for every redirect ("https" in the program).
    std::string allowedScheme;
    std::chrono::milliseconds connectTimeout{15000};
    // A transfer that moves no byte for this long is given up.
    std::chrono::seconds stallTimeout{30};
    // A firmware file is a small MIDI file: a larger body is refused, announced or as it arrives.
    std::uint64_t maxBytes = 16 * 1024 * 1024;
    // The whole transfer, connection and redirects included, ends after this.
    std::chrono::seconds transferTimeout{300};
    // Polled while the transfer runs; true ends it early (shut-down).
    std::function<bool()> stopRequested;
};

struct DownloadOutcome {
    enum class Kind {
        Complete,   // a 2xx answer, the whole body written
        Failed,     // refused, a non-2xx status, a cut or stalled body, past a limit, stopped
        NotStarted, // no transfer could be set up
    };
    Kind kind = Kind::NotStarted;
    long status = 0;    // the HTTP status when one was received
    std::string error;  // why it failed, for the log
    // The destination was created by this download: the caller's to move into place or remove.
    // When false, whatever stands at that name is not the caller's.
    bool created = false;
    // The errno of the destination's failed create, write, sync or close; 0 when none failed.
    // EEXIST: the name was taken, and another may be tried.
    int fileError = 0;
};

class FirmwareFileAccess {
public:
    virtual ~FirmwareFileAccess() = default;

    // Reads a regular file of at most `maxBytes` bytes; never waits on a pipe or a device.
    virtual MidiFileRead readMidiFile(const std::filesystem::path& path, std::uint64_t maxBytes) = 0;
    // Blocks until the transfer has ended.
    virtual DownloadOutcome download(const DownloadRequest& request) = 0;
};

} // namespace Quorvane
