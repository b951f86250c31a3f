// SPDX-License-Identifier: MIT
// The bytes of a request, as the first copy checks them: only a whole,
// well-formed request within the limits is taken; on Windows its strings
// must be UTF-8 as well, on Linux they are the OS's bytes.
#include "Protocol.h"
#ifndef _WIN32
#include "Sha256.h"
#endif

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace oneinstance;
using namespace oneinstance::protocol;

namespace {

std::string U32(std::uint32_t v)
{
    std::string s;
    // Lowest byte first, whatever the machine's own order is: 258 gives 02 01 00 00.
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return s;
}

std::string Str(const std::string& s)
{
    // The length counts bytes, not characters, so a single ä is announced as 2.
    return U32(static_cast<std::uint32_t>(s.size())) + s;
}

// Bit 1 of the flags says that there is a command line. The count is of the arguments, and the
// whole header takes 16 bytes.
std::string Header(std::uint32_t count, std::uint32_t flags = 1, std::uint32_t version = 1)
{
    return "OIRQ" + U32(version) + U32(flags) + U32(count);
}

Request Sample()
{
    Request r;
    // Empty arguments at both ends show whether one is lost at an edge. The lone E9 byte is not
    // valid UTF-8, so this sample can be decoded as bytes but not as UTF-8.
    r.Arguments = {"", "ä ö", "caf\xE9.txt", ""};
    r.Folder = "/home/ü/日本";
    r.ActivationToken = "_TIME1234";
    return r;
}

}  // namespace

// The gathered pieces a later copy writes are the very bytes of the request,
// with and without an environment, for an activation and an empty argument.
TEST(Protocol, PiecesMakeTheEncodedRequest)
{
    Request withEnvironment = Sample();
    withEnvironment.Environment = {"A=1", "EMPTY=", "B=ü"};
    Request activation;
    activation.HasCommandLine = false;
    for (const Request& r : {Sample(), withEnvironment, activation}) {
        std::vector<Piece> pieces;
        std::string scratch;
        // The pieces are pointers with sizes, not copies, so the request and scratch must both
        // stay alive and unchanged until the loop below has gathered them.
        EncodePieces("My.App", ViewOf(r), pieces, scratch);
        std::string gathered;
        for (const Piece& p : pieces) gathered.append(p.data, p.size);
        EXPECT_EQ(gathered, EncodeRequest("My.App", r));
        // The size is worked out without encoding anything, so it has to agree with what the
        // pieces add up to.
        EXPECT_EQ(gathered.size(), EncodedSize("My.App", ViewOf(r)));
    }
}

TEST(Protocol, WhatIsEncodedDecodesToTheSameRequest)
{
    // All four pairs are tried, so a flag that set or hid the other would show.
    for (bool deleted : {false, true}) {
        for (bool present : {false, true}) {
            Request in = Sample();
            in.FolderDeleted = deleted;
            in.Present = present;
            std::string name;
            Request out;
            // Read as bytes because of the sample's E9 byte. The activation below has no such
            // string and can be read as UTF-8.
            ASSERT_TRUE(DecodeRequest(EncodeRequest("My.App", in), Text::Bytes, name, out));
            EXPECT_EQ(name, "My.App");
            EXPECT_EQ(out.Arguments, in.Arguments);
            EXPECT_EQ(out.Folder, in.Folder);
            EXPECT_EQ(out.ActivationToken, in.ActivationToken);
            EXPECT_TRUE(out.HasCommandLine);
            EXPECT_EQ(out.FolderDeleted, deleted);
            EXPECT_EQ(out.Present, present);
        }
    }
    Request activation;
    activation.HasCommandLine = false;
    std::string name;
    Request out;
    // An activation has no command line, and that must come back as such and not as a command line
    // without arguments.
    ASSERT_TRUE(DecodeRequest(EncodeRequest("My.App", activation), Text::Utf8, name, out));
    EXPECT_FALSE(out.HasCommandLine);
}

TEST(Protocol, TheBytesOfANonUtf8NameArriveUnchangedOnlyWhereTheOsGivesBytes)
{
    const std::string bytes = EncodeRequest("My.App", Sample());
    std::string name;
    Request out;
    EXPECT_TRUE(DecodeRequest(bytes, Text::Bytes, name, out));
    // The very bytes accepted one line above: the kind of text asked for is all that differs.
    EXPECT_FALSE(DecodeRequest(bytes, Text::Utf8, name, out));
}

TEST(Protocol, AnythingButOneWholeRequestIsRefused)
{
    const std::string good = EncodeRequest("A", Sample());
    // The name, the folder and the activation token, in their order; arguments come after these.
    // With a plain Header(0) in front it makes a whole request, so a case built on it is wrong in
    // one thing.
    const std::string body = Str("A") + Str("/") + Str("");
    // Flag 4 announces an environment that never follows. A count of 1000 with no bytes behind it
    // must fail, as must a length of 100 with one byte left. In the last case the argument alone
    // fills the limit, so the header and the other strings take it over.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"nothing", ""},
        {"cut short", good.substr(0, good.size() - 1)},
        {"a byte too many", good + "!"},
        {"another magic", "OIHO" + good.substr(4)},
        {"another version", Header(0, 1, 2) + body},
        {"the environment flag without one", Header(0, 1 | 4) + body},
        {"an unknown flag", Header(0, 1 | 16) + body},
        {"arguments without a command line", Header(1, 0) + Str("A") + Str("") + Str("") + Str("x")},
        {"a folder without a command line", Header(0, 0) + Str("A") + Str("/") + Str("")},
        {"an empty name", Header(0) + Str("") + Str("/") + Str("")},
        {"a NUL in an argument", Header(1) + body + Str(std::string("a\0b", 3))},
        {"more arguments than bytes", Header(1000) + body},
        {"a length past the end", Header(1) + body + U32(100) + "x"},
        {"over the size limit", Header(1) + body + Str(std::string(Instance::kMaxRequestBytes, 'x'))},
    };
    for (const auto& c : cases) {
        std::string name;
        Request out;
        EXPECT_FALSE(DecodeRequest(c.bytes, Text::Bytes, name, out)) << c.what;
    }
}

TEST(Protocol, FramesReadBackAndOnlyTheirOwnKind)
{
    std::uint64_t size = 0;
    // The value needs both halves of the 64 bits: a size cut to 32 bits would come back as 7.
    EXPECT_TRUE(ReadRequestFrame(RequestFrame(6ull << 32 | 7), size));
    EXPECT_EQ(size, 6ull << 32 | 7);
    Reply kind{};
    std::int32_t status = 0;
    std::uint32_t flags = 0;
    EXPECT_TRUE(ReadReplyFrame(ReplyFrame(Reply::Answered, -3, kWillReportActive), kind, status, flags));
    EXPECT_EQ(kind, Reply::Answered);
    // A status may be negative and has to keep its sign.
    EXPECT_EQ(status, -3);
    EXPECT_EQ(flags, kWillReportActive);
    // A frame of one kind must not pass as the other, in either direction, and a reply cut to 15
    // bytes is not whole.
    EXPECT_FALSE(ReadReplyFrame(RequestFrame(1), kind, status, flags));
    EXPECT_FALSE(ReadRequestFrame(ReplyFrame(Reply::Active, 0, 0), size));
    EXPECT_FALSE(ReadReplyFrame(ReplyFrame(Reply::Active, 0, 0).substr(0, 15), kind, status, flags));
}

TEST(Protocol, Utf8IsCheckedToTheLetter)
{
    // The last four bytes are U+10FFFF, the highest code point there is.
    EXPECT_TRUE(IsValidUtf8("ä 日本 \xF4\x8F\xBF\xBF"));
    // In turn: a slash written in two bytes where one is enough, the surrogate U+D800, U+110000,
    // which is past the end of Unicode, a character cut short, and a byte that never occurs in
    // UTF-8.
    for (const char* bad : {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE6\x97", "\xFF"})
        EXPECT_FALSE(IsValidUtf8(bad)) << bad;
}

#ifndef _WIN32
// Long names become their digest in the socket's file name: a digest that
// missed any of their bytes would give two names one socket.
TEST(Protocol, LongNamesAreHashedInFull)
{
    // The empty input is hashed from padding alone. A million bytes are exactly 15625 blocks of
    // 64, so there the padding takes a block to itself.
    const struct {
        std::string bytes;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // 56 bytes: the length no longer fits the last block.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) EXPECT_EQ(oneinstance::Sha256Hex(c.bytes), c.digest) << c.bytes.size() << " bytes";
}
#endif

// What a capturing later copy keeps of the pieces its first copy sends: whole
// pieces up to the bound of both streams together, none from the first that
// does not fit on, never one that was cut short, never more than announced.
TEST(Protocol, CapturedOutputKeepsWholePiecesWithinTheBound)
{
    // Hides the protocol's own Piece inside this test. The announced and the sent size are kept
    // apart so that a case can make them differ.
    struct Piece {
        int stream;
        std::size_t announced, sent;
        bool ends;
    };
    const std::size_t half = kMaxCapturedOutput / 2;
    // In the third case the first stream fills half the bound and the second is one byte too big
    // for the rest. The single byte after it would fit, but is dropped too, so what is kept has no
    // gap. A piece that merely stops early is dropped without being reported as a cut.
    const struct {
        const char* what;
        std::vector<Piece> pieces;
        std::size_t out, err;
        bool cut;
    } cases[] = {
        {"both streams, within the bound", {{1, 3, 3, true}, {2, 4, 4, true}}, 3, 4, false},
        {"the bound exactly", {{1, half, half, true}, {2, half, half, true}}, half, half, false},
        {"past it: none from the first that does not fit on",
         {{1, half, half, true}, {2, half + 1, half + 1, true}, {1, 1, 1, true}}, half, 0, true},
        {"a piece cut short is not kept", {{1, 5, 5, true}, {2, 10, 4, false}}, 5, 0, false},
        {"more sent than announced", {{1, 3, 8, true}}, 3, 0, false},
    };
    for (const auto& c : cases) {
        OutputSink sink(true);
        for (const Piece& p : c.pieces) {
            const std::string bytes(p.sent, 'b');
            sink.Begin(p.stream, p.announced);
            sink.Add(bytes.data(), bytes.size());
            // A piece counts once it is ended. With 10 bytes announced, 4 sent and no End, none of
            // the 4 reach the result.
            if (p.ends) sink.End();
        }
        Result r;
        sink.Into(r);
        EXPECT_EQ(r.Output.size(), c.out) << c.what;
        EXPECT_EQ(r.ErrorOutput.size(), c.err) << c.what;
        // The error text is compared in both directions: it must be there when the bound cut
        // something off, and absent otherwise.
        EXPECT_EQ(r.Error == kCaptureCutText, c.cut) << c.what;
    }
    EXPECT_FALSE(OutputSink(false).Captures());
}
