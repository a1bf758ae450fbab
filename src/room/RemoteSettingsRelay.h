#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "room/RequesterList.h"
#include "session/SessionMsg.h"

namespace meetingcore {

// The relayed protocol of one kind of device settings (audio: 6718, 6719, 6735; video: 6737,
// 6720, 6705): a query is answered with the local settings and, when it was addressed to the
// local user, its asker is remembered so that later changes reach it; settings of a user are
// passed on; a set request is passed on and, addressed to the local user, ends the asking.
template <class ParamsMsg, class SetMsg>
class RemoteSettingsRelay {
public:
    struct Ids {
        int32_t query;
        int32_t params;
        int32_t set;
    };
    enum class Outcome { Handled, NotMine, WithoutBody };

    explicit RemoteSettingsRelay(Ids ids) : ids_(ids) {}

    // `answer(asker)` sends the local settings; `onParams(source, settings)` and
    // `onSet(source, settings)` tell the observers.
    template <class Answer, class OnParams, class OnSet>
    Outcome Handle(int32_t msgId, uint32_t srcUserId, uint32_t dstUserId, uint32_t localUserId,
                   const std::shared_ptr<SessionMsg>& msg, Answer&& answer, OnParams&& onParams,
                   OnSet&& onSet) {
        if (msgId == ids_.query) {
            answer(srcUserId);
            if (dstUserId == localUserId) {
                requesters_.Add(srcUserId);
            }
            return Outcome::Handled;
        }
        if (msgId == ids_.params) {
            const auto* body = SessionMsgCast<ParamsMsg>(msg);
            if (!body) {
                return Outcome::WithoutBody;
            }
            onParams(srcUserId, body->data);
            return Outcome::Handled;
        }
        if (msgId == ids_.set) {
            const auto* body = SessionMsgCast<SetMsg>(msg);
            if (!body) {
                return Outcome::WithoutBody;
            }
            onSet(srcUserId, body->data);
            if (dstUserId == localUserId) {
                requesters_.Remove(srcUserId);
            }
            return Outcome::Handled;
        }
        return Outcome::NotMine;
    }

    std::vector<uint32_t> Requesters() const { return requesters_.Copy(); }
    void RemoveRequester(uint32_t userId) { requesters_.Remove(userId); }

private:
    Ids ids_;
    RequesterList requesters_;
};

}  // namespace meetingcore
