#pragma once

#include <map>

#include "base/WString.h"

namespace meetingcore {

class IMeetingDataContainer;

using ProductFunctionParams = std::map<WBASELIB::WString, WBASELIB::WString>;

// Which product functions (features of the edition) the meeting has, and with which values.
class IProductFunctionsEngine {
public:
    virtual ~IProductFunctionsEngine() = default;
    virtual bool Init(IMeetingDataContainer* container) = 0;
    virtual bool HasFunction(const WBASELIB::WString& name) = 0;
    virtual bool IsFunctionEnabled(const WBASELIB::WString& name) = 0;
    virtual WBASELIB::WString GetDependency(const WBASELIB::WString& name) = 0;
    virtual ProductFunctionParams GetFunctionParams(const WBASELIB::WString& name) = 0;
    virtual bool IsFunctionEnabled(int index) = 0;
    // 2 hide, 4 greyed out, 8 highlighted.
    virtual int GetDisplayValue(int index) = 0;
};

}  // namespace meetingcore
