// SPDX-License-Identifier: MIT
// The streamed-form format, independent of any component: a tree of objects
// with named, tagged property values, its binary encoding and its text form.
//
// Binary: "TPF0", then one object. An object is its class name and its object
// name as short strings, its properties (short-string name, tagged value)
// closed by a 0 byte, then its child objects closed by a 0 byte. A short
// string is one length byte and the bytes. Integers are little-endian and take
// the smallest tag that holds them.
//
// Text: the usual
//     object Form1: TForm1
//       Caption = 'Form1'
//       object Button1: TButton ... end
//     end
// with its keywords and True and False in any letter case; names are kept as
// written (what they name is matched in any case too: FormLoader.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class TValueType : std::uint8_t {
    vaNull = 0,
    vaInt8 = 2,
    vaInt16 = 3,
    vaInt32 = 4,
    vaString = 6,
    vaIdent = 7,
    vaFalse = 8,
    vaTrue = 9,
    vaLString = 12,
    vaUTF8String = 20,
};

enum class TStreamKind { Integer, String, Ident, Boolean };

// The value of one streamed property, reduced to what it means.
struct TStreamValue {
    TStreamKind Kind = TStreamKind::Integer;
    std::int64_t Int = 0;  // Integer; Boolean as 0/1
    std::string Str;       // String (bytes as stored, UTF-8 for text), Ident

    static TStreamValue Integer(std::int64_t v) { return {TStreamKind::Integer, v, {}}; }
    static TStreamValue String(std::string s) { return {TStreamKind::String, 0, std::move(s)}; }
    static TStreamValue Ident(std::string s) { return {TStreamKind::Ident, 0, std::move(s)}; }
    static TStreamValue Boolean(bool b) { return {TStreamKind::Boolean, b ? 1 : 0, {}}; }

    bool operator==(const TStreamValue& o) const { return Kind == o.Kind && Int == o.Int && Str == o.Str; }
};

struct TStreamProperty {
    std::string Name;
    TStreamValue Value;
    bool operator==(const TStreamProperty& o) const { return Name == o.Name && Value == o.Value; }
};

struct TStreamObject {
    std::string ClassName;
    std::string Name;
    std::vector<TStreamProperty> Properties;
    std::vector<TStreamObject> Children;

    bool operator==(const TStreamObject& o) const
    {
        return ClassName == o.ClassName && Name == o.Name && Properties == o.Properties && Children == o.Children;
    }
};

// Throws EReadError (with the byte offset) on anything that is not exactly
// one well-formed object.
TStreamObject ReadFormStream(std::string_view bytes);
// Throws EPlatformError for what the encoding cannot hold (a name longer
// than 255 bytes, an integer beyond 32 bits).
std::string WriteFormStream(const TStreamObject& root);

// Throws EReadError with the line number on bad text.
TStreamObject ParseFormText(std::string_view text);
