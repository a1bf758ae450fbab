#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <tuple>
#include <utility>

namespace meetingcore {

// The base of every typed server message. A handler knows the concrete kind from the command
// number and checks it with SessionMsgCast; a message of another kind is ignored.
class SessionMsg {
public:
    virtual ~SessionMsg() = default;
};

// A message holding one value.
template <class T>
class SessionMsgSingleData final : public SessionMsg {
public:
    using ValueType = T;

    SessionMsgSingleData() = default;
    explicit SessionMsgSingleData(T value) : data(std::move(value)) {}

    T data{};
};

// A message holding a tuple of values in template order; a handler reads element k.
template <class... T>
class SessionMsgMultiData final : public SessionMsg {
public:
    using TupleType = std::tuple<T...>;

    SessionMsgMultiData() = default;
    explicit SessionMsgMultiData(T... values) : data(std::move(values)...) {}

    template <std::size_t K>
    auto& Get() {
        return std::get<K>(data);
    }
    template <std::size_t K>
    const auto& Get() const {
        return std::get<K>(data);
    }

    TupleType data;
};

// The message as the concrete kind M, or null when it is of another kind (or missing).
template <class M>
const M* SessionMsgCast(const SessionMsg* msg) {
    return dynamic_cast<const M*>(msg);
}
template <class M>
const M* SessionMsgCast(const std::shared_ptr<SessionMsg>& msg) {
    return dynamic_cast<const M*>(msg.get());
}

// What an owner's callback receives for one session record.
struct SessionData {
    uint32_t session = 0;             // the record's session number
    uint32_t command = 0;             // 0 for the session events
    std::shared_ptr<SessionMsg> msg;  // empty for session events and commands without a body
};

}  // namespace meetingcore
