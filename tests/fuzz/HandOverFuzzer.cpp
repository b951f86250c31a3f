// Fuzzes what the first copy does with the bytes of a WM_COPYDATA that claims
// to be a hand-over: any input must end in a refusal or a hand-over whose
// every string is valid UTF-8 without NUL, never in a crash, a leak or
// undefined behaviour; what is taken encodes back to exactly the same bytes,
// so nothing is read past or beside the structure.
#include "HandOver.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    THandOver h;
    if (!DecodeHandOver(bytes, h)) return 0;
    if (EncodeHandOver(h) != bytes) std::abort();
    if (h.UniqueName.empty() || h.WorkingFolder.empty() || h.Arguments.size() > kHandOverMaxArguments) std::abort();
    for (const std::string* s : {&h.UniqueName, &h.WorkingFolder})
        if (!IsValidUtf8(*s) || s->find('\0') != std::string::npos) std::abort();
    for (const std::string& a : h.Arguments)
        if (!IsValidUtf8(a) || a.find('\0') != std::string::npos) std::abort();
    return 0;
}
