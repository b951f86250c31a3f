// SPDX-License-Identifier: MIT
// The destruction contract of components: an application and a form destroy
// what they own while they are still whole, so that what goes with them can
// still use them, and the application has forgotten a main form that is gone.
#include "AppFixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Runs a probe when destroyed.
class TWitness : public TComponent {
public:
    TWitness(TComponent* owner, std::function<void()> probe) : TComponent(owner), probe_(std::move(probe)) {}
    ~TWitness() override { probe_(); }

private:
    std::function<void()> probe_;
};

struct Seen {
    bool destroyed = false;
    bool mainFormForgotten = false;
    bool applicationWindowThere = false;
    bool formWindowThere = false;
};

using Destruction = AppTest;

}  // namespace

TEST_F(Destruction, WhatAFormOwnsGoesWhileTheFormAndTheApplicationAreWhole)
{
    TForm* form = nullptr;
    Application->CreateForm(form);
    form->Show();
    Seen seen;
    new TWitness(form, [&seen, form] {
        seen.destroyed = true;
        seen.mainFormForgotten = Application->MainForm() == nullptr;
        seen.applicationWindowThere = Application->Handle() != 0;
        seen.formWindowThere = form->Native() != nullptr;
    });
    FinalizeUnits();
    ASSERT_TRUE(seen.destroyed);
    EXPECT_TRUE(seen.mainFormForgotten);
    EXPECT_TRUE(seen.applicationWindowThere);
    EXPECT_TRUE(seen.formWindowThere);
}

TEST_F(Destruction, WhatTheApplicationOwnsGoesWhileItIsWhole)
{
    Seen seen;
    new TWitness(Application, [&seen] {
        seen.destroyed = true;
        seen.applicationWindowThere = Application->Handle() != 0;
    });
    FinalizeUnits();
    ASSERT_TRUE(seen.destroyed);
    EXPECT_TRUE(seen.applicationWindowThere);
}
