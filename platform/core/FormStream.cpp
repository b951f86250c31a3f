// SPDX-License-Identifier: MIT
#include "FormStream.h"

#include "Errors.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace {

// Deeper nesting than any real form has; keeps hostile input off the stack.
constexpr int kMaxDepth = 64;
// Four characters without a terminating zero; ReadRoot checks them and Finish writes them.
constexpr std::string_view kSignature = "TPF0";

// ---- binary reading ---------------------------------------------------------

class BinaryReader {
public:
    // Keeps a view, not a copy, so the caller's bytes must outlive the reader.
    explicit BinaryReader(std::string_view bytes) : bytes_(bytes) {}

    TStreamObject ReadRoot()
    {
        if (bytes_.size() < kSignature.size() || bytes_.substr(0, kSignature.size()) != kSignature)
            Fail("invalid stream format: the signature is not TPF0");
        pos_ = kSignature.size();
        TStreamObject root = ReadObject(0);
        // Leftover bytes are an error, so two objects in a row or padding after the root are
        // refused.
        if (pos_ != bytes_.size()) Fail("unexpected data after the end of the root object");
        return root;
    }

private:
    [[noreturn]] void Fail(const std::string& what) const
    {
        throw EReadError("Form stream error at byte " + std::to_string(pos_) + ": " + what);
    }

    std::uint8_t Byte()
    {
        if (pos_ >= bytes_.size()) Fail("the stream ends early");
        return static_cast<std::uint8_t>(bytes_[pos_++]);
    }

    // Looks without moving on. ReadObject uses it to tell a closing 0 from the length byte of
    // another name.
    std::uint8_t PeekByte()
    {
        if (pos_ >= bytes_.size()) Fail("the stream ends early");
        return static_cast<std::uint8_t>(bytes_[pos_]);
    }

    std::string Bytes(std::uint64_t count)
    {
        // Compares with what is left instead of computing pos_ + count, which could wrap. pos_
        // never passes the end, so the subtraction cannot go below zero. The test comes before the
        // copy, so a huge length in a short stream allocates nothing.
        if (count > bytes_.size() - pos_) Fail("the stream ends early");
        std::string s(bytes_.substr(pos_, static_cast<std::size_t>(count)));
        pos_ += static_cast<std::size_t>(count);
        return s;
    }

    std::uint64_t LittleEndian(int size)
    {
        std::uint64_t v = 0;
        // The first byte is the lowest: 2C 01 gives 0x2C + (0x01 << 8) = 300. The widening before
        // the shift keeps high bytes from being lost or turning negative.
        for (int i = 0; i < size; ++i) v |= static_cast<std::uint64_t>(Byte()) << (8 * i);
        return v;
    }

    // The length byte limits the result to 255 bytes; a length of 0 gives an empty string.
    std::string ShortString() { return Bytes(Byte()); }

    std::string Name(const char* what)
    {
        std::string s = ShortString();
        // A property or class name cannot be empty, because a 0 in its length byte is what closes
        // a list.
        if (s.empty()) Fail(std::string("empty ") + what);
        return s;
    }

    TStreamValue Value()
    {
        const std::size_t at = pos_;
        switch (static_cast<TValueType>(Byte())) {
        // The narrowing casts restore the sign: the byte FF is read as 255 and becomes -1 as an
        // int8. Without them each negative number would come out as a large positive one.
        case TValueType::vaInt8: return TStreamValue::Integer(static_cast<std::int8_t>(LittleEndian(1)));
        case TValueType::vaInt16: return TStreamValue::Integer(static_cast<std::int16_t>(LittleEndian(2)));
        case TValueType::vaInt32: return TStreamValue::Integer(static_cast<std::int32_t>(LittleEndian(4)));
        case TValueType::vaString: return TStreamValue::String(ShortString());
        case TValueType::vaIdent: return TStreamValue::Ident(Name("identifier"));
        case TValueType::vaFalse: return TStreamValue::Boolean(false);
        case TValueType::vaTrue: return TStreamValue::Boolean(true);
        // Both long forms have a four-byte length and become the same String value; which tag was
        // used is not kept.
        case TValueType::vaLString:
        case TValueType::vaUTF8String: return TStreamValue::String(Bytes(LittleEndian(4)));
        // Goes back to the tag so that the error gives its offset and PeekByte can read it again
        // for the message.
        default: pos_ = at; Fail("unsupported value type " + std::to_string(static_cast<int>(PeekByte())));
        }
    }

    TStreamObject ReadObject(int depth)
    {
        // The root has depth 0, so 64 levels of children below it are accepted and the next one
        // fails.
        if (depth > kMaxDepth) Fail("objects nested too deeply");
        TStreamObject obj;
        obj.ClassName = Name("class name");
        // Unlike the class name, the object name may be empty.
        obj.Name = ShortString();
        // Properties come first, then children, each list ending at a 0 byte. An object with
        // neither therefore ends in two 0 bytes.
        while (PeekByte() != 0) {
            TStreamProperty prop;
            prop.Name = Name("property name");
            prop.Value = Value();
            obj.Properties.push_back(std::move(prop));
        }
        // Steps over the 0 that PeekByte has just seen; no bounds check is needed here.
        ++pos_;
        while (PeekByte() != 0) obj.Children.push_back(ReadObject(depth + 1));
        ++pos_;
        return obj;
    }

    std::string_view bytes_;
    std::size_t pos_ = 0;
};

// ---- binary writing ---------------------------------------------------------

class BinaryWriter {
public:
    std::string Finish(const TStreamObject& root)
    {
        out_ = kSignature;
        WriteObject(root);
        // Moves the buffer out, so a writer is good for one Finish.
        return std::move(out_);
    }

private:
    void LittleEndian(std::uint64_t v, int size)
    {
        // Writes the low bytes first. A negative number keeps its two's complement form: -2
        // written in one byte is FE, which the reader's cast turns back into -2.
        for (int i = 0; i < size; ++i) out_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }

    void ShortString(const std::string& s)
    {
        // The length has to fit in one byte. Value calls this for strings only after checking
        // their size, so the exception concerns names and identifiers.
        if (s.size() > 255) throw EPlatformError("name too long for a form stream: " + s.substr(0, 40) + "...");
        out_.push_back(static_cast<char>(s.size()));
        out_ += s;
    }

    void Value(const TStreamValue& v)
    {
        switch (v.Kind) {
        case TStreamKind::Integer:
            // Tries the narrowest range first: 127 takes one byte, 128 takes two. 300 is written
            // as 03 2C 01, the tag and then the value.
            if (v.Int >= INT8_MIN && v.Int <= INT8_MAX) {
                Tag(TValueType::vaInt8);
                LittleEndian(static_cast<std::uint64_t>(v.Int), 1);
            } else if (v.Int >= INT16_MIN && v.Int <= INT16_MAX) {
                Tag(TValueType::vaInt16);
                LittleEndian(static_cast<std::uint64_t>(v.Int), 2);
            } else if (v.Int >= INT32_MIN && v.Int <= INT32_MAX) {
                Tag(TValueType::vaInt32);
                LittleEndian(static_cast<std::uint64_t>(v.Int), 4);
            } else {
                throw EPlatformError("integer out of range for a form stream: " + std::to_string(v.Int));
            }
            break;
        case TStreamKind::String: {
            // Plain ASCII up to 255 bytes takes the short form, longer ASCII takes vaLString, and
            // text with any byte from 0x80 up takes vaUTF8String even when short. A lone é, two
            // bytes in UTF-8, gets the tag, the length 02 00 00 00 and then C3 A9.
            bool ascii = true;
            for (char ch : v.Str) ascii = ascii && static_cast<unsigned char>(ch) < 0x80;
            if (ascii && v.Str.size() <= 255) {
                Tag(TValueType::vaString);
                ShortString(v.Str);
            } else {
                Tag(ascii ? TValueType::vaLString : TValueType::vaUTF8String);
                LittleEndian(v.Str.size(), 4);
                out_ += v.Str;
            }
            break;
        }
        case TStreamKind::Ident:
            Tag(TValueType::vaIdent);
            ShortString(v.Str);
            break;
        case TStreamKind::Boolean: Tag(v.Int ? TValueType::vaTrue : TValueType::vaFalse); break;
        }
    }

    void Tag(TValueType t) { out_.push_back(static_cast<char>(t)); }

    // Must write the fields in the order in which ReadObject reads them; both closing zeros are
    // written even when the lists are empty.
    void WriteObject(const TStreamObject& obj)
    {
        ShortString(obj.ClassName);
        ShortString(obj.Name);
        for (const TStreamProperty& p : obj.Properties) {
            ShortString(p.Name);
            Value(p.Value);
        }
        out_.push_back(0);
        for (const TStreamObject& child : obj.Children) WriteObject(child);
        out_.push_back(0);
    }

    std::string out_;
};

// ---- text parsing -----------------------------------------------------------

class TextParser {
public:
    // Holds a view of the text, which must stay alive while parsing.
    explicit TextParser(std::string_view text) : text_(text) {}

    TStreamObject ParseRoot()
    {
        TStreamObject root = ParseObject(0);
        // Blank space and comments may follow the last 'end'; anything else is an error.
        SkipSpace();
        if (pos_ != text_.size()) Fail("text after the final 'end'");
        return root;
    }

private:
    [[noreturn]] void Fail(const std::string& what) const
    {
        // Lines are counted only when an error is raised, by the newlines before pos_, so parsing
        // itself keeps no line number.
        int line = 1;
        for (std::size_t i = 0; i < pos_ && i < text_.size(); ++i) line += text_[i] == '\n';
        throw EReadError("Form text error at line " + std::to_string(line) + ": " + what);
    }

    void SkipSpace()
    {
        // Loops because blanks and comments can alternate. A comment stops at its newline, which
        // the next round skips as a blank. Quoted text is read without this method, so // inside a
        // string is kept.
        while (pos_ < text_.size()) {
            if (std::isspace(static_cast<unsigned char>(text_[pos_]))) {
                ++pos_;
            } else if (text_.substr(pos_, 2) == "//") {
                while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
            } else {
                break;
            }
        }
    }

    bool AtIdentStart()
    {
        // Moves pos_ past blanks even when the answer is false; ParseObject relies on that when it
        // marks the start of a word.
        SkipSpace();
        return pos_ < text_.size() && (std::isalpha(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_');
    }

    // Keywords and the boolean constants are Pascal's: any letter case.
    static bool IsWord(const std::string& id, std::string_view word)
    {
        // The lengths are compared first, since std::equal with one end iterator would otherwise
        // read past a shorter word.
        return id.size() == word.size() && std::equal(id.begin(), id.end(), word.begin(), [](char a, char b) {
                   return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
               });
    }

    std::string Ident()
    {
        if (!AtIdentStart()) Fail("identifier expected");
        std::size_t start = pos_;
        // Dots belong to the name, so Font.Size is one property name, looked up whole. Digits are
        // accepted after the first character only.
        while (pos_ < text_.size() &&
               (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_' || text_[pos_] == '.'))
            ++pos_;
        return std::string(text_.substr(start, pos_ - start));
    }

    void Expect(char ch)
    {
        SkipSpace();
        if (pos_ >= text_.size() || text_[pos_] != ch) Fail(std::string("'") + ch + "' expected");
        ++pos_;
    }

    // Splits the code into groups of six bits behind a lead byte that tells the length. 233 (é)
    // gives C0 | 3 = C3 and 80 | 29 = A9; 0x20AC (€) gives E2 82 AC.
    static void AppendUtf8(std::string& out, std::uint32_t cp)
    {
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }

    // 'quoted' and #code pieces, joined directly or with '+'.
    std::string StringValue()
    {
        std::string s;
        // Each round reads one piece, and anything that is neither a quote nor # ends the string.
        // Pieces may stand on separate lines, since blanks between them are skipped: 'A'#13#10'B'
        // gives four characters.
        for (;;) {
            SkipSpace();
            if (pos_ < text_.size() && text_[pos_] == '\'') {
                ++pos_;
                for (;;) {
                    // A quoted piece has to close on its own line, so a missing quote is reported
                    // there instead of swallowing the following lines.
                    if (pos_ >= text_.size() || text_[pos_] == '\n') Fail("unterminated string");
                    if (text_[pos_] == '\'') {
                        // Two quotes in a row stand for one: 'It''s' gives It's.
                        if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '\'') {
                            s.push_back('\'');
                            pos_ += 2;
                            continue;
                        }
                        ++pos_;
                        break;
                    }
                    s.push_back(text_[pos_++]);
                }
            } else if (pos_ < text_.size() && text_[pos_] == '#') {
                ++pos_;
                std::uint32_t cp = 0;
                std::size_t start = pos_;
                while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) {
                    cp = cp * 10 + static_cast<std::uint32_t>(text_[pos_++] - '0');
                    // Checked after every digit, so cp is at most 0x10FFFF before the next
                    // multiplication and the 32-bit value cannot wrap.
                    if (cp > 0x10FFFF) Fail("character code out of range");
                }
                if (pos_ == start) Fail("character code expected after '#'");
                AppendUtf8(s, cp);
            } else {
                break;
            }
            SkipSpace();
            // The plus is optional, but once written it must be followed by another piece.
            if (pos_ < text_.size() && text_[pos_] == '+') {
                ++pos_;
                SkipSpace();
                if (pos_ >= text_.size() || (text_[pos_] != '\'' && text_[pos_] != '#'))
                    Fail("string expected after '+'");
            }
        }
        return s;
    }

    std::int64_t IntegerValue()
    {
        bool negative = false;
        // Value calls this only when it has seen a digit, a sign or $, so there is a character to
        // read. The sign goes before the $: -$10 is -16.
        if (text_[pos_] == '-' || text_[pos_] == '+') negative = text_[pos_++] == '-';
        int base = 10;
        if (pos_ < text_.size() && text_[pos_] == '$') {
            base = 16;
            ++pos_;
        }
        std::size_t start = pos_;
        std::int64_t v = 0;
        while (pos_ < text_.size() && std::isxdigit(static_cast<unsigned char>(text_[pos_]))) {
            char ch = static_cast<char>(std::tolower(static_cast<unsigned char>(text_[pos_])));
            int digit = std::isdigit(static_cast<unsigned char>(ch)) ? ch - '0' : ch - 'a' + 10;
            // isxdigit also accepts a to f in decimal numbers; this stops there and leaves the
            // letter for the next read. With base 16, $1F gives 1 * 16 + 15 = 31.
            if (digit >= base) break;
            // The limit is rearranged so that the test itself cannot overflow; it holds exactly
            // when v * base + digit would still fit.
            if (v > (std::numeric_limits<std::int64_t>::max() - digit) / base) Fail("integer out of range");
            v = v * base + digit;
            ++pos_;
        }
        if (pos_ == start) Fail("integer expected");
        // v is never negative here, so the negation cannot overflow. The lowest 64-bit number is
        // out of reach, because its magnitude is refused above.
        return negative ? -v : v;
    }

    TStreamValue Value()
    {
        SkipSpace();
        if (pos_ >= text_.size()) Fail("value expected");
        // The first character alone decides the kind of value; there is no backtracking between
        // kinds.
        char ch = text_[pos_];
        if (ch == '\'' || ch == '#') return TStreamValue::String(StringValue());
        if (std::isdigit(static_cast<unsigned char>(ch)) || ch == '-' || ch == '+' || ch == '$')
            return TStreamValue::Integer(IntegerValue());
        if (AtIdentStart()) {
            std::string id = Ident();
            // The boolean words are taken out first. Any other identifier stays as text, because
            // only the loader knows whether the property wants an enumeration name or a method.
            if (IsWord(id, "True") || IsWord(id, "False")) return TStreamValue::Boolean(IsWord(id, "True"));
            return TStreamValue::Ident(id);
        }
        Fail(std::string("unsupported value starting with '") + ch + "'");
    }

    TStreamObject ParseObject(int depth)
    {
        // The same limit as in the binary reader, so nesting accepted in one form is accepted in
        // the other.
        if (depth > kMaxDepth) Fail("objects nested too deeply");
        if (!IsWord(Ident(), "object")) Fail("'object' expected");
        TStreamObject obj;
        // The text gives the object name before the class, the reverse of the binary order, and
        // requires it: an object without a name is an error here though the binary form allows
        // one.
        obj.Name = Ident();
        Expect(':');
        obj.ClassName = Ident();
        for (;;) {
            if (!AtIdentStart()) Fail("property, 'object' or 'end' expected");
            // ParseObject expects to read the word 'object' itself, so on a child the position
            // goes back to this mark before the recursive call.
            std::size_t mark = pos_;
            std::string word = Ident();
            if (IsWord(word, "end")) break;
            if (IsWord(word, "object")) {
                pos_ = mark;
                obj.Children.push_back(ParseObject(depth + 1));
                continue;
            }
            // The binary form puts all properties before the children, and the tree keeps them in
            // separate lists, so a late property could not keep its place.
            if (!obj.Children.empty()) Fail("property after a child object");
            Expect('=');
            obj.Properties.push_back({word, Value()});
        }
        return obj;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace

TStreamObject ReadFormStream(std::string_view bytes)
{
    // A new reader for each call, so nothing carries over from one stream to the next; the tree
    // returned owns its strings and does not refer to bytes.
    return BinaryReader(bytes).ReadRoot();
}

std::string WriteFormStream(const TStreamObject& root)
{
    // A failure throws before anything is returned, so callers get a whole stream or none.
    return BinaryWriter().Finish(root);
}

TStreamObject ParseFormText(std::string_view text)
{
    // Gives the same kind of tree as ReadFormStream, so parsed text can go straight to
    // WriteFormStream or ApplyStreamObject.
    return TextParser(text).ParseRoot();
}
