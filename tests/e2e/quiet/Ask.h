// SPDX-License-Identifier: MIT
// What the quiet-request programs share: the later copy's side, through the
// C++ or the C interface, and the first copy's handler. Only the first copy's
// window is the OS's own (QuietGtk3.cpp, QuietWin32.cpp).
//
// Later copy: quiet-ask [--no-present] [--capture] [--c] [--forget-launch] NAME ARG...
//   (--forget-launch: the launcher's DESKTOP_STARTUP_ID is taken out of the
//   environment first, as a toolkit does when it starts)
//   prints one line: "delivered=D status=S active=A output=HEX error-output=HEX error=TEXT";
//   an output longer than 64 bytes is given as LENGTH:C when it is all the
//   byte C (or LENGTH:mixed), and exits 0 (the line says the rest).
// First copy's handler: appends "request present=yes|no token=T ARG..." to the
// report, prints "out:ARG...\n" to the later copy's standard output and
// "err:ARG...\n" to its error (for a lone argument "mix", 8.25 MiB to both, see
// Handle()); returns 7.
#pragma once

#include <OneInstance/Instance.h>
#include <OneInstance/oneinstance.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace quiet {

inline std::string Shown(const std::string& bytes)
{
    if (bytes.size() > 64) {
        const bool same = bytes.find_first_not_of(bytes[0]) == std::string::npos;
        return std::to_string(bytes.size()) + (same ? ":" + bytes.substr(0, 1) : ":mixed");
    }
    static const char digits[] = "0123456789abcdef";
    std::string out = "";
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out.empty() ? "-" : out;
}

struct Asked {
    bool present = true, capture = false, c = false, forget = false;
    std::string name;
    std::vector<std::string> arguments;
};

// False on a command line that names no instance.
inline bool Parse(int argc, char** argv, Asked& asked)
{
    int i = 1;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
        if (!std::strcmp(argv[i], "--no-present"))
            asked.present = false;
        else if (!std::strcmp(argv[i], "--capture"))
            asked.capture = true;
        else if (!std::strcmp(argv[i], "--c"))
            asked.c = true;
        else if (!std::strcmp(argv[i], "--forget-launch"))
            asked.forget = true;
        else
            return false;
    }
    if (i >= argc) return false;
    asked.name = argv[i++];
    asked.arguments.assign(argv + i, argv + argc);
    return true;
}

inline void Say(bool delivered, int status, bool active, const std::string& output, const std::string& errorOutput,
                const std::string& error)
{
    std::printf("delivered=%d status=%d active=%d output=%s error-output=%s error=%s\n", delivered ? 1 : 0, status,
                active ? 1 : 0, Shown(output).c_str(), Shown(errorOutput).c_str(), error.empty() ? "-" : error.c_str());
    std::fflush(stdout);
}

// The later copy, through the C interface: its own instance of the name.
inline int AskInC(const Asked& asked, const char* folder)
{
    oneinstance_t* instance = oneinstance_new(asked.name.c_str(), 0);
    if (!instance || oneinstance_get_role(instance) != ONEINSTANCE_SECONDARY) {
        std::printf("not a later copy\n");
        oneinstance_free(instance);
        return 1;
    }
    oneinstance_set_present(instance, asked.present);
    oneinstance_set_capture_output(instance, asked.capture);
    std::vector<const char*> args;
    for (const std::string& a : asked.arguments) args.push_back(a.c_str());
    const oneinstance_result r = oneinstance_hand_over_arguments(instance, args.data(), args.size(), folder);
    std::size_t outLength = 0, errLength = 0;
    const char* out = oneinstance_output(instance, &outLength);
    const char* err = oneinstance_error_output(instance, &errLength);
    Say(r.delivered, r.exit_status, r.active, std::string(out, outLength), std::string(err, errLength), r.error);
    oneinstance_free(instance);
    return 0;
}

// The later copy, through the C++ interface, on the instance that found the
// name held.
inline int Ask(oneinstance::Instance& instance, const std::vector<std::string>& arguments, const char* folder)
{
    const oneinstance::Result r = instance.HandOver(arguments, folder);
    Say(r.Delivered, r.ExitStatus, r.Active, r.Output, r.ErrorOutput, r.Error);
    return 0;
}

inline int Handle(const oneinstance::Request& r, const std::string& report)
{
    std::string line = std::string(r.Present ? "request present=yes" : "request present=no") + " token=" +
                       (r.ActivationToken.empty() ? "-" : r.ActivationToken);
    std::string joined;
    for (const std::string& a : r.Arguments) joined += " " + a;
    {
        std::ofstream(report, std::ios::app) << line << joined << "\n";
    }
    if (r.Arguments.size() == 1 && r.Arguments[0] == "mix") {
        // 7.5 MiB in prints of 512 KiB, 'x' to the standard output and 'y' to
        // the error by turns; then 768 KiB of 'x', which does not fit in the
        // 8 MiB a capturing later copy keeps, and one byte, which would.
        const std::string half(512 * 1024, 'x'), other(512 * 1024, 'y');
        for (int i = 0; i < 15; ++i) i % 2 ? r.PrintError(other) : r.Print(half);
        r.Print(std::string(768 * 1024, 'x'));
        r.Print("z");
        return 7;
    }
    r.Print("out:" + joined + "\n");
    r.PrintError("err:" + joined + "\n");
    return 7;
}

}  // namespace quiet
