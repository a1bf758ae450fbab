/*
 * Declares the abstract call registry and CallInfoMap, the map type it hands out. That map orders
 * calls by their 32-bit call id.
 */
#pragma once

#include <cstdint>
#include <list>
#include <map>

#include "records/CallInfo.h"

namespace meetingcore {

using CallInfoMap = std::map<uint32_t, CallInfo>;

// The calls a meeting places to terminals, by call id and by dialled number. Used on the
// message thread only.
class ICallInfoManager {
public:
    virtual ~ICallInfoManager() = default;
    virtual void Clear() = 0;
    // Returns a reference to the registry's own map, not a copy.
    virtual CallInfoMap& GetCallMap() = 0;
    virtual bool AddOrUpdateCall(const CallInfo& call) = 0;
    virtual bool RemoveCall(const CallInfo& call) = 0;
    virtual bool HasCalls() = 0;
    virtual bool IsNumberBusy(const WBASELIB::WString& number) = 0;
    virtual bool SetCallState(uint32_t callId, int32_t state) = 0;
    virtual bool SetCallFlag(uint32_t callId, uint8_t value) = 0;
    virtual bool GetCall(CallInfo& inOut) = 0;
    virtual void AddCallID(uint32_t callId) = 0;
    virtual bool HasNumber(const WBASELIB::WString& number) = 0;
    // Pointers returned here and by FindCall point into the registry's storage; null means no such
    // call.
    virtual CallInfo* FindCallByNumber(const WBASELIB::WString& number) = 0;
    virtual bool CopyCallByNumber(const WBASELIB::WString& number, CallInfo& out) = 0;
    virtual CallInfo* FindCall(uint32_t callId) = 0;
    virtual void AppendToQueue(const std::list<uint32_t>& ids) = 0;
    virtual bool PopFromQueue(uint32_t& out) = 0;
};

}  // namespace meetingcore
