#pragma once

// The web page's files, compiled into the executable (the table is generated at build time
// from the resources folder). The bytes stay mapped for the life of the process.

#include <cstddef>
#include <span>

struct EmbeddedResource {
    const char* name;
    int id;
    const unsigned char* data;
    std::size_t size;
};

std::span<const EmbeddedResource> EmbeddedResources();
