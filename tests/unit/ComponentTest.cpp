// SPDX-License-Identifier: MIT
// Ownership, names and design state of components.
#include "Component.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks how components own one another: the order of destruction, the clearing of a published
// field, the spread of design state and the rules for names. TLogged objects append their tags to
// this shared list as they die, so the test that uses it empties it before building its tree and
// compares it after the delete. TRootWithField publishes one pointer, which must become null when
// the component it points to goes.
std::vector<std::string> gDestroyed;

class TLogged : public TComponent {
public:
    TLogged(TComponent* owner, std::string tag) : TComponent(owner), tag_(std::move(tag)) {}
    // Runs before the base destructor, so an owner's tag is logged ahead of those it owns.
    ~TLogged() override { gDestroyed.push_back(tag_); }

private:
    std::string tag_;
};

class TRootWithField : public TComponent {
    DECLARE_PUBLISHED(TRootWithField)
public:
    using TComponent::TComponent;
    TComponent* Part = nullptr;
};

const TClassInfo& TRootWithField::ClassInfo()
{
    static TClassInfo info = TClassInfo("TRootWithField", &TComponent::ClassInfo(), nullptr)
                                 .Field(published::Field("Part", &TRootWithField::Part));
    return info;
}

}  // namespace

TEST(Component, OwnerDestroysWhatItOwnsNewestFirstAfterItself)
{
    gDestroyed.clear();
    auto* root = new TLogged(nullptr, "root");
    auto* a = new TLogged(root, "a");
    new TLogged(a, "a.1");
    new TLogged(root, "b");
    new TLogged(root, "c");
    EXPECT_EQ(root->ComponentCount(), 3);
    delete root;
    // The root logs itself, then its three go newest first; a.1 comes last because a logs itself
    // before its own base destructor deletes it.
    EXPECT_EQ(gDestroyed, (std::vector<std::string>{"root", "c", "b", "a", "a.1"}));
}

TEST(Component, DestroyedComponentLeavesItsOwnerAndItsField)
{
    TRootWithField root(nullptr);
    auto* part = new TComponent(&root);
    root.Part = part;
    auto* other = new TComponent(&root);
    delete part;
    EXPECT_EQ(root.ComponentCount(), 1);
    EXPECT_EQ(root.Components(0), other);
    EXPECT_EQ(root.Part, nullptr);
    EXPECT_EQ(other->Owner(), &root);
}

TEST(Component, DesignStateSpreadsToOwnedComponents)
{
    TComponent root(nullptr);
    auto* before = new TComponent(&root);
    root.SetDesigning(true);
    auto* after = new TComponent(&root);
    EXPECT_TRUE(before->ComponentState() & csDesigning);
    EXPECT_TRUE(after->ComponentState() & csDesigning);
    root.SetDesigning(false);
    EXPECT_FALSE(after->ComponentState() & csDesigning);
}

TEST(Component, NamesAreIdentifiersUniqueInTheOwner)
{
    TComponent root(nullptr);
    auto* a = new TComponent(&root);
    auto* b = new TComponent(&root);
    a->SetName("Button1");
    EXPECT_EQ(root.FindComponent("BUTTON1"), a);
    // Differs from a's name only in letter case, which counts as a duplicate.
    EXPECT_THROW(b->SetName("button1"), EComponentError);
    for (const char* bad : {"1st", "a b", "a-b", "\xE4\xBA\x8C"}) EXPECT_THROW(b->SetName(bad), EComponentError) << bad;
    EXPECT_EQ(b->Name(), "");
    // b is still unnamed, yet an empty name must not find it.
    EXPECT_EQ(root.FindComponent(""), nullptr);
}
