#pragma once

// gmock double of the device interface, generated from the one operation list. Its
// constructor and destructor live in MockQuorvaneDevice.cpp, and so do the StrictMock and
// NiceMock forms, so the vtables and the 287 mocked bodies are compiled once there rather
// than in every test that includes this.
//
// Unexpected calls of future-returning operations answer an invalid (empty) std::future;
// give each expected call its answer, e.g.
//   EXPECT_CALL(device, PortCount()).WillOnce([] { return Quorvane::readyFuture(4); });

#include "manager/QuorvaneDevice.h"

#include <gmock/gmock.h>

class MockQuorvaneDevice : public QuorvaneDevice {
public:
    MockQuorvaneDevice();
    ~MockQuorvaneDevice() override;

#define QUORVANE_MOCK_OPERATION(number, name, Result, params, args, provider) \
    MOCK_METHOD(Quorvane::OperationReturn<Result>, name, params, (override));

    QUORVANE_DEVICE_OPERATIONS(QUORVANE_MOCK_OPERATION)

#undef QUORVANE_MOCK_OPERATION
};

extern template class ::testing::StrictMock<MockQuorvaneDevice>;
extern template class ::testing::NiceMock<MockQuorvaneDevice>;
