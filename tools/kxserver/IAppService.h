#pragma once

#include "IConnection.h"

namespace kxserver {

// The server side of one application (entrance, front or meeting room).
class IAppService {
public:
    virtual ~IAppService() = default;
    virtual void OnMessage(const ConnectionPtr& connection, const TiXmlElement& cmd) = 0;
    virtual void OnClosed(const ConnectionPtr& connection) = 0;
};

}  // namespace kxserver
