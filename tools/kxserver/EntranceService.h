#pragma once

#include "Deployment.h"
#include "IAppService.h"

namespace kxserver {

// Answers the entrance query 1000 with 1100: where the rest of the service lives.
class EntranceService : public IAppService {
public:
    explicit EntranceService(const Deployment& deployment) : deployment_(deployment) {}

    void OnMessage(const ConnectionPtr& connection, const TiXmlElement& cmd) override;
    void OnClosed(const ConnectionPtr&) override {}

private:
    const Deployment& deployment_;
};

}  // namespace kxserver
