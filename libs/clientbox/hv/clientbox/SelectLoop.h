#pragma once

#include <cstdint>

#include "hv/common/SharedPtr.h"

namespace hv::clientbox {

// What the select loop needs of a socket it serves. Called on the loop's
// thread without the loop's lock held.
class SocketSelected {
public:
    virtual void OnReadable() = 0;
    // The handle reported an error or a hang-up.
    virtual void OnException() = 0;
    virtual int GetSocketHandle() = 0;
    virtual bool ShouldRemove() = 0;

protected:
    ~SocketSelected() = default;
};

// The one thread that watches every registered TCP socket of the process
// for incoming data, with poll(): every socket is watched in every pass and
// each readable one is served once a pass, so a busy socket cannot starve
// the others. It sleeps until a socket is readable or a new one is added.
// The loop holds sockets weakly and forgets one that is gone or asks to be
// removed.
class SelectLoop {
public:
    class ThreadSharedData;

    SelectLoop();
    // Lets the thread end at its next wake-up; nothing in the launcher does it.
    ~SelectLoop();
    SelectLoop(const SelectLoop&) = delete;
    SelectLoop& operator=(const SelectLoop&) = delete;

    // The process-wide loop, started on first use.
    static SelectLoop& GetInstance();

    void Add(const hv::common::SharedPtr<SocketSelected>& socket);
    // Makes the loop look at its sockets again, as when one has closed.
    void Wake();

    // Diagnostics for tests.
    uint32_t GetSocketCount();
    bool IsLoopThread() const;

private:
    hv::common::SharedPtr<ThreadSharedData> m_data;
};

} // namespace hv::clientbox
