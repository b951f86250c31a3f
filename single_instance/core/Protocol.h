// SPDX-License-Identifier: MIT
// The bytes of one request, the same on both OSes (a Linux memfd's content,
// a Windows WM_COPYDATA's data). No OS is involved here, so the primary's
// checks can be tested and fuzzed on their own.
//
// Integers little-endian:
//   "OIRQ"  u32 version (1)  u32 flags  u32 argument count
//   u32 length + bytes: name, folder, activation token, each argument in order
//   with bit 2: u32 variable count, then u32 length + bytes of each "NAME=value"
// and nothing after that. Flags: bit 0 the command line is handed over, bit 1
// the folder was deleted, bit 2 the environment follows, bit 3 the later copy
// asks not to be presented; other bits must be 0. A request that presents
// sets no bit 3, so that it reads as before.
#pragma once

#include <OneInstance/Instance.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace oneinstance::protocol {

// COPYDATASTRUCT.dwData of a request ("OIR1"); other values are not ours.
constexpr std::uintptr_t kCopyDataTag = 0x4F495231;
// Windows: what the primary's handler prints, sent back as WM_COPYDATA to the
// window the request named in its wParam: the text's bytes, as printed, for
// the later copy's standard output ("OIO1") or standard error ("OIO2"). The
// later copy answers kOutputTaken.
constexpr std::uintptr_t kOutputTag = 0x4F494F31, kErrorOutputTag = 0x4F494F32;
constexpr std::intptr_t kOutputTaken = 1;

// A request as a secondary sends it: views of bytes that live elsewhere (its
// argv, its environ), so that they are copied once, into the message.
struct RequestView {
    std::vector<std::string_view> Arguments;
    std::string_view Folder, ActivationToken;
    bool HasCommandLine = true, FolderDeleted = false, Present = true;
    std::vector<std::string_view> Environment;  // sent when not empty
};
RequestView ViewOf(const Request& request);

// The encoded size, or 0 when a string or count does not fit the format.
std::size_t EncodedSize(std::string_view name, const RequestView& request);
// Writes exactly EncodedSize() bytes to out.
void EncodeInto(char* out, std::string_view name, const RequestView& request);
// The same bytes as pieces to be written in order, for a gathering write
// (writev): the strings are the caller's own, not copied; the integers are
// kept in scratch, which must outlive the pieces.
struct Piece {
    const char* data;
    std::size_t size;
};
void EncodePieces(std::string_view name, const RequestView& request, std::vector<Piece>& pieces, std::string& scratch);
std::string EncodeRequest(std::string_view name, const RequestView& request);
std::string EncodeRequest(const std::string& name, const Request& request);

enum class Text { Bytes, Utf8 };

// False, with out unspecified, unless bytes are one whole request within
// Instance::kMaxRequestBytes, no string holds a NUL, the name is not empty,
// and (Text::Utf8) every string is valid UTF-8. Name is the request's own.
bool DecodeRequest(std::string_view bytes, Text text, std::string& name, Request& out);

// Valid UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view s);

// Linux socket frames, 16 bytes each, integers little-endian:
//   secondary -> primary: "OIRQ" u32 version (1) u64 size of the memfd
//   primary -> secondary: "OIRS" u32 kind  i32 status  u32 flags
enum class Reply : std::uint32_t {
    Answered = 1,  // status is the handler's result
    Refused = 2,   // status is a Refusal
    Active = 3,    // the primary's window is active
    Output = 4,    // status is the stream (1 or 2), flags the length of the text that follows
};
enum class Refusal : std::int32_t { NoHandler = 1, Malformed = 2, OtherName = 3, TooLarge = 4 };
// Answered: the primary will send Active (or close) once its window is.
constexpr std::uint32_t kWillReportActive = 1;
// Answered: the primary's window became active while it presented it, before
// the answer (a window that was active already): nothing more will come.
constexpr std::uint32_t kActiveAlready = 4;
// Answered: the later copy left so much of the handler's output unread that
// the primary dropped the rest of it (everything after, never a piece in the
// middle).
constexpr std::uint32_t kOutputCut = 2;
// Result::Error of a request answered with kOutputCut.
extern const char kOutputCutText[];
// A later copy that captures the handler's output (Options::CaptureOutput)
// keeps as much as it may leave unread when it does not: whole pieces as they
// came (a print travels in pieces of up to 1 MiB, 64 KiB on Windows), up to
// this many bytes of both streams together, and none after the first that
// does not fit.
constexpr std::size_t kMaxCapturedOutput = 8 * 1024 * 1024;
extern const char kCaptureCutText[];
// Where a later copy's share of the handler's output goes.
class OutputSink {
public:
    explicit OutputSink(bool capture) : capture_(capture) {}
    // False: pieces go to this copy's own streams.
    bool Captures() const { return capture_; }
    // A piece of size bytes for stream 1 or 2: Begin, its bytes (Add), End.
    // A piece that never ends (its first copy went) is not kept.
    void Begin(int stream, std::size_t size);
    void Add(const char* text, std::size_t size);
    void End();
    // Moves what was captured, and the words for a cut, into the result.
    void Into(Result& result);

private:
    bool capture_, cut_ = false, keep_ = false;
    std::size_t kept_ = 0, left_ = 0;
    std::string out_, err_, piece_;
    std::string* to_ = nullptr;
};

constexpr std::size_t kFrameBytes = 16;
std::string RequestFrame(std::uint64_t size);
// The frame of an Output reply, its text not included.
std::string OutputFrame(int stream, std::uint32_t length);
bool ReadRequestFrame(std::string_view frame, std::uint64_t& size);
std::string ReplyFrame(Reply kind, std::int32_t status, std::uint32_t flags);
bool ReadReplyFrame(std::string_view frame, Reply& kind, std::int32_t& status, std::uint32_t& flags);
// Words for a refusal, as a secondary reports it. A request that asked not to
// be presented is refused as malformed by a first copy of a version before
// that flag: those words say so.
std::string RefusalText(std::int32_t refusal, bool present = true);

}  // namespace oneinstance::protocol
