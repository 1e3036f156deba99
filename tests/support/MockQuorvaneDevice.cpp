#include "support/MockQuorvaneDevice.h"

MockQuorvaneDevice::MockQuorvaneDevice() = default;
MockQuorvaneDevice::~MockQuorvaneDevice() = default;

template class ::testing::StrictMock<MockQuorvaneDevice>;
template class ::testing::NiceMock<MockQuorvaneDevice>;
