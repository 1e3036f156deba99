#pragma once

// Keeps the log file a stream writes to below a size: once a line takes the file past the
// limit, the file becomes the one previous file beside it ("output.log" -> "output.previous.log",
// replacing an older one) and the stream is reopened on a fresh, empty file of the same name.
// Whatever writes to the stream's descriptor writes to the fresh file from then on.

#include <cstdint>
#include <cstdio>
#include <filesystem>

class LogFileRotation {
public:
    // `stream` is open on `file` for writing.
    LogFileRotation(std::FILE* stream, std::filesystem::path file, std::uintmax_t limit);

    // After a line was written and flushed: true when the file was past the limit and the
    // stream now writes to a fresh file.
    bool rotateIfFull();

    const std::filesystem::path& previousFile() const { return previous; }

    // "<stem>.previous<extension>" beside `file`.
    static std::filesystem::path previousOf(const std::filesystem::path& file);

private:
    std::FILE* stream;
    std::filesystem::path file;
    std::filesystem::path previous;
    std::uintmax_t limit;
};
