#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "MsgPump.h"
#include "RefCounted.h"
#include "kx/IMsgPumpFactory.h"

namespace kx::framework {

// Makes pumps and owns them until they are released (or the factory goes).
class MsgPumpFactory final : public RefCounted<IMsgPumpFactory> {
public:
    KXRESULT QueryInterface(const Guid& iid, void** out) override;
    bool CreatePump(int kind, IMsgPump** out) override;
    void ReleasePump(IMsgPump** pump) override;

private:
    ~MsgPumpFactory() override;

    std::mutex mutex_;
    std::vector<std::unique_ptr<MsgPump>> pumps_;
};

}  // namespace kx::framework
