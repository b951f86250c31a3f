// SPDX-License-Identifier: MIT
// Fuzzes what the first copy does with the bytes of a request (a Linux
// memfd's, a Windows WM_COPYDATA's): any input must end in a refusal or a
// request without NUL in any string (and, read as Windows does, valid
// UTF-8), never in a crash, a leak or undefined behaviour; what is taken
// encodes back to exactly the same bytes, so nothing is read past or beside
// the structure.
#include "Protocol.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace oneinstance;
using namespace oneinstance::protocol;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (Text text : {Text::Bytes, Text::Utf8}) {
        std::string name;
        Request r;
        if (!DecodeRequest(bytes, text, name, r)) continue;
        if (EncodeRequest(name, r) != bytes || name.empty()) std::abort();
        if (!r.HasCommandLine && (!r.Arguments.empty() || !r.Folder.empty())) std::abort();
        for (const std::string* s : {&name, &r.Folder, &r.ActivationToken})
            if (s->find('\0') != std::string::npos || (text == Text::Utf8 && !IsValidUtf8(*s))) std::abort();
        for (const std::string& a : r.Arguments)
            if (a.find('\0') != std::string::npos || (text == Text::Utf8 && !IsValidUtf8(a))) std::abort();
    }
    return 0;
}
