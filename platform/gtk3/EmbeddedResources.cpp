#include "EmbeddedResources.h"

#include <map>

namespace {

std::map<std::string, std::string>& Table()
{
    static std::map<std::string, std::string> table;
    return table;
}

std::string Upper(std::string s)
{
    for (char& ch : s)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return s;
}

}  // namespace

TEmbeddedResourceRegistrar::TEmbeddedResourceRegistrar(const char* name, const unsigned char* data, std::size_t size)
{
    Table()[Upper(name)].assign(reinterpret_cast<const char*>(data), size);
}

bool FindEmbeddedResource(const std::string& name, std::string& bytes)
{
    auto it = Table().find(Upper(name));
    if (it == Table().end()) return false;
    bytes = it->second;
    return true;
}
