// The bytes a later copy hands over, as the first copy checks them: only a
// whole, well-formed hand-over within the limits is taken.
#include "HandOver.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// Least significant byte first, whatever the machine's own order: 1000 (0x3E8) becomes E8 03 00
// 00.
std::string U32(std::uint32_t v)
{
    std::string s;
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return s;
}

// The length counts bytes, not characters, so "日" is written as 3 and its three UTF-8 bytes; an
// empty string is just four zero bytes.
std::string Str(const std::string& s)
{
    return U32(static_cast<std::uint32_t>(s.size())) + s;
}

// Twelve bytes, after which a hand-over goes on with name, folder and arguments. The count is
// written unchecked, so a case can claim more arguments than it supplies.
std::string Header(std::uint32_t count, std::uint32_t version = 1)
{
    return "OIHO" + U32(version) + U32(count);
}

const THandOver kSample{"My.App", "/home/ü/日本", {"", "ä ö", "plain", ""}};

}  // namespace

TEST(HandOver, WhatIsEncodedDecodesToTheSameArgumentsAndFolder)
{
    THandOver out;
    ASSERT_TRUE(DecodeHandOver(EncodeHandOver(kSample), out));
    EXPECT_EQ(out.UniqueName, kSample.UniqueName);
    EXPECT_EQ(out.WorkingFolder, kSample.WorkingFolder);
    EXPECT_EQ(out.Arguments, kSample.Arguments);
}

TEST(HandOver, RefusesEverythingButAWholeWellFormedHandOver)
{
    const std::string good = EncodeHandOver(kSample);
    // Each case breaks one rule and keeps the rest valid, so no other check can refuse it first.
    // The 4 zero bytes per argument in the count case, for example, are well-formed empty
    // arguments, which leaves only their number to object to.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"nothing", ""},
        {"another magic", "OIHX" + good.substr(4)},
        {"another version", Header(0, 2) + Str("A") + Str("/")},
        {"cut short in the header", good.substr(0, 10)},
        {"cut short in an argument", good.substr(0, good.size() - 1)},
        {"a byte after the last argument", good + "x"},
        {"more arguments than bytes", Header(1000) + Str("A") + Str("/")},
        {"more arguments than allowed",
         Header(kHandOverMaxArguments + 1) + Str("A") + Str("/") + std::string(4 * (kHandOverMaxArguments + 1), '\0')},
        {"a length beyond the end", Header(1) + Str("A") + Str("/") + U32(0xFFFFFFFFu) + "abc"},
        {"no name", Header(0) + Str("") + Str("/")},
        {"no folder", Header(0) + Str("A") + Str("")},
        {"a NUL inside an argument", Header(1) + Str("A") + Str("/") + Str(std::string("a\0b", 3))},
        {"a stray continuation byte", Header(1) + Str("A") + Str("/") + Str("\x80")},
        {"an overlong slash", Header(1) + Str("A") + Str("/") + Str("\xC0\xAF")},
        {"a surrogate", Header(1) + Str("A") + Str("/") + Str("\xED\xA0\x80")},
        {"beyond U+10FFFF", Header(1) + Str("A") + Str("/") + Str("\xF4\x90\x80\x80")},
        {"a sequence cut at the end", Header(1) + Str("A") + Str("/") + Str("\xE6\x97")},
        {"invalid UTF-8 in the folder", Header(0) + Str("A") + Str("\xFF")},
        {"over the size limit", Header(1) + Str("A") + Str("/") + Str(std::string(kHandOverMaxBytes, 'x'))},
    };
    // A fresh result for each case, so nothing decoded earlier can carry over.
    for (const auto& c : cases) {
        THandOver out;
        EXPECT_FALSE(DecodeHandOver(c.bytes, out)) << c.what;
    }
}

TEST(HandOver, TakesTheLargestAndTheSmallestItAllows)
{
    THandOver out;
    EXPECT_TRUE(DecodeHandOver(Header(0) + Str("A") + Str("/"), out));
    EXPECT_TRUE(out.Arguments.empty());
    const std::string head = Header(1) + Str("A") + Str("/");
    // The head is 12 + 5 + 5 = 22 bytes and the argument's length takes 4, so the argument gets
    // the limit minus 26 and the whole lands exactly on kHandOverMaxBytes.
    EXPECT_TRUE(DecodeHandOver(head + Str(std::string(kHandOverMaxBytes - head.size() - 4, 'x')), out));
    EXPECT_TRUE(DecodeHandOver(Header(1) + Str("A") + Str("/") + Str("\xF4\x8F\xBF\xBF"), out)) << "U+10FFFF";
}
