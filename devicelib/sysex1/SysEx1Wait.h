#pragma once

// The first generation's device wait is the one every device shares.

#include "foundation/DeviceWait.h"
