/*
 * Turns a hand-over into one flat byte string and back. The encoder checks no limits, so the
 * decoder does: it walks the bytes once with a Reader, in the order they were written, and stops
 * at the first field that does not fit. Each string must also pass IsValidUtf8 on the way.
 */
#include "HandOver.h"

namespace {

constexpr char kMagic[4] = {'O', 'I', 'H', 'O'};
constexpr std::uint32_t kVersion = 1;

// Least significant byte first, whatever the machine's own order: 0x0102 goes out as 02 01 00 00.
void Put32(std::string& out, std::uint32_t v)
{
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

void PutString(std::string& out, const std::string& s)
{
    Put32(out, static_cast<std::uint32_t>(s.size()));
    out += s;
}

// at_ never passes the end of bytes_, so the unsigned subtractions cannot wrap. A String that
// fails may already have consumed its length, so reading must not go on after a failure.
class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    bool U32(std::uint32_t& v)
    {
        if (bytes_.size() - at_ < 4) return false;
        v = 0;
        // Through unsigned char: where char is signed, a byte such as 0x80 would otherwise
        // sign-extend into the higher bits.
        for (int i = 0; i < 4; ++i)
            v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes_[at_ + i])) << (8 * i);
        at_ += 4;
        return true;
    }
    bool String(std::string& s)
    {
        std::uint32_t n = 0;
        if (!U32(n) || bytes_.size() - at_ < n) return false;
        const std::string_view v = bytes_.substr(at_, n);
        if (v.find('\0') != std::string_view::npos || !IsValidUtf8(v)) return false;
        s.assign(v);
        at_ += n;
        return true;
    }
    bool Magic()
    {
        if (bytes_.substr(0, 4) != std::string_view(kMagic, 4)) return false;
        at_ = 4;
        return true;
    }
    bool AtEnd() const { return at_ == bytes_.size(); }
    std::size_t Left() const { return bytes_.size() - at_; }

private:
    std::string_view bytes_;
    std::size_t at_ = 0;
};

}  // namespace

std::string EncodeHandOver(const THandOver& handOver)
{
    std::string out(kMagic, 4);
    Put32(out, kVersion);
    Put32(out, static_cast<std::uint32_t>(handOver.Arguments.size()));
    PutString(out, handOver.UniqueName);
    PutString(out, handOver.WorkingFolder);
    for (const std::string& a : handOver.Arguments) PutString(out, a);
    return out;
}

bool DecodeHandOver(std::string_view bytes, THandOver& out)
{
    if (bytes.size() > kHandOverMaxBytes) return false;
    Reader r(bytes);
    std::uint32_t version = 0, count = 0;
    if (!r.Magic() || !r.U32(version) || version != kVersion || !r.U32(count)) return false;
    // Each argument takes at least its length: a count the bytes cannot hold
    // is refused before anything is reserved for it.
    if (count > kHandOverMaxArguments || count > r.Left() / 4) return false;
    // Filled aside and moved out at the end, so a refusal leaves out untouched.
    THandOver h;
    if (!r.String(h.UniqueName) || h.UniqueName.empty()) return false;
    if (!r.String(h.WorkingFolder) || h.WorkingFolder.empty()) return false;
    h.Arguments.resize(count);
    for (std::string& a : h.Arguments)
        if (!r.String(a)) return false;
    if (!r.AtEnd()) return false;
    out = std::move(h);
    return true;
}

bool IsValidUtf8(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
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
            return false;
        }
        // The lead byte counts too: with n = 2 and only 2 bytes left, the sequence is cut short.
        if (s.size() - i <= n) return false;
        for (std::size_t k = 1; k <= n; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // min catches overlong forms: C0 AF decodes to 0x2F, below 0x80, and is refused.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}
