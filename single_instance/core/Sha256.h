// SPDX-License-Identifier: MIT
// SHA-256, for socket names that must stay short whatever the name.
#pragma once

#include <string>
#include <string_view>

namespace oneinstance {

// Lower-case hex of the digest.
std::string Sha256Hex(std::string_view bytes);

}  // namespace oneinstance
