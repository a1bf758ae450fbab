#pragma once

#include <cstdint>

namespace commonutil {

// The element of the system's message queues and pumps: a message id, two parameters and an
// extra pointer, linked through `next` while it sits in a pool's free list.
struct Message {
    uint32_t msgId = 0;
    intptr_t param1 = 0;
    intptr_t param2 = 0;
    void* extra = nullptr;
    Message* next = nullptr;
};

}  // namespace commonutil
