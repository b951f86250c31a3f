// SPDX-License-Identifier: MIT
// Resources compiled into the executable (the Linux counterpart of the
// Win32 resource section): the build generates a source file that registers
// each one by name at start-up, so nothing is read from disk at run time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

struct TEmbeddedResourceRegistrar {
    TEmbeddedResourceRegistrar(const char* name, const unsigned char* data, std::size_t size);
};

bool FindEmbeddedResource(const std::string& name, std::string& bytes);
// Without a copy; empty when there is no such resource.
std::string_view FindEmbeddedResource(const std::string& name);
