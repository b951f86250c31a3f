// SPDX-License-Identifier: MIT
// Builds and links against one component of the installed package.
#ifdef HELPER_HEADER
#include HELPER_HEADER
#endif
#include <OneInstance/Instance.h>

int main()
{
    return oneinstance::Instance::kMaxConnections > 0 ? 0 : 1;
}
