#pragma once

// Writing all of a text to a POSIX descriptor: the one loop for it, header-only, so that
// the checker's step runner, which links nothing of the labs, writes its reports by it too.

#ifndef _WIN32
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string_view>

namespace lab {

// Writes all of `text` to `descriptor`, again after EINTR; false where a write fails.
inline bool writeAll(int descriptor, std::string_view text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = ::write(descriptor, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

}  // namespace lab
#endif
