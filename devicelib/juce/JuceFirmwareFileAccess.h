#pragma once

// The program's firmware file access: JUCE reads the files, libcurl downloads them.

#include "manager/FirmwareFileAccess.h"

namespace Quorvane {

class JuceFirmwareFileAccess final : public FirmwareFileAccess {
public:
    MidiFileRead readMidiFile(const std::filesystem::path& path, std::uint64_t maxBytes) override;
    DownloadOutcome download(const DownloadRequest& request) override;
};

} // namespace Quorvane
