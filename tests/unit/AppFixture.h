// SPDX-License-Identifier: MIT
// A running application object (with its application window) for each test.
#pragma once

#include "Application.h"

#include <gtest/gtest.h>

class AppTest : public testing::Test {
protected:
    void SetUp() override
    {
        InitializeUnits();
        Application->Initialize();
    }
    void TearDown() override
    {
        FinalizeUnits();
        RequireDerivedFormResource = false;
    }
};
