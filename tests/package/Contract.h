// SPDX-License-Identifier: MIT
// What the desktop rows' programs share, whatever their toolkit: the first
// copy's answer to a request, and the later copy's report of its result.
//   first copy: prints "request COUNT folder=HEX token=HEX :HEX..." (every
//     string hex-encoded) and answers COUNT + 10;
//   later copy: prints "delivered STATUS active=yes|no" and ends with STATUS,
//     or says why it was not delivered and ends with 1.
#pragma once

#include <OneInstance/Instance.h>

#include <cstdio>
#include <string>

namespace contract {

inline std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

inline int Answer(const oneinstance::Request& r)
{
    std::string line = "request " + std::to_string(r.Arguments.size()) + " folder=" + Hex(r.Folder) +
                       " token=" + Hex(r.ActivationToken);
    for (const std::string& a : r.Arguments) line += " :" + Hex(a);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    return static_cast<int>(r.Arguments.size()) + 10;
}

inline int Report(const char* program, const oneinstance::Result& r)
{
    if (!r.Delivered) {
        std::fprintf(stderr, "%s: not delivered: %s\n", program, r.Error.c_str());
        return 1;
    }
    std::printf("delivered %d active=%s\n", r.ExitStatus, r.Active ? "yes" : "no");
    return r.ExitStatus;
}

}  // namespace contract
