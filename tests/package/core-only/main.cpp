// SPDX-License-Identifier: MIT
// The core alone, from the install: <OneInstance/Instance.h> resolves.
#include <OneInstance/Instance.h>

#include <cstdio>

int main()
{
    oneinstance::Instance instance("CoreOnly.Consumer");
    std::printf("%d\n", static_cast<int>(instance.GetRole()));
    return 0;
}
