// SPDX-License-Identifier: MIT
// What an Instance refuses to be made with, in C++ and in C: the error names
// what is wrong, and nothing is acquired.
#include <OneInstance/Instance.h>
#include <OneInstance/oneinstance.h>

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>

using namespace std::chrono_literals;

TEST(Options, BadOnesThrowAndSayWhich)
{
    // Two sets, each with one field wrong, so the message has to name that very field and its
    // value.
    oneinstance::Options negativeTimeout, negativeWait;
    negativeTimeout.Timeout = -1ms;
    negativeWait.ActivationWait = -5ms;
    // The second name is given its length of 3, since a plain literal would end at the NUL and
    // arrive as a valid name.
    const struct {
        std::string name;
        oneinstance::Options options;
        const char* said;
    } cases[] = {
        {"", {}, "the name is empty"},
        {std::string("a\0b", 3), {}, "NUL"},
        {"org.example.OptionsTest", negativeTimeout, "Options::Timeout is negative (-1 ms)"},
        {"org.example.OptionsTest", negativeWait, "Options::ActivationWait is negative (-5 ms)"},
    };
    for (const auto& c : cases) {
        try {
            oneinstance::Instance instance(c.name, c.options);
            // ADD_FAILURE lets the loop go on, so one case that is accepted does not hide the
            // others.
            ADD_FAILURE() << "made with " << c.said;
        } catch (const std::invalid_argument& e) {
            // Looks for a part of the text, which leaves the rest of the message free to change.
            EXPECT_NE(std::string(e.what()).find(c.said), std::string::npos) << e.what();
        }
    }
}

TEST(Options, BadOnesInCGiveNullAndSayWhich)
{
    const oneinstance_options negative{-1, 0};
    EXPECT_EQ(oneinstance_new_with_options("org.example.OptionsTest", &negative), nullptr);
    // Read before the next call, which puts its own error in place: -1 here becomes -3 two lines
    // below. The texts start with oneinstance_new for both functions.
    EXPECT_STREQ(oneinstance_new_error(), "oneinstance_new: timeout_ms is negative (-1)");
    EXPECT_EQ(oneinstance_new("org.example.OptionsTest", -3), nullptr);
    EXPECT_STREQ(oneinstance_new_error(), "oneinstance_new: timeout_ms is negative (-3)");
    EXPECT_EQ(oneinstance_new("", 0), nullptr);
    EXPECT_NE(std::string(oneinstance_new_error()).find("the name is empty"), std::string::npos);
}
