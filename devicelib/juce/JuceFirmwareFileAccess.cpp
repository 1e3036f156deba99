#include "juce/JuceFirmwareFileAccess.h"

#include "juce/CurlFirmwareDownload.h"
#include "juce/JuceMidiFileReader.h"

namespace Quorvane {

MidiFileRead JuceFirmwareFileAccess::readMidiFile(const std::filesystem::path& path, std::uint64_t maxBytes) {
    return readMidiFileWithJuce(path, maxBytes);
}

DownloadOutcome JuceFirmwareFileAccess::download(const DownloadRequest& request) { return downloadWithCurl(request); }

} // namespace Quorvane
