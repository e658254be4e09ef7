#pragma once

#include <cerrno>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

#include "hv/common/Assert.h"

namespace hv::clientbox {

// A descriptor that a poll() loop watches beside its sockets, so that
// another thread can wake it.
class WakeEvent {
public:
    WakeEvent() : m_fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) { HV_ASSERT(m_fd >= 0); }
    ~WakeEvent() { close(m_fd); }
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    int Fd() const { return m_fd; }

    void Wake()
    {
        const uint64_t one = 1;
        ssize_t written;
        do {
            written = write(m_fd, &one, sizeof(one));
        } while (written < 0 && errno == EINTR);
    }

    // After poll reported it: ready for the next wake-up.
    void Drain()
    {
        uint64_t count = 0;
        while (read(m_fd, &count, sizeof(count)) < 0 && errno == EINTR) {
        }
    }

private:
    const int m_fd;
};

} // namespace hv::clientbox
