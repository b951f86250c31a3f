// SPDX-License-Identifier: MIT
#include "EmbeddedResources.h"

#include <map>
#include <string_view>

namespace {

// Views of the executable's own static data: nothing is copied at start-up.
std::map<std::string, std::string_view>& Table()
{
    // Built on first use, so a registrar running during another source file's static
    // initialisation still finds a constructed map.
    static std::map<std::string, std::string_view> table;
    return table;
}

std::string Upper(std::string s)
{
    // Only ASCII letters change, whatever the locale: "MainIcon" and "MAINICON" share one key.
    for (char& ch : s)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return s;
}

}  // namespace

TEmbeddedResourceRegistrar::TEmbeddedResourceRegistrar(const char* name, const unsigned char* data, std::size_t size)
{
    // A name registered twice keeps the later data.
    Table()[Upper(name)] = std::string_view(reinterpret_cast<const char*>(data), size);
}

std::string_view FindEmbeddedResource(const std::string& name)
{
    auto it = Table().find(Upper(name));
    // A zero-length resource looks the same as a missing one here; the overload below tells them
    // apart.
    return it == Table().end() ? std::string_view() : it->second;
}

bool FindEmbeddedResource(const std::string& name, std::string& bytes)
{
    auto it = Table().find(Upper(name));
    // A miss leaves bytes untouched.
    if (it == Table().end()) return false;
    bytes.assign(it->second);
    return true;
}
