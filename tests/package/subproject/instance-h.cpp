// SPDX-License-Identifier: MIT
// Must not compile against OneInstance::Core: its headers are
// <OneInstance/...>, and the folder they are in is not on the path.
#include <Instance.h>

int main() { return 0; }
