// The values the guard hands to Win32, as its callers and the system see
// them.
#include "OneInstance.h"

#include <gtest/gtest.h>

// TRUE, to continue an enumeration, is the all-ones value; a window without
// the mark (here none at all) is passed over.
TEST(EnumPrevInstanceProc, ContinuesPastAnUnmarkedWindowWithAllOnesTrue)
{
    const char name[] = "GuardValuesTest.unmarked";
    EXPECT_EQ(EnumPrevInstanceProc(nullptr, reinterpret_cast<winapi::LPARAM>(name)), static_cast<winapi::BOOL>(-1));
}
