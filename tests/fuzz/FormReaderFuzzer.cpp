// SPDX-License-Identifier: MIT
// Fuzzes the form reader: decoding a stream, and applying it to the main
// form class in design mode (so the guard makes no window and no application
// is needed). Any input must end in a result or a platform error, never in a
// crash, a leak or undefined behaviour; what decodes must encode back to the
// same objects.
#include "Errors.h"
#include "FormLoader.h"
#include "FormStream.h"
#include "Unit1.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    TStreamObject tree;
    try {
        tree = ReadFormStream(bytes);
    } catch (const EReadError&) {
        return 0;
    }
    if (!(ReadFormStream(WriteFormStream(tree)) == tree)) std::abort();

    TComponent designer(nullptr);
    designer.SetDesigning(true);
    auto* form = new TForm1(&designer);
    try {
        ApplyStreamObject(*form, tree);
    } catch (const EPlatformError&) {
    }
    delete form;
    return 0;
}
