#pragma once

namespace meetingcore {

class IStartupStep;

// Where a start-up step reports that its result changed; may be called from any thread.
class IStartupStepNotify {
public:
    virtual ~IStartupStepNotify() = default;
    virtual void OnStepResult(IStartupStep* step) = 0;
};

// A piece of work another part registers to run once the meeting room is entered.
class IStartupStep {
public:
    virtual ~IStartupStep() = default;
    // 0 still running, 2 failed, any other value succeeded.
    virtual int GetStepResult() = 0;
    // Starts the step; the answer is its result so far.
    virtual int StartStep(IStartupStepNotify* notify) = 0;
    // The step's result after cancelling.
    virtual int CancelStep() = 0;
};

}  // namespace meetingcore
