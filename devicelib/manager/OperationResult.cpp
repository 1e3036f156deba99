#include "manager/OperationResult.h"

#include "foundation/Log.h"

namespace Quorvane {

OperationNotAvailable::OperationNotAvailable(std::string_view operation)
    : std::runtime_error(std::string(operation) + " is not available yet on this device") {}

void logUnavailableOperation(std::string_view operation) {
    makeLogLine(LogLevel::ERROR) << operation << " is not available yet on this device; nothing sent";
}

} // namespace Quorvane
