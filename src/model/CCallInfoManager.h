/*
 * Declares the container-based call registry. calls_ owns the call records, and byNumber_ indexes
 * them by callee number. ids_ is a separate set filled by AddCallID and emptied by RemoveCall, and
 * queue_ holds ids waiting to be popped.
 */
#pragma once

#include <deque>
#include <set>

#include "model/ICallInfoManager.h"

namespace meetingcore {

class CCallInfoManager final : public ICallInfoManager {
public:
    void Clear() override;
    // Hands out the live map. Changes made through it bypass byNumber_, so editing a CalleeNum
    // there leaves the index under the old number.
    CallInfoMap& GetCallMap() override { return calls_; }
    bool AddOrUpdateCall(const CallInfo& call) override;
    // Only a call marked for removal goes; the answer is true either way.
    bool RemoveCall(const CallInfo& call) override;
    bool HasCalls() override { return !calls_.empty(); }
    bool IsNumberBusy(const WBASELIB::WString& number) override;
    bool SetCallState(uint32_t callId, int32_t state) override;
    bool SetCallFlag(uint32_t callId, uint8_t value) override;
    bool GetCall(CallInfo& inOut) override;
    void AddCallID(uint32_t callId) override { ids_.insert(callId); }
    bool HasNumber(const WBASELIB::WString& number) override;
    CallInfo* FindCallByNumber(const WBASELIB::WString& number) override;
    bool CopyCallByNumber(const WBASELIB::WString& number, CallInfo& out) override;
    CallInfo* FindCall(uint32_t callId) override;
    void AppendToQueue(const std::list<uint32_t>& ids) override;
    bool PopFromQueue(uint32_t& out) override;

    // Not part of the interface; a read-only view of ids_.
    const std::set<uint32_t>& GetCallIDs() const { return ids_; }

private:
    void UnindexNumber(const WBASELIB::WString& number, uint32_t callId);

    std::deque<uint32_t> queue_;
    CallInfoMap calls_;
    std::set<uint32_t> ids_;
    // A multimap because several calls may share one callee number. Each stored call has exactly
    // one entry here.
    std::multimap<WBASELIB::WString, uint32_t> byNumber_;
};

}  // namespace meetingcore
