// SPDX-License-Identifier: MIT
// A consumer's own shared object (a plugin, another language's module) with
// the static library inside: its archive must be position-independent.
#include <OneInstance/Instance.h>

extern "C" int plugin_role(const char* name)
{
    oneinstance::Instance instance(name);
    return static_cast<int>(instance.GetRole());
}
