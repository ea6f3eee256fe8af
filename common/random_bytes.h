// SPDX-License-Identifier: GPL-3.0-or-later
// Secret random bytes from the kernel (tokens, session keys, salts).
#pragma once

#include <cstddef>

namespace jyt {

// Fills n bytes; false (and nothing to use) when the kernel gave none.
bool RandomBytes(void* out, size_t n);

}  // namespace jyt
