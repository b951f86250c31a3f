// SPDX-License-Identifier: MIT
// Form compiler: turns a form's text description into the binary form stream
// that the program carries as a resource.
//     formc Unit1.lfm TFORM1.bin
#include "Errors.h"
#include "FormStream.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: formc FORM.lfm OUTPUT.bin\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "formc: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string bytes;
    try {
        bytes = WriteFormStream(ParseFormText(text));
    } catch (const EPlatformError& e) {
        std::fprintf(stderr, "%s: %s\n", argv[1], e.what());
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "formc: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
