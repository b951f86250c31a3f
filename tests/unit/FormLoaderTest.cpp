// SPDX-License-Identifier: MIT
// Forms built from their streams: what the main form resource makes, and what
// bad streams and missing resources do.
#include "AppFixture.h"
#include "Errors.h"
#include "FormLoader.h"
#include "Probes.h"
#include "Unit1.h"

#include <gtest/gtest.h>

namespace {

// A form class with no resource of its own.
class TResourcelessForm : public TForm {
    DECLARE_PUBLISHED(TResourcelessForm)
public:
    using TForm::TForm;
};

const TClassInfo& TResourcelessForm::ClassInfo()
{
    // The class name given here is the one the missing-resource message has to quote.
    static TClassInfo info("TResourcelessForm", &TForm::ClassInfo(), ComponentFactory<TResourcelessForm>);
    return info;
}

// Its resource (TBROKENFORM) makes two components, then names an unknown property.
class TBrokenForm : public TForm {
    DECLARE_PUBLISHED(TBrokenForm)
public:
    using TForm::TForm;
    TButton* Button1 = nullptr;
    TOneInstance* OneInstance1 = nullptr;
};

const TClassInfo& TBrokenForm::ClassInfo()
{
    // Field is chained on the temporary, and the result initializes the static once, on the first
    // call.
    static TClassInfo info = TClassInfo("TBrokenForm", &TForm::ClassInfo(), ComponentFactory<TBrokenForm>)
                                 .Field(published::Field("Button1", &TBrokenForm::Button1))
                                 .Field(published::Field("OneInstance1", &TBrokenForm::OneInstance1));
    return info;
}

#ifdef _WIN32
// Looks only at the non-child windows of the calling thread, so it must be called on the thread
// that creates the forms. The lambda has no captures, as a Win32 callback needs, and reaches the
// count through the LPARAM.
int CountFormWindows()
{
    int count = 0;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND hwnd, LPARAM param) -> BOOL {
            // Zero-filled, so a failed GetClassNameW leaves an empty string that matches nothing.
            wchar_t cls[64] = {};
            GetClassNameW(hwnd, cls, 64);
            if (std::wstring(cls) == L"PlatformForm") ++*reinterpret_cast<int*>(param);
            // TRUE keeps the enumeration going; FALSE would end the count at the first window.
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&count));
    return count;
}
#endif

// The valid text from which each failing case is made by changing one fragment, so that the error
// can come only from that change. The fragments are matched literally, spaces and quotes included:
// an edit here must keep those that the cases look for.
const char kMainFormText[] = R"(object Form1: TForm1
  Caption = 'Form1'
  object Button1: TButton
    Caption = 'Button1'
  end
  object OneInstance1: TOneInstance
    OnPrevInstanceExist = OneInstance1PrevInstanceExist
  end
end
)";

using FormLoader = AppTest;

}  // namespace

TEST_F(FormLoader, MainFormResourceMakesTheFormItsButtonAndItsGuard)
{
    Application->CreateForm(Form1);
    ASSERT_NE(Form1, nullptr);
    EXPECT_EQ(Application->MainForm(), Form1);
    EXPECT_EQ(Form1->Name(), "Form1");
    EXPECT_EQ(Form1->Caption(), "Form1");
    // The sizes and positions checked here come from the form's resource; kMainFormText has none
    // of them.
    EXPECT_EQ(Form1->ClientWidth(), 370);
    EXPECT_EQ(Form1->ClientHeight(), 230);
    EXPECT_EQ(Form1->Position(), poScreenCenter);
    EXPECT_EQ(Form1->DesignerVersion(), "2.0.8.0");

    ASSERT_NE(Form1->Button1, nullptr);
    EXPECT_EQ(Form1->Button1->Owner(), Form1);
    EXPECT_EQ(Form1->Button1->Parent(), Form1);
    EXPECT_EQ(Form1->Button1->Caption(), "Button1");
    EXPECT_EQ(Form1->Button1->TabOrder(), 0);
    EXPECT_EQ(std::vector<int>(
                  {Form1->Button1->Left(), Form1->Button1->Top(), Form1->Button1->Width(), Form1->Button1->Height()}),
              std::vector<int>({19, 13, 75, 25}));

    ASSERT_NE(Form1->OneInstance1, nullptr);
    EXPECT_EQ(Form1->OneInstance1->Owner(), Form1);
    EXPECT_EQ(Form1->OneInstance1->UniqueName, "HogeHogeApp123");
    // Data is the object the handler is called on: the method named in the resource was resolved
    // against the form, not against the guard that holds the event.
    EXPECT_EQ(Form1->OneInstance1->OnPrevInstanceExist.Data, Form1);
    EXPECT_EQ(Form1->OneInstance1->DesignLeft(), 119);
    EXPECT_EQ(Form1->OneInstance1->DesignTop(), 78);
    EXPECT_FALSE(Form1->ComponentState() & csLoading);
}

// The factor is 1.5, and halves round up: the client area 370 by 230 becomes 555 by 345, while the
// button's 19, 13, 75 and 25 give 28.5, 19.5, 112.5 and 37.5, hence 29, 20, 113 and 38. Truncating
// or rounding halves to even would fail on at least one of them.
TEST_F(FormLoader, ScalingMultipliesTheDesignBy144Over96)
{
    Application->CreateForm(Form1);
    Form1->ScaleTo(144);
    EXPECT_EQ(Form1->ClientWidth(), 555);
    EXPECT_EQ(Form1->ClientHeight(), 345);
    EXPECT_EQ(std::vector<int>(
                  {Form1->Button1->Left(), Form1->Button1->Top(), Form1->Button1->Width(), Form1->Button1->Height()}),
              std::vector<int>({29, 20, 113, 38}));
}

TEST_F(FormLoader, StreamsThatNameWhatTheFormLacksFailWithTheirOwnError)
{
    // Changes the first occurrence only, in a copy of the text. The fragment must be there:
    // otherwise find gives npos and std::string::replace throws out_of_range, which ends the test
    // before any case runs.
    auto replace = [](std::string text, const std::string& from, const std::string& to) {
        return text.replace(text.find(from), from.size(), to);
    };
    const std::string good = kMainFormText;
    const struct {
        const char* what;
        std::string text;
        // EXPECT_THROW needs its exception type at compile time, so each case brings a function of
        // its own. These are plain function pointers, whose lambdas can capture nothing; that is
        // why they reach the form through the global Form1.
        void (*expect)(const std::string& bytes);
    } cases[] = {
        {"unknown class", replace(good, "TButton", "TNoSuchButton"),
         [](const std::string& b) { EXPECT_THROW(ReadComponentFromStream(*Form1, b), EClassNotFound); }},
        {"other root class", replace(good, "Form1: TForm1", "Form1: TForm2"),
         [](const std::string& b) { EXPECT_THROW(ReadComponentFromStream(*Form1, b), EClassNotFound); }},
        {"unknown property", replace(good, "Caption = 'Button1'", "Colour = 'red'"),
         [](const std::string& b) { EXPECT_THROW(ReadComponentFromStream(*Form1, b), EPropertyError); }},
        {"unknown method", replace(good, "= OneInstance1PrevInstanceExist", "= NoSuchHandler"),
         [](const std::string& b) { EXPECT_THROW(ReadComponentFromStream(*Form1, b), EMethodNotFound); }},
        {"integer for a string", replace(good, "Caption = 'Form1'", "Caption = 5"),
         [](const std::string& b) { EXPECT_THROW(ReadComponentFromStream(*Form1, b), EPropertyError); }},
        {"string for an integer", replace(good, "Caption = 'Form1'", "Left = '5'"),
         [](const std::string& b) { EXPECT_THROW(ReadComponentFromStream(*Form1, b), EPropertyError); }},
        {"string for an event", replace(good, "= OneInstance1PrevInstanceExist", "= 'x'"),
         [](const std::string& b) { EXPECT_THROW(ReadComponentFromStream(*Form1, b), EPropertyError); }},
        {"unknown enumeration value", replace(good, "Caption = 'Form1'", "Position = poNowhere"),
         [](const std::string& b) { EXPECT_THROW(ReadComponentFromStream(*Form1, b), EPropertyError); }},
        {"field of another class", replace(good, "Button1: TButton", "Button1: TOneInstance"),
         [](const std::string& b) { EXPECT_THROW(ReadComponentFromStream(*Form1, b), EReadError); }},
        {"duplicate name", replace(good, "OneInstance1: TOneInstance", "Button1: TButton"),
         [](const std::string& b) { EXPECT_THROW(ReadComponentFromStream(*Form1, b), EComponentError); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new form for each case, since a read that fails midway may already have made
        // components, whose names would clash with those of the next case.
        Form1 = new TForm1(Application);
        // The text is parsed and written as an argument, before expect is entered. An exception
        // from either step therefore escapes EXPECT_THROW and fails the test: the error has to
        // come from reading the stream.
        c.expect(WriteFormStream(ParseFormText(c.text)));
        delete Form1;
        // Leaves no dangling global for the tests that follow.
        Form1 = nullptr;
    }
}

TEST_F(FormLoader, FormTextsWrittenInAnyLetterCaseMakeTheSameForm)
{
    // Written by hand: every name, identifier and keyword in another case
    // than the form declares it.
    const struct {
        const char* what;
        const char* text;
        // Takes no stream, unlike the failing cases: the loop does the reading, and this only
        // inspects the resulting Form1.
        void (*expect)();
    } cases[] = {
        {"property names in lower case",
         "object Form1: TForm1\n  caption = 'Lower'\n  clientwidth = 123\n"
         "  object OneInstance1: TOneInstance\n    uniquename = 'Lower.Name'\n  end\nend\n",
         [] {
             EXPECT_EQ(Form1->Caption(), "Lower");
             EXPECT_EQ(Form1->ClientWidth(), 123);
             // A failed ASSERT returns from this lambda only, so the loop still deletes the form
             // and goes on to the next case.
             ASSERT_NE(Form1->OneInstance1, nullptr);
             EXPECT_EQ(Form1->OneInstance1->UniqueName, "Lower.Name");
         }},
        {"property names in upper case",
         "object Form1: TForm1\n  CAPTION = 'Upper'\n  CLIENTHEIGHT = 45\n"
         "  object OneInstance1: TOneInstance\n    UNIQUENAME = 'Upper.Name'\n    LEFT = 7\n  end\nend\n",
         [] {
             EXPECT_EQ(Form1->Caption(), "Upper");
             EXPECT_EQ(Form1->ClientHeight(), 45);
             ASSERT_NE(Form1->OneInstance1, nullptr);
             EXPECT_EQ(Form1->OneInstance1->UniqueName, "Upper.Name");
             // A guard has no place on the running form; its Left is kept as a design position and
             // read back through DesignLeft.
             EXPECT_EQ(Form1->OneInstance1->DesignLeft(), 7);
         }},
        {"enumeration identifier in lower case", "object Form1: TForm1\n  Position = poscreencenter\nend\n",
         [] { EXPECT_EQ(Form1->Position(), poScreenCenter); }},
        {"enumeration identifier in upper case", "object Form1: TForm1\n  position = PODESKTOPCENTER\nend\n",
         [] { EXPECT_EQ(Form1->Position(), poDesktopCenter); }},
        {"class, component and method names",
         "object form1: tform1\n  object BUTTON1: tbutton\n    Caption = 'B'\n  end\n"
         "  object oneinstance1: TONEINSTANCE\n    onprevinstanceexist = ONEINSTANCE1PREVINSTANCEEXIST\n  end\nend\n",
         [] {
             ASSERT_NE(Form1->Button1, nullptr);
             EXPECT_EQ(Form1->Button1->Caption(), "B");
             ASSERT_NE(Form1->OneInstance1, nullptr);
             // The handler's name was in upper case too, so a bound Data shows that method lookup
             // ignores case as well.
             EXPECT_EQ(Form1->OneInstance1->OnPrevInstanceExist.Data, Form1);
         }},
        {"keywords and booleans",
         "OBJECT Form1: TForm1\n  Object OneInstance1: TOneInstance\n    HandOverCommandLine = true\n  END\nEnd\n",
         [] {
             ASSERT_NE(Form1->OneInstance1, nullptr);
             EXPECT_TRUE(Form1->OneInstance1->HandOverCommandLine);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Form1 = new TForm1(Application);
        // Not fatal: after an exception the checks below still run on whatever was read, and the
        // form is still deleted.
        EXPECT_NO_THROW(ReadComponentFromStream(*Form1, WriteFormStream(ParseFormText(c.text))));
        c.expect();
        delete Form1;
        Form1 = nullptr;
    }
}

TEST_F(FormLoader, FailedCreationLeavesNoFormBehind)
{
    TBrokenForm* broken = nullptr;
    EXPECT_THROW(Application->CreateForm(broken), EPropertyError);
    // The caller's pointer must not be left at the destroyed form.
    EXPECT_EQ(broken, nullptr);
    EXPECT_EQ(Application->ComponentCount(), 0);
    // The first form created would become the main form, so a failure must not leave the
    // application holding this one.
    EXPECT_EQ(Application->MainForm(), nullptr);
#ifdef _WIN32
    EXPECT_EQ(CountFormWindows(), 0);
#endif
    // The guard it made was destroyed with it, before its check could run.
    EXPECT_FALSE(MutexExists("BrokenFormGuard"));
}

TEST_F(FormLoader, MissingResourceIsAnErrorOnlyWhenRequired)
{
    TResourcelessForm* form = nullptr;
    // Passes without a resource because RequireDerivedFormResource is still false here; TearDown
    // resets it after each test, so the order of the tests does not matter.
    Application->CreateForm(form);
    EXPECT_NE(form, nullptr);

    // A global that outlives the test body; TearDown puts it back even when FAIL or an ASSERT
    // returns early.
    RequireDerivedFormResource = true;
    TResourcelessForm* second = nullptr;
    // Caught by hand rather than with EXPECT_THROW because the message is compared too. An
    // exception of another type is not caught here and fails the test.
    try {
        Application->CreateForm(second);
        FAIL() << "no error";
    } catch (const EResNotFound& e) {
        EXPECT_STREQ(e.what(),
                     "Form resource TResourcelessForm not found. For resourceless forms CreateNew constructor must be "
                     "used. See the global variable RequireDerivedFormResource.");
    }
    EXPECT_EQ(second, nullptr);
    // Only the first form is left; the failed second one is no longer owned by the application.
    EXPECT_EQ(Application->ComponentCount(), 1);

    TForm* plain = nullptr;
    // The flag is still set, but it concerns derived classes only: a plain TForm needs no
    // resource.
    EXPECT_NO_THROW(Application->CreateForm(plain));
}
