// SPDX-License-Identifier: MIT
// Must not compile against OneInstance::Core: the library's include path is
// PREFIX/include alone, so the platform's headers (and the library's own
// sources) never stand in for a project's own.
#include <Types.h>

int main() { return 0; }
