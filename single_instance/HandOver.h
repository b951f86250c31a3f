// What a later copy hands to the first one (TOneInstance::HandOverCommandLine):
// the guard's UniqueName, the later copy's working folder and its arguments,
// all UTF-8, as the bytes of one WM_COPYDATA. No OS is involved here, so the
// receiving side's checks can be tested and fuzzed on their own.
//
// The bytes, integers little-endian:
//   "OIHO"  u32 version (1)  u32 argument count
//   u32 length + bytes: UniqueName, working folder, each argument in order
// and nothing after the last argument.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// COPYDATASTRUCT.dwData of a hand-over ("OIH1"); other values are not ours.
constexpr std::uintptr_t kHandOverTag = 0x4F494831;

// The receiver takes no more than this: a Windows command line and a folder
// are at most 32767 UTF-16 units each, which UTF-8 makes at most 96 KiB each.
// It stays below what our X transport of WM_COPYDATA carries (200 KiB).
constexpr std::size_t kHandOverMaxBytes = 192 * 1024 + 64;
constexpr std::size_t kHandOverMaxArguments = 16384;

struct THandOver {
    std::string UniqueName;
    std::string WorkingFolder;
    std::vector<std::string> Arguments;
};

std::string EncodeHandOver(const THandOver& handOver);

// False, with out unspecified, unless bytes are one whole hand-over within the
// limits, every string valid UTF-8 without NUL, and name and folder not empty.
bool DecodeHandOver(std::string_view bytes, THandOver& out);

// Valid UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view s);
