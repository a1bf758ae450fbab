/*
 * Runs one meeting's lifetime. Init gets a message pump from the component owner's factory, binds
 * a pump handler to a pump target, and initialises the data container, a startup object and a
 * room, undoing earlier steps when a later one fails. A meeting made with a main meeting takes
 * that meeting's pump target when given 0. It also hands that meeting's data container to its own
 * container's Init, shares its component B and gets a SwitchMeeting instead of a StartupMeeting.
 * Destroy tears the parts down in a fixed order and can run repeatedly; the destructor calls it
 * too.
 */
#include "application/MeetingApplication.h"

#include "base/Trace.h"
#include "application/AppComponent.h"
#include "core/AppConfig.h"
#include "core/PumpHandler.h"
#include "room/MeetingRoom.h"
#include "startup/MeetingDataContainer.h"
#include "startup/SwitchMeeting.h"

namespace meetingcore {

namespace {

// Null-safe and repeatable: the pointer is cleared after Close and Release, so a second call does
// nothing.
template <typename Component>
void CloseAndRelease(Component*& component) {
    if (component) {
        component->Close();
        component->Release();
        component = nullptr;
    }
}

}  // namespace

MeetingApplication::MeetingApplication(AppComponent* app, AppConfig* appConfig)
    : app_(app),
      appConfig_(appConfig),
      container_(std::make_unique<MeetingDataContainer>(app, appConfig)) {}

MeetingApplication::~MeetingApplication() {
    Destroy();
}

void MeetingApplication::ReleasePump() {
    kx::IMsgPumpFactory* factory = app_ ? app_->GetMsgPumpFactory() : nullptr;
    if (pump_ && factory) {
        // The factory receives the pointer's address; pump_ is cleared afterwards in every case,
        // even without a factory.
        factory->ReleasePump(&pump_);
    }
    pump_ = nullptr;
}

bool MeetingApplication::Init(intptr_t pumpTarget, MeetingApplication* mainMeeting) {
    // A second Init keeps the first pump target and main meeting, whatever the arguments.
    if (initialized_) {
        return true;
    }
    if (pumpTarget == 0) {
        if (!mainMeeting) {
            return false;
        }
        // E.g. a switched meeting created with target 0 and a main meeting bound to target T runs
        // on T; with neither a target nor a main meeting Init fails.
        pumpTarget = mainMeeting->GetPumpTarget();
    }
    kx::IMsgPumpFactory* factory = app_ ? app_->GetMsgPumpFactory() : nullptr;
    // An existing pump is reused; a factory that answers success but leaves the pump null counts
    // as failure.
    if (!pump_ && (!factory || !factory->CreatePump(kx::kPumpKindApplication, &pump_) || !pump_)) {
        pump_ = nullptr;
        return false;
    }
    if (!pumpHandler_) {
        pumpHandler_ = std::make_unique<PumpHandler>();
    }
    if (!pumpHandler_->GetPump()) {
        pumpHandler_->SetPump(pump_);
    }
    pumpHandler_->SetTarget(pumpTarget);
    // Each failure below undoes only what succeeded before it, and the handler lets go of the pump
    // before the pump goes back to the factory.
    if (!pumpHandler_->Start()) {
        pumpHandler_->SetPump(nullptr);
        ReleasePump();
        return false;
    }
    if (!container_ || !container_->Init(pumpHandler_.get(),
                                         mainMeeting ? mainMeeting->GetDataContainer() : nullptr)) {
        pumpHandler_->Stop();
        pumpHandler_->SetPump(nullptr);
        ReleasePump();
        return false;
    }
    pumpTarget_ = pumpTarget;
    main_ = mainMeeting;
    // The container's processors attached themselves to the pump handler in their Init.
    if (main_) {
        startup_ = std::make_unique<SwitchMeeting>(container_.get(), pumpHandler_.get());
    } else {
        startup_ = std::make_unique<StartupMeeting>(container_.get(), pumpHandler_.get());
    }
    room_ = std::make_unique<MeetingRoom>(*container_);
    initialized_ = true;
    return true;
}

kx::IMeetingComponentA* MeetingApplication::GetComponentA() {
    // Created on first call; a failed creation leaves it null, so the next call tries again.
    if (!componentA_) {
        kx::IComponentFactory* factory = app_ ? app_->GetComponentFactory() : nullptr;
        void* out = nullptr;
        if (factory && factory->CreateComponent(kx::CLSID_MeetingComponentA,
                                                kx::IID_IMeetingComponentA, nullptr, &out) >= 0) {
            componentA_ = static_cast<kx::IMeetingComponentA*>(out);
        }
    }
    return componentA_;
}

bool MeetingApplication::StartComponents() {
    if (!container_) {
        return false;
    }
    if (main_) {
        // A switched meeting shares the main meeting's component B and on each call takes whatever
        // the main meeting holds then, even null.
        componentB_ = main_->GetComponentB();
    } else if (!componentB_) {
        kx::IComponentFactory* factory = app_ ? app_->GetComponentFactory() : nullptr;
        void* out = nullptr;
        if (factory &&
            factory->CreateComponent(kx::CLSID_MeetingComponentB, kx::IID_IMeetingComponentB,
                                     nullptr, &out) >= 0 &&
            out) {
            componentB_ = static_cast<kx::IMeetingComponentB*>(out);
            // A non-zero Init result counts as failure and closes and releases the component,
            // leaving it null.
            if (componentB_->Init(app_->GetSharedComponent()) != 0) {
                CloseAndRelease(componentB_);
            }
        }
    }
    // The container's result is returned whether or not component B exists.
    return container_->InitComponents(pumpHandler_.get());
}

void MeetingApplication::ReleaseComponents() {
    // The screen-sharing, audio/video and file-sharing components and the local video polling
    // go here once the container holds them.
}

IStartupMeetingAction* MeetingApplication::GetStartupAction() {
    return startup_.get();
}

void* MeetingApplication::GetObject(int type) {
    // Null before Init, as the room is made there.
    return room_ ? room_->GetObject(type) : nullptr;
}

void MeetingApplication::Destroy() {
    KX_TRACE("%s()\n", "meetingcore::MeetingApplication::Destroy");
    if (pumpHandler_) {
        pumpHandler_->Stop();
    }
    // The server processors post to the meeting's pump from pumps of their own: they go (and
    // stop those pumps) while the meeting's pump still exists, stopped, to refuse their posts.
    // The room goes first: it works on the container.
    room_.reset();
    startup_.reset();
    container_.reset();
    if (pumpHandler_) {
        // The handler lets go of the pump before ReleasePump hands it back to the factory.
        pumpHandler_->SetPump(nullptr);
    }
    ReleasePump();
    // Only a meeting without a main one closes and releases components; a switched meeting's
    // component B belongs to the main meeting, so it only drops its pointers below.
    if (!main_) {
        CloseAndRelease(componentB_);
        CloseAndRelease(componentA_);
    }
    componentB_ = nullptr;
    componentA_ = nullptr;
    main_ = nullptr;
    pumpHandler_.reset();
    // Cleared last so a later Init does not return early; with the container gone, that Init then
    // fails.
    initialized_ = false;
}

}  // namespace meetingcore
