#include "api/ApiCollections.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <stdexcept>

namespace ApiArgumentsDetail {

int KeyToInt(const std::string& key) {
    const char* begin = key.c_str();
    char* end = nullptr;
    errno = 0;
    const long number = std::strtol(begin, &end, 10);
    if (end == begin) {
        throw std::invalid_argument("invalid stoi argument");
    }
    if (errno == ERANGE || number < INT_MIN || number > INT_MAX) {
        throw std::out_of_range("stoi argument out of range");
    }
    return static_cast<int>(number);
}

} // namespace ApiArgumentsDetail
