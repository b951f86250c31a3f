// SPDX-License-Identifier: MIT
// The streamed-form format on its own: encoding, decoding, text, bad input.
#include "Application.h"
#include "Errors.h"
#include "FormStream.h"
#include "WidgetSet.h"

#include <gtest/gtest.h>

namespace {

using V = TStreamValue;

// The units are up just for the lookup. The bytes land in a string of this function's own, so the
// caller still holds them after FinalizeUnits has run.
std::string Resource(const char* name)
{
    InitializeUnits();
    std::string bytes;
    WidgetSet().FindFormResource(name, bytes);
    FinalizeUnits();
    return bytes;
}

// The main form as its table gives it, in its order.
TStreamObject MainFormTable()
{
    // Order and letter case both count, because the table is compared with the resource byte for
    // byte: the button has Left and Top where the guard below has left and top.
    TStreamObject button{"TButton",
                         "Button1",
                         {{"Left", V::Integer(19)},
                          {"Height", V::Integer(25)},
                          {"Top", V::Integer(13)},
                          {"Width", V::Integer(75)},
                          {"Caption", V::String("Button1")},
                          {"TabOrder", V::Integer(0)}},
                         {}};
    TStreamObject guard{"TOneInstance",
                        "OneInstance1",
                        {{"UniqueName", V::String("HogeHogeApp123")},
                         {"OnPrevInstanceExist", V::Ident("OneInstance1PrevInstanceExist")},
                         {"left", V::Integer(119)},
                         {"top", V::Integer(78)}},
                        {}};
    // In the stream an object's properties come first, closed by a zero byte, then its children,
    // closed by another. The button with both its closing bytes takes 76 of the form's 339 bytes.
    return {"TForm1",
            "Form1",
            {{"Left", V::Integer(330)},
             {"Height", V::Integer(230)},
             {"Top", V::Integer(176)},
             {"Width", V::Integer(370)},
             {"Caption", V::String("Form1")},
             {"ClientHeight", V::Integer(230)},
             {"ClientWidth", V::Integer(370)},
             {"Position", V::Ident("poScreenCenter")},
             {"LCLVersion", V::String("2.0.8.0")}},
            {button, guard}};
}

// The one-letter names keep the value at a fixed place: 4 bytes of signature, a length byte and
// TX, a length byte and X, a length byte and P, so the tag is at offset 11. Longer names here
// would move it for the tests that index into the result.
std::string OneProperty(const TStreamValue& v)
{
    return WriteFormStream({"TX", "X", {{"P", v}}, {}});
}

}  // namespace

// Writer and reader are each held against the stored resource. A round trip alone would not notice
// a mistake that both of them make in the same way.
TEST(FormStream, MainFormResourceIsTheTableIn339Bytes)
{
    const std::string resource = Resource("TFORM1");
    EXPECT_EQ(resource.size(), 339u);
    EXPECT_EQ(resource, WriteFormStream(MainFormTable()));
    EXPECT_EQ(ReadFormStream(resource), MainFormTable());
}

TEST(FormStream, EveryValueTakesItsTagAndRoundTrips)
{
    // Byte 4 + 3 + 2 + 2 of a one-property stream is the tag.
    constexpr std::size_t kTagAt = 4 + 3 + 2 + 2;
    // The cases sit on both sides of each limit. An integer takes the smallest signed width that
    // holds it, so -128 is one byte and -129 needs two. A string of 255 bytes still fits a
    // one-byte length and 256 does not, while text beyond ASCII gets a tag of its own.
    const struct {
        TStreamValue value;
        TValueType tag;
    } cases[] = {
        {V::Integer(0), TValueType::vaInt8},
        {V::Integer(-128), TValueType::vaInt8},
        {V::Integer(127), TValueType::vaInt8},
        {V::Integer(128), TValueType::vaInt16},
        {V::Integer(-129), TValueType::vaInt16},
        {V::Integer(32767), TValueType::vaInt16},
        {V::Integer(32768), TValueType::vaInt32},
        {V::Integer(-32769), TValueType::vaInt32},
        {V::Integer(INT32_MAX), TValueType::vaInt32},
        {V::Integer(INT32_MIN), TValueType::vaInt32},
        {V::String(""), TValueType::vaString},
        {V::String(std::string(255, 'a')), TValueType::vaString},
        {V::String(std::string(256, 'a')), TValueType::vaLString},
        {V::String("\xE4\xBA\x8C\xE9\x87\x8D"), TValueType::vaUTF8String},
        {V::Ident("poScreenCenter"), TValueType::vaIdent},
        {V::Boolean(false), TValueType::vaFalse},
        {V::Boolean(true), TValueType::vaTrue},
    };
    for (const auto& c : cases) {
        const std::string bytes = OneProperty(c.value);
        // Stops before the tag is read from a stream too short to have one. A Boolean has no bytes
        // after its tag, since the tag is the value.
        ASSERT_GT(bytes.size(), kTagAt);
        EXPECT_EQ(static_cast<TValueType>(bytes[kTagAt]), c.tag)
            << "value " << c.value.Int << " '" << c.value.Str << "'";
        EXPECT_EQ(ReadFormStream(bytes).Properties.at(0).Value, c.value);
    }
}

TEST(FormStream, WriterRefusesWhatTheEncodingCannotHold)
{
    // The widening comes before the addition: INT32_MAX + 1 in 32 bits would overflow, while in 64
    // bits it is 2147483648, one more than the widest integer tag holds.
    EXPECT_THROW(OneProperty(V::Integer(std::int64_t{INT32_MAX} + 1)), EPlatformError);
    // Names have a one-byte length, so 255 bytes is the longest and there is no wider form to fall
    // back on as there is for string values.
    EXPECT_THROW(WriteFormStream({"TX", std::string(256, 'n'), {}, {}}), EPlatformError);
}

TEST(FormStream, MalformedStreamsAreReadErrors)
{
    const std::string good = WriteFormStream(MainFormTable());
    std::string unknownTag = OneProperty(V::Integer(1));
    unknownTag[4 + 3 + 2 + 2] = 5;  // vaExtended is not a tag of ours
    // Literals with NULs in them are given their length, or the string would end at the first one.
    // The last case is 16 bytes long and announces 0x7FFFFFFF more, so the length has to be
    // checked against what is left before it is used.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"bad signature", "TPF1" + good.substr(4)},
        {"signature only", "TPF0"},
        {"unknown value tag", unknownTag},
        {"empty class name", std::string("TPF0\0\0\0\0", 8)},
        {"data after the root", good + "x"},
        {"long string longer than the stream", std::string("TPF0\2TX\1X\1P\x0C\xFF\xFF\xFF\x7F", 16)},
    };
    for (const auto& c : cases) EXPECT_THROW(ReadFormStream(c.bytes), EReadError) << c.what;

    // A stream cut anywhere ends early.
    for (std::size_t n = 0; n < good.size(); ++n) EXPECT_THROW(ReadFormStream(good.substr(0, n)), EReadError) << n;
}

TEST(FormStream, DeepNestingIsRefusedNotRecursedInto)
{
    std::string bytes = "TPF0";
    // These five bytes are a class name, an empty object name and an empty property list, with no
    // end to the children. The next five therefore become a child of the last object, and the
    // stream nests 10000 deep.
    for (int i = 0; i < 10000; ++i) bytes += std::string("\2TX\0\0", 5);
    EXPECT_THROW(ReadFormStream(bytes), EReadError);
}

TEST(FormText, ValuesAndNesting)
{
    // In S the doubled quote is one quote, #32 is a space, and #33 joins on without a plus. In J
    // the numbers are code points: 20108 is U+4E8C, which becomes the three bytes E4 BA 8C.
    const TStreamObject obj = ParseFormText(R"(
object A: TA
  S = 'it''s' + #32 + 'ok'#33
  J = #20108#37325
  N = -5
  H = $FF
  B = True
  E = poScreenCenter
  object B1: TB
  end
end
)");
    EXPECT_EQ(obj.Properties.at(0).Value, V::String("it's ok!"));
    EXPECT_EQ(obj.Properties.at(1).Value, V::String("\xE4\xBA\x8C\xE9\x87\x8D"));
    EXPECT_EQ(obj.Properties.at(2).Value, V::Integer(-5));
    EXPECT_EQ(obj.Properties.at(3).Value, V::Integer(255));
    EXPECT_EQ(obj.Properties.at(4).Value, V::Boolean(true));
    EXPECT_EQ(obj.Properties.at(5).Value, V::Ident("poScreenCenter"));
    ASSERT_EQ(obj.Children.size(), 1u);
    EXPECT_EQ(obj.Children[0].ClassName, "TB");
}

TEST(FormText, BadTextNamesTheLine)
{
    try {
        ParseFormText("object A: TA\n  S = 'open\nend\n");
        FAIL() << "no error";
    } catch (const EReadError& e) {
        EXPECT_NE(std::string(e.what()).find("line 2"), std::string::npos) << e.what();
    }
    // In turn: no text, no colon, no end, a property without a value, one end too many, and a
    // number past the 64-bit range.
    for (const char* text : {"", "object A TA end", "object A: TA", "object A: TA X = end", "object A: TA end end",
                             "object A: TA X = 99999999999999999999 end"})
        EXPECT_THROW(ParseFormText(text), EReadError) << text;
}
