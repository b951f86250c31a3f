// SPDX-License-Identifier: MIT
// End-to-end cases with real copies of the application, seen as a peer sees
// them: the named mutex, the mark on the application window, the windows of
// each copy with their texts, buttons, icons, places and states, the active
// window and the stacking order, exit codes. Every case runs on both targets;
// every wait has a deadline, so a hang fails instead of blocking.
#include "Peer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <unistd.h>

using namespace e2e;

namespace {

Peer& P()
{
    return ThePeer();
}

std::string UniqueName(const char* what)
{
    static int counter = 0;
    return "E2E." + std::to_string(getpid()) + "." + std::to_string(++counter) + "." + what;
}

std::vector<std::string> Named(const std::string& name, std::vector<std::string> more = {})
{
    more.insert(more.begin(), {"--name", name});
    return more;
}

// Waits until the copy has run its check, marked its application window and
// shows its main form.
void WaitMarked(Copy& c, const std::string& name)
{
    ASSERT_TRUE(WaitUntil([&] {
        const WindowId app = P().AppWindow(c);
        return app && P().Mark(app, name) == kMark && P().IsShown(P().MainForm(c));
    })) << "the first copy never marked its application window with "
        << name;
}

WindowId WaitDialog(Copy& c)
{
    WindowId dialog = 0;
    WaitUntil([&] {
        auto d = P().Dialogs(c);
        dialog = d.empty() ? 0 : d.front();
        return dialog && P().IsDialogUp(dialog);
    });
    return dialog;
}

void Close(Copy& c)
{
    P().RequestClose(c);
    EXPECT_EQ(c.WaitExit(), 0);
}

std::string Describe(const Rect& r)
{
    return std::to_string(r.width) + "x" + std::to_string(r.height) + "+" + std::to_string(r.left) + "+" +
           std::to_string(r.top);
}

// The whole window centred on the screen to within a pixel, the client of the
// given size.
void ExpectCentredForm(WindowId main, int clientWidth, int clientHeight)
{
    const Rect client = P().ClientRect(main), frame = P().FrameRect(main), screen = P().Screen();
    EXPECT_EQ(client.width, clientWidth);
    EXPECT_EQ(client.height, clientHeight);
    EXPECT_NEAR(frame.CentreX(), screen.CentreX(), 1) << "frame " << Describe(frame);
    EXPECT_NEAR(frame.CentreY(), screen.CentreY(), 1) << "frame " << Describe(frame);
}

}  // namespace

TEST(FirstCopy, MarksItsApplicationWindowAndRunsOnUntilClosed)
{
    auto first = P().Start(Program::App);
    WaitMarked(*first, kDefaultName);
    const WindowId main = P().MainForm(*first);
    ASSERT_NE(main, 0u);
    EXPECT_EQ(P().Title(main), "Form1");
    EXPECT_EQ(P().AppWindowProblems(*first), "");
    EXPECT_TRUE(P().MutexExists(kDefaultName));
    EXPECT_TRUE(first->Running());
    EXPECT_TRUE(P().Dialogs(*first).empty());

    Close(*first);
    EXPECT_FALSE(P().MutexExists(kDefaultName));
}

struct SecondCopyCase {
    const char* name;
    bool minimized;
    Minimizing how;
};

void PrintTo(const SecondCopyCase& c, std::ostream* os)
{
    *os << c.name;
}

const SecondCopyCase kSecondCopyCases[] = {
    {"Normal", false, Minimizing::SystemCommand},
    {"Minimized", true, Minimizing::SystemCommand},
#ifdef _WIN32
    // The form alone learns of it (WM_SIZE): the application must follow.
    {"MinimizedByAnotherProgram", true, Minimizing::ShowWindow},
#endif
};

class SecondCopy : public testing::TestWithParam<SecondCopyCase> {};

TEST_P(SecondCopy, ShowsOneBoxThenHandsOverToTheFirstCopyAndEnds)
{
    const bool minimized = GetParam().minimized;
    auto first = P().Start(Program::App);
    WaitMarked(*first, kDefaultName);
    const WindowId firstApp = P().AppWindow(*first), firstMain = P().MainForm(*first);
    const Rect firstFrame = P().FrameRect(firstMain);
    if (minimized) {
        P().Minimize(*first, GetParam().how);
        ASSERT_TRUE(WaitUntil([&] { return P().IsMinimized(*first) && !P().IsShown(firstMain); }))
            << "minimized " << P().IsMinimized(*first) << ", shown " << P().IsShown(firstMain);
    }
    // Another program's window in front of the first copy, and active: the
    // hand-over must bring the first copy back above it.
    auto cover = P().CoverWith(firstFrame);
    ASSERT_TRUE(cover);
    if (!minimized) {
        ASSERT_TRUE(P().IsAbove(cover->Window(), firstMain));
    }
    // And a window of another program that carries the name with another
    // value, met first by whoever looks for the mark: it is not the first copy.
    auto decoy = P().MarkedDecoy(kDefaultName, kMark + 1);
    ASSERT_TRUE(decoy);
#ifdef _WIN32
    ASSERT_TRUE(P().IsAbove(decoy->Window(), firstApp)) << "enumeration meets the decoy first";
#endif

    auto second = P().Start(Program::App);
    const WindowId box = WaitDialog(*second);
    ASSERT_NE(box, 0u) << "the second copy showed no message box";
    EXPECT_EQ(P().Dialogs(*second).size(), 1u);
    EXPECT_EQ(P().DialogText(*second, box), kMessage);
    EXPECT_EQ(P().Title(box), "guarded-app");
    EXPECT_EQ(P().DialogProblems(box), "");
    EXPECT_EQ(P().DialogButtons(*second, box), "OK");
    EXPECT_EQ(P().DialogIcon(*second, box), "information");
    // Centred over where its form stands, the screen's centre, as the first
    // copy's form is.
    const Rect boxFrame = P().FrameRect(box), screen = P().Screen();
    EXPECT_NEAR(boxFrame.CentreX(), screen.CentreX(), 2) << Describe(boxFrame);
    EXPECT_NEAR(boxFrame.CentreY(), screen.CentreY(), 2) << Describe(boxFrame);
    const WindowId secondMain = P().MainForm(*second);
    if (secondMain && P().IsShown(secondMain)) {
        // Its owner, the second copy's own form, is on screen for a moment.
        const Rect owner = P().FrameRect(secondMain);
        EXPECT_NEAR(boxFrame.CentreX(), owner.CentreX(), 2) << Describe(boxFrame) << " over " << Describe(owner);
        EXPECT_NEAR(boxFrame.CentreY(), owner.CentreY(), 2) << Describe(boxFrame) << " over " << Describe(owner);
    }
    EXPECT_GE(boxFrame.left, firstFrame.left) << "inside the form's edges";
    EXPECT_LE(boxFrame.left + boxFrame.width, firstFrame.left + firstFrame.width);
    EXPECT_EQ(P().Mark(P().AppWindow(*second), kDefaultName), 0) << "a duplicate never marks its window";
    // Nothing happens to the first copy until OK.
    EXPECT_EQ(P().IsMinimized(*first), minimized);
    EXPECT_EQ(P().IsShown(firstMain), !minimized);
    EXPECT_NE(P().ActiveWindow(), firstMain);
    if (!minimized) {
        EXPECT_TRUE(P().IsAbove(cover->Window(), firstMain));
    }

    P().PressOk(box);
    EXPECT_EQ(second->WaitExit(), 0);
    EXPECT_TRUE(WaitUntil([&] {
        return !P().IsMinimized(*first) && P().IsShown(firstMain) && P().ActiveWindow() == firstMain &&
               P().IsAbove(firstMain, cover->Window());
    })) << "minimized "
        << P().IsMinimized(*first) << ", shown " << P().IsShown(firstMain) << ", active " << P().ActiveWindow()
        << " (main " << firstMain << ", cover " << cover->Window() << "), above the cover "
        << P().IsAbove(firstMain, cover->Window());
    EXPECT_TRUE(first->Running());
    EXPECT_EQ(P().Mark(firstApp, kDefaultName), kMark);
    Close(*first);
}

INSTANTIATE_TEST_SUITE_P(FirstCopy, SecondCopy, testing::ValuesIn(kSecondCopyCases),
                         [](const testing::TestParamInfo<SecondCopyCase>& i) { return std::string(i.param.name); });

TEST(Names, CopiesWithDifferentNamesDoNotSeeEachOther)
{
    const std::string a = UniqueName("a"), b = UniqueName("b");
    auto x = P().Start(Program::TestApp, Named(a));
    auto y = P().Start(Program::TestApp, Named(b));
    WaitMarked(*x, a);
    WaitMarked(*y, b);
    EXPECT_TRUE(P().Dialogs(*x).empty());
    EXPECT_TRUE(P().Dialogs(*y).empty());
    Close(*x);
    Close(*y);
}

TEST(Names, DuplicateWithoutHandlerClosesWithoutABox)
{
    const std::string name = UniqueName("nohandler");
    auto first = P().Start(Program::TestApp, Named(name));
    WaitMarked(*first, name);
    auto second = P().Start(Program::TestApp, Named(name, {"--no-handler"}));
    bool boxSeen = false;
    WaitUntil([&] {
        boxSeen = boxSeen || !P().Dialogs(*second).empty();
        return !second->Running();
    });
    EXPECT_FALSE(boxSeen);
    EXPECT_EQ(second->WaitExit(), 0);
    EXPECT_TRUE(first->Running());
    Close(*first);
}

#ifdef _WIN32
// On Linux the first copy alone holds the name: a duplicate ends anyway, and
// a copy started after the first one ended is a first copy.
TEST(Mutex, LivesWhileADuplicateRunsAfterTheFirstCopyEnded)
{
    const std::string name = UniqueName("late");
    auto first = P().Start(Program::TestApp, Named(name));
    WaitMarked(*first, name);
    auto second = P().Start(Program::TestApp, Named(name));
    const WindowId box = WaitDialog(*second);
    ASSERT_NE(box, 0u);
    Close(*first);
    EXPECT_TRUE(P().MutexExists(name)) << "the duplicate's handle keeps it";
    P().PressOk(box);
    EXPECT_EQ(second->WaitExit(), 0);
    EXPECT_FALSE(P().MutexExists(name));
}
#endif

TEST(Mutex, AfterTheFirstCopyIsKilledANewCopyIsAFirstCopy)
{
    const std::string name = UniqueName("killed");
    for (int round = 0; round < P().KillRounds(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        auto first = P().Start(Program::TestApp, Named(name));
        WaitMarked(*first, name);
        first->Kill();
        auto next = P().Start(Program::TestApp, Named(name));
        WaitMarked(*next, name);
        EXPECT_TRUE(P().Dialogs(*next).empty());
        Close(*next);
    }
}

TEST(Storm, OfManyCopiesStartedAtOnceExactlyOneSurvives)
{
    const int copiesPerRound = P().StormCopies();
    for (int round = 0; round < P().StormRounds(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string name = UniqueName("storm");
        std::vector<std::unique_ptr<Copy>> copies;
        for (int i = 0; i < copiesPerRound; ++i) copies.push_back(P().Start(Program::TestApp, Named(name)));

        // Dismiss every box as it comes, until all copies but one have ended.
        // With dozens of boxes appearing, a key press could land on a box that
        // took the focus a moment ago; closing each box by its own window
        // cannot cross between copies. A box that stays is asked again.
        std::vector<int> boxesSeen(copiesPerRound, 0);
        std::vector<std::chrono::steady_clock::time_point> answered(copiesPerRound);
        const bool settled = WaitUntil(
            [&] {
                P().Nudge();
                int running = 0;
                for (int i = 0; i < copiesPerRound; ++i) {
                    if (!copies[i]->Running()) continue;
                    ++running;
                    auto boxes = P().Dialogs(*copies[i]);
                    boxesSeen[i] = std::max<int>(boxesSeen[i], static_cast<int>(boxes.size()));
                    if (boxes.size() != 1 || !P().IsDialogUp(boxes[0])) continue;
                    if (std::chrono::steady_clock::now() - answered[i] < std::chrono::seconds(2)) continue;
                    P().Dismiss(boxes[0]);
                    answered[i] = std::chrono::steady_clock::now();
                }
                return running == 1;
            },
            180000);
        ASSERT_TRUE(settled) << "copies did not settle";
        int survivor = -1;
        for (int i = 0; i < copiesPerRound; ++i) {
            if (copies[i]->Running()) {
                survivor = i;
                continue;
            }
            EXPECT_EQ(copies[i]->WaitExit(), 0) << "copy " << i;
            EXPECT_EQ(boxesSeen[i], 1) << "copy " << i << " showed " << boxesSeen[i] << " boxes";
            EXPECT_NE(answered[i], std::chrono::steady_clock::time_point()) << "copy " << i << " ended unanswered";
        }
        ASSERT_GE(survivor, 0);
        EXPECT_EQ(boxesSeen[survivor], 0);
        EXPECT_EQ(P().Mark(P().AppWindow(*copies[survivor]), name), kMark);
        EXPECT_EQ(P().MarkedWindows(name), 1) << "the survivor's is the only marked window";
        Close(*copies[survivor]);
        EXPECT_FALSE(P().MutexExists(name));
    }
}

TEST(Startup, MissingFormResourceIsReportedAndExitsNonZero)
{
    auto copy = P().Start(Program::TestApp, {"--missing-resource"});
    const WindowId box = WaitDialog(*copy);
    ASSERT_NE(box, 0u) << "no error box";
    EXPECT_EQ(P().DialogText(*copy, box),
              "Form resource TForm2 not found. For resourceless forms CreateNew constructor must be used. See the "
              "global variable RequireDerivedFormResource.");
    EXPECT_EQ(P().DialogButtons(*copy, box), "OK");
    EXPECT_EQ(P().DialogIcon(*copy, box), "error");
    const Rect frame = P().FrameRect(box), screen = P().Screen();
    EXPECT_NEAR(frame.CentreX(), screen.CentreX(), 2) << Describe(frame);
    EXPECT_NEAR(frame.CentreY(), screen.CentreY(), 2) << Describe(frame);
    EXPECT_EQ(P().Windows(*copy), std::vector<WindowId>{box}) << "no form is shown";
    P().PressOk(box);
    const int code = copy->WaitExit();
    EXPECT_NE(code, 0);
    EXPECT_NE(code, -1);
}

TEST(MainForm, IsCentredWith370x230ClientAndButton1ChangesNothing)
{
    auto first = P().Start(Program::App);
    WaitMarked(*first, kDefaultName);
    const WindowId main = P().MainForm(*first);
    ExpectCentredForm(main, 370, 230);
    Rect button;
    if (P().Button1Rect(*first, button)) {
        EXPECT_EQ(std::vector<int>({button.left, button.top, button.width, button.height}),
                  std::vector<int>({19, 13, 75, 25}));
    }

    const auto before = P().Windows(*first);
    P().ClickButton1(*first);
    EXPECT_EQ(P().Windows(*first), before);
    EXPECT_EQ(P().Title(main), "Form1");
    EXPECT_EQ(P().Mark(P().AppWindow(*first), kDefaultName), kMark);
    EXPECT_TRUE(first->Running());
    Close(*first);
}

TEST(MainForm, IsScaledAndCentredAt144Ppi)
{
    P().SetScreenPpi(144);
    const std::string name = UniqueName("scaled");
    auto copy = P().Start(Program::TestApp, Named(name));
    WaitMarked(*copy, name);
    P().SetScreenPpi(0);
    const WindowId main = P().MainForm(*copy);
    ASSERT_TRUE(WaitUntil([&] { return P().ClientRect(main).width == 555; })) << Describe(P().ClientRect(main));
    ExpectCentredForm(main, 555, 345);
    Close(*copy);
}
