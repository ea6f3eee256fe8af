// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/random_bytes.h"

#include <sys/random.h>

#include <cerrno>

namespace jyt {

// Repeats getrandom until the buffer is full, since one call may return fewer bytes or be
// interrupted by a signal. An n of 0 succeeds at once.
bool RandomBytes(void* out, size_t n) {
    auto* p = static_cast<unsigned char*>(out);
    size_t got = 0;
    while (got < n) {
        const ssize_t r = getrandom(p + got, n - got, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        got += size_t(r);
    }
    return true;
}

}  // namespace jyt
