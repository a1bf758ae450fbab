#pragma once

#include <unordered_map>

#include "model/IProductFunctionsEngine.h"
#include "records/ProductFunctions.h"

namespace meetingcore {

// The product functions the server sent for this meeting; no lock, used on the message thread
// and read by the user interface.
class ProductFunctionsEngine final : public IProductFunctionsEngine {
public:
    static constexpr int kFunctionCount = 38;

    ProductFunctionsEngine(bool unknownAnswer, int defaultDisplay)
        : unknownAnswer_(unknownAnswer), defaultDisplay_(defaultDisplay) {}

    // The name of a function index; empty outside the table.
    static WBASELIB::WString FunctionName(int index);

    bool Init(IMeetingDataContainer* container) override;
    bool HasFunction(const WBASELIB::WString& name) override;
    bool IsFunctionEnabled(const WBASELIB::WString& name) override;
    WBASELIB::WString GetDependency(const WBASELIB::WString& name) override;
    ProductFunctionParams GetFunctionParams(const WBASELIB::WString& name) override;
    bool IsFunctionEnabled(int index) override;
    int GetDisplayValue(int index) override;

    // After a complete part the next write starts from an empty map; a name already held
    // keeps its first entry.
    void WriteProductFunctionsData(const ProductFunctionsMap& functions, bool complete);
    void Release();
    bool IsComplete() const { return complete_; }

private:
    const ProductFunctions* Find(const WBASELIB::WString& name) const;

    IMeetingDataContainer* container_ = nullptr;
    std::unordered_map<WBASELIB::WString, ProductFunctions> functions_;
    bool unknownAnswer_;
    int defaultDisplay_;
    bool complete_ = false;
};

}  // namespace meetingcore
