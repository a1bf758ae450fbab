#pragma once

#include "base/Message.h"

namespace commonutil {

// Something that handles items of type T, one at a time.
template <class T>
class IHandler {
public:
    virtual ~IHandler() = default;
    // True when the item was taken (the handler has given it back to its pool); false leaves
    // the item with the caller, which gives it back.
    virtual bool HandleProcess(T item) = 0;
};

// A handler of pump messages, registered with a pump per message id.
class IMsgHandler : public IHandler<Message*> {};

}  // namespace commonutil
