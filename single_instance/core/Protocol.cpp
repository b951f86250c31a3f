// SPDX-License-Identifier: MIT
#include "Protocol.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace oneinstance::protocol {

namespace {

// Four characters without a terminating NUL, so each use has to give the length 4 itself.
constexpr char kRequestMagic[4] = {'O', 'I', 'R', 'Q'};
constexpr char kReplyMagic[4] = {'O', 'I', 'R', 'S'};
constexpr std::uint32_t kVersion = 1;
// One bit each, so they combine by OR. A new flag also has to join the mask in DecodeRequest(),
// which refuses bits it does not know.
constexpr std::uint32_t kCommandLine = 1, kFolderDeleted = 2, kEnvironment = 4, kNoPresent = 8;

// Appends the lowest byte first whatever the machine's own order: 0x01020304 is stored as 04 03 02
// 01.
void Put32(std::string& out, std::uint32_t v)
{
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// The same bytes, written to memory the caller has sized. Returns the position after them, so that
// calls can be chained.
char* Put32(char* out, std::uint32_t v)
{
    for (int shift = 0; shift < 32; shift += 8) *out++ = static_cast<char>((v >> shift) & 0xFF);
    return out;
}

char* PutString(char* out, std::string_view s)
{
    // The cast would cut a longer size without notice. EncodedSize() returns 0 for such a string,
    // so it has to be asked first.
    out = Put32(out, static_cast<std::uint32_t>(s.size()));
    // An empty view may have a null data pointer, which memcpy must not be given even for 0 bytes.
    if (!s.empty()) std::memcpy(out, s.data(), s.size());
    return out + s.size();
}

// A plain command line that presents gives 1. A bare activation that asks not to be presented
// gives 8.
std::uint32_t Flags(const RequestView& request)
{
    return (request.HasCommandLine ? kCommandLine : 0) | (request.FolderDeleted ? kFolderDeleted : 0) |
           (!request.Environment.empty() ? kEnvironment : 0) | (request.Present ? 0 : kNoPresent);
}

std::uint32_t Get32(std::string_view b, std::size_t at)
{
    std::uint32_t v = 0;
    // The step through unsigned char keeps a byte of 0x80 or more from being sign-extended over
    // the higher bits. The caller makes sure that four bytes exist at this position.
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + i])) << (8 * i);
    return v;
}

// A cursor over untrusted bytes. It keeps at_ no greater than the size, so the subtractions below
// cannot wrap. After a false the cursor may already stand behind a length, so the caller has to
// give up rather than read on.
class Reader {
public:
    Reader(std::string_view bytes, Text text) : bytes_(bytes), text_(text) {}

    bool U32(std::uint32_t& v)
    {
        if (bytes_.size() - at_ < 4) return false;
        v = Get32(bytes_, at_);
        at_ += 4;
        return true;
    }
    bool String(std::string& s)
    {
        std::uint32_t n = 0;
        // The length is compared with what is left instead of being added to at_, so a huge length
        // cannot overflow the sum.
        if (!U32(n) || bytes_.size() - at_ < n) return false;
        const std::string_view v = bytes_.substr(at_, n);
        if (v.find('\0') != std::string_view::npos) return false;
        if (text_ == Text::Utf8 && !IsValidUtf8(v)) return false;
        s.assign(v);
        at_ += n;
        return true;
    }
    bool Magic()
    {
        // Input shorter than four bytes gives a shorter view here, which compares unequal, so no
        // separate length check is needed. This has to be the first read, because it sets the
        // cursor instead of advancing it.
        if (bytes_.substr(0, 4) != std::string_view(kRequestMagic, 4)) return false;
        at_ = 4;
        return true;
    }
    bool AtEnd() const { return at_ == bytes_.size(); }
    std::size_t Left() const { return bytes_.size() - at_; }

private:
    std::string_view bytes_;
    Text text_;
    std::size_t at_ = 0;
};

}  // namespace

// The result points into the request, which must therefore outlive it and stay unchanged.
RequestView ViewOf(const Request& request)
{
    RequestView v;
    v.Arguments.assign(request.Arguments.begin(), request.Arguments.end());
    v.Folder = request.Folder;
    v.ActivationToken = request.ActivationToken;
    v.HasCommandLine = request.HasCommandLine;
    v.FolderDeleted = request.FolderDeleted;
    v.Present = request.Present;
    v.Environment.assign(request.Environment.begin(), request.Environment.end());
    return v;
}

std::size_t EncodedSize(std::string_view name, const RequestView& request)
{
    constexpr std::size_t kMax32 = std::numeric_limits<std::uint32_t>::max();
    if (request.Arguments.size() > kMax32 || request.Environment.size() > kMax32) return 0;
    // The fixed head: magic, version, flags and argument count, four bytes each. With the name
    // "app", an empty folder and token and no arguments, the total is 16 + 7 + 4 + 4 = 31.
    std::size_t size = 16;
    bool fits = true;
    const auto add = [&](std::string_view s) {
        // Once one string fails to fit, fits stays false and the sum is thrown away at the end.
        fits = fits && s.size() <= kMax32;
        size += 4 + s.size();
    };
    add(name);
    add(request.Folder);
    add(request.ActivationToken);
    for (std::string_view a : request.Arguments) add(a);
    if (!request.Environment.empty()) {
        size += 4;
        for (std::string_view e : request.Environment) add(e);
    }
    return fits ? size : 0;
}

// The buffer must hold EncodedSize() bytes, and that size must not be 0. The order of the fields
// has to match DecodeRequest() and EncodePieces().
void EncodeInto(char* out, std::string_view name, const RequestView& request)
{
    std::memcpy(out, kRequestMagic, 4);
    out = Put32(out + 4, kVersion);
    out = Put32(out, Flags(request));
    out = Put32(out, static_cast<std::uint32_t>(request.Arguments.size()));
    out = PutString(out, name);
    out = PutString(out, request.Folder);
    out = PutString(out, request.ActivationToken);
    for (std::string_view a : request.Arguments) out = PutString(out, a);
    // The count is written under the same condition that sets kEnvironment in Flags(). If the two
    // differed, the reader would take the count for stray bytes or miss it.
    if (!request.Environment.empty()) {
        out = Put32(out, static_cast<std::uint32_t>(request.Environment.size()));
        for (std::string_view e : request.Environment) out = PutString(out, e);
    }
}

void EncodePieces(std::string_view name, const RequestView& request, std::vector<Piece>& pieces, std::string& scratch)
{
    const bool environment = !request.Environment.empty();
    // The 3 are the name, the folder and the activation token, which are sent even when empty.
    const std::size_t strings = 3 + request.Arguments.size() + request.Environment.size();
    // Reserved whole first: the pieces point into it.
    scratch.clear();
    // The head, one length per string and perhaps the variable count. Two arguments without an
    // environment make 5 strings, so 16 + 20 = 36 bytes.
    scratch.reserve(16 + 4 * strings + (environment ? 4 : 0));
    pieces.clear();
    pieces.reserve(2 * strings + 2);
    std::size_t from = 0;
    // Closes a piece over everything added to scratch since the last one. The first piece thus
    // takes the 16-byte head and the name's length together, 20 bytes in one.
    const auto number = [&] { pieces.push_back(Piece{scratch.data() + from, scratch.size() - from}); from = scratch.size(); };
    const auto string = [&](std::string_view v) {
        Put32(scratch, static_cast<std::uint32_t>(v.size()));
        number();
        // An empty string adds no piece of its own. Its length of 0 is still sent, so the reader
        // keeps its place.
        if (!v.empty()) pieces.push_back(Piece{v.data(), v.size()});
    };
    scratch.append(kRequestMagic, 4);
    Put32(scratch, kVersion);
    Put32(scratch, Flags(request));
    Put32(scratch, static_cast<std::uint32_t>(request.Arguments.size()));
    string(name);
    string(request.Folder);
    string(request.ActivationToken);
    for (std::string_view a : request.Arguments) string(a);
    if (environment) {
        Put32(scratch, static_cast<std::uint32_t>(request.Environment.size()));
        // The count goes with the first variable's length.
        for (std::string_view e : request.Environment) string(e);
    }
}

std::string EncodeRequest(std::string_view name, const RequestView& request)
{
    // Stays empty when the request does not fit the format, so callers have to treat an empty
    // result as a failure.
    std::string out(EncodedSize(name, request), '\0');
    if (!out.empty()) EncodeInto(out.data(), name, request);
    return out;
}

std::string EncodeRequest(const std::string& name, const Request& request)
{
    return EncodeRequest(std::string_view(name), ViewOf(request));
}

bool DecodeRequest(std::string_view bytes, Text text, std::string& name, Request& out)
{
    if (bytes.size() > Instance::kMaxRequestBytes) return false;
    Reader r(bytes, text);
    std::uint32_t version = 0, flags = 0, count = 0;
    if (!r.Magic() || !r.U32(version) || version != kVersion || !r.U32(flags) ||
        (flags & ~(kCommandLine | kFolderDeleted | kEnvironment | kNoPresent)) || !r.U32(count))
        return false;
    // Each argument takes at least its length: a count the bytes cannot hold
    // is refused before anything is reserved for it.
    if (count > r.Left() / 4) return false;
    // Decoding goes into locals and is moved out only at the end, so a request refused halfway
    // leaves the caller's name and out as they were.
    Request q;
    std::string n;
    if (!r.String(n) || n.empty() || !r.String(q.Folder) || !r.String(q.ActivationToken)) return false;
    q.HasCommandLine = flags & kCommandLine;
    q.FolderDeleted = flags & kFolderDeleted;
    q.Present = !(flags & kNoPresent);
    // Only a command line has a folder and arguments.
    if (!q.HasCommandLine && (count || !q.Folder.empty() || q.FolderDeleted)) return false;
    q.Arguments.resize(count);
    for (std::string& a : q.Arguments)
        if (!r.String(a)) return false;
    if (flags & kEnvironment) {
        std::uint32_t variables = 0;
        // One canonical form: an empty environment is sent as none.
        if (!r.U32(variables) || variables == 0 || variables > r.Left() / 4) return false;
        // The check above bounds this allocation by the bytes really present: 40 bytes left allow
        // at most 10 variables.
        q.Environment.resize(variables);
        for (std::string& e : q.Environment)
            if (!r.String(e)) return false;
    }
    // Bytes left over mean that the sender and this reader disagree on the layout, so the whole
    // request is refused.
    if (!r.AtEnd()) return false;
    name = std::move(n);
    out = std::move(q);
    return true;
}

// Rebuilds each code point and then checks its range. E2 82 AC starts with cp = 2, becomes 0x82
// and then 0x20AC, which is above the minimum of 0x800 and so valid.
bool IsValidUtf8(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        // Here n is the number of continuation bytes, and min the smallest code point that needs
        // this length.
        std::size_t n = 0;
        std::uint32_t cp = 0, min = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            n = 1, cp = c & 0x1F, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2, cp = c & 0x0F, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3, cp = c & 0x07, min = 0x10000;
        } else {
            // A continuation byte without a lead (0x80 to 0xBF) and a lead of 0xF8 or more end up
            // here.
            return false;
        }
        // The character takes n + 1 bytes, so one cut off by the end of the string is refused
        // before any byte beyond it is read.
        if (s.size() - i <= n) return false;
        for (std::size_t k = 1; k <= n; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // C0 80 gives 0, below its minimum of 0x80, and is refused as too long a form. F4 90 80 80
        // gives 0x110000, just above the limit.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}

std::string RequestFrame(std::uint64_t size)
{
    std::string out(kRequestMagic, 4);
    Put32(out, kVersion);
    // The low half goes first, which makes the two numbers one little-endian u64: 0x100000002 is
    // sent as 2 and then 1.
    Put32(out, static_cast<std::uint32_t>(size & 0xFFFFFFFFu));
    Put32(out, static_cast<std::uint32_t>(size >> 32));
    return out;
}

std::string OutputFrame(int stream, std::uint32_t length)
{
    return ReplyFrame(Reply::Output, stream, length);
}

bool ReadRequestFrame(std::string_view frame, std::uint64_t& size)
{
    if (frame.size() != kFrameBytes || frame.substr(0, 4) != std::string_view(kRequestMagic, 4) ||
        Get32(frame, 4) != kVersion)
        return false;
    // The size is only what the sender claims. No upper bound is applied here, so the caller has
    // to check it before relying on it.
    size = Get32(frame, 8) | (static_cast<std::uint64_t>(Get32(frame, 12)) << 32);
    return true;
}

std::string ReplyFrame(Reply kind, std::int32_t status, std::uint32_t flags)
{
    std::string out(kReplyMagic, 4);
    Put32(out, static_cast<std::uint32_t>(kind));
    // A negative status travels as its two's complement bits, and ReadReplyFrame() casts them
    // back, so -1 arrives as -1.
    Put32(out, static_cast<std::uint32_t>(status));
    Put32(out, flags);
    return out;
}

bool ReadReplyFrame(std::string_view frame, Reply& kind, std::int32_t& status, std::uint32_t& flags)
{
    if (frame.size() != kFrameBytes || frame.substr(0, 4) != std::string_view(kReplyMagic, 4)) return false;
    const std::uint32_t k = Get32(frame, 4);
    // Checked before the cast, so that kind holds one of the named values. A further Reply value
    // needs this upper bound raised too.
    if (k < 1 || k > 4) return false;
    kind = static_cast<Reply>(k);
    status = static_cast<std::int32_t>(Get32(frame, 8));
    flags = Get32(frame, 12);
    return true;
}

const char kOutputCutText[] =
    "the first copy printed more than this copy took in time (8 MiB unread): the rest of its output was dropped";

const char kCaptureCutText[] = "the first copy printed more than 8 MiB: the rest of its output was dropped";

void OutputSink::Begin(int stream, std::size_t size)
{
    // The flag stays set once raised, so no later piece is kept, however small. With 7 MiB kept, a
    // piece of 2 MiB sets it, and a 1 KiB piece after that is dropped too. The subtraction cannot
    // wrap, because kept_ does not pass the maximum.
    cut_ = cut_ || size > kMaxCapturedOutput - kept_;
    keep_ = !cut_;
    // This also discards a piece that was begun but not ended.
    piece_.clear();
    // With 0 left, Add() takes nothing, so the bytes of a dropped piece can still be passed to it.
    left_ = keep_ ? size : 0;
    if (!keep_) return;
    to_ = stream == 2 ? &err_ : &out_;
    piece_.reserve(size);
}

void OutputSink::Add(const char* text, std::size_t size)
{
    // Never more than announced: the bound holds whatever the first copy sends.
    const std::size_t n = std::min(size, left_);
    piece_.append(text, n);
    left_ -= n;
}

void OutputSink::End()
{
    if (!keep_) return;
    // Only here does a piece count and reach its stream's text. What is added is its real length,
    // which may be less than announced.
    kept_ += piece_.size();
    to_->append(piece_);
    keep_ = false;
}

void OutputSink::Into(Result& result)
{
    result.Output = std::move(out_);
    result.ErrorOutput = std::move(err_);
    // An error already in the result matters more than the cut and is kept. The strings are moved
    // out, so this is meant to be called once, at the end.
    if (cut_ && result.Error.empty()) result.Error = kCaptureCutText;
}

std::string RefusalText(std::int32_t refusal, bool present)
{
    // Tested before the switch, which has only the general words for Malformed and does not look
    // at present.
    if (!present && static_cast<Refusal>(refusal) == Refusal::Malformed)
        return "the first copy could not read the request: it may be of an older version, which takes no request "
               "that asks not to be presented (Options::Present)";
    switch (static_cast<Refusal>(refusal)) {
    case Refusal::NoHandler: return "the first copy takes no requests";
    case Refusal::Malformed: return "the first copy could not read the request";
    case Refusal::OtherName: return "the first copy runs under another name";
    case Refusal::TooLarge: return "the request is larger than the first copy takes";
    }
    // Reached for a number that has no name here, which is shown so that the report still tells
    // something.
    return "the first copy refused the request (" + std::to_string(refusal) + ")";
}

}  // namespace oneinstance::protocol
