// A call of two participants through a loopback relay, the first (user 1001) sending and the
// second (user 1002) receiving, whose processor shows shared screens in a data render manager.
#pragma once

#include <gtest/gtest.h>

#include "ComponentFactory.h"
#include "DeviceTestSupport.h"
#include "LoopbackRelay.h"
#include "MediaParticipant.h"

namespace mediatest {

// What the loopback relay takes from everyone.
inline constexpr const char* kCredential = "{00112233-4455-6677-8899-AABBCCDDEEFF}";

class MediaCall : public ::testing::Test {
protected:
    // `dataRender`: the class of the receiver's data render manager.
    explicit MediaCall(const Guid& dataRender) : dataRender_(dataRender) {}

    void SetUp() override {
        ASSERT_TRUE(sender.ready);
        ASSERT_TRUE(receiver.ready);
        factory_->CreateComponent(dataRender_, IID_IVideoRenderManager, nullptr, data.PutVoid());
        ASSERT_TRUE(data);
        ASSERT_EQ(receiver.processor->Initialize(receiver.audio.Get(), receiver.remote.Get(),
                                                 data.Get(), receiver.ksp.Get(), nullptr),
                  0);
    }

    // Pictures the data render manager's view took.
    uint64_t DataFrames(uint32_t view) {
        auto frames = QueryAs<IVideoViewFrames>(data.Get(), IID_IVideoViewFrames);
        uint64_t count = 0;
        frames->GetLastFrame(view, nullptr, 0, nullptr, nullptr, &count);
        return count;
    }

    // At least `samples` of the receiver's played audio, from a new play source that receives
    // `user`'s audio `mediaId`; empty when it stopped coming.
    std::vector<int16_t> ReceivedAudio(const char* user, const char* mediaId, std::size_t samples) {
        uint32_t source = 0;
        auto sources = QueryAs<IAudioPlaySources>(receiver.audio.Get(), IID_IAudioPlaySources);
        PlayedAudio played;
        if (sources->CreatePlaySource(&source) != 0 || sources->AddPlaySink(&played) != 0)
            return {};
        std::vector<int16_t> audio;
        if (receiver.audio->StartPlay(0) == 0 &&
            receiver.processor->StartRecvMedia2(user, kMediaTypeAudio, mediaId, source, 1) == 0) {
            while (audio.size() < samples) {
                auto block = played.blocks.Pop(std::chrono::seconds(10));
                if (!block) {
                    audio.clear();
                    break;
                }
                if (block->first == source)
                    audio.insert(audio.end(), block->second.begin(), block->second.end());
            }
        }
        sources->RemovePlaySink(&played);
        return audio;
    }

    const Guid dataRender_;
    devicetest::ProfileFile profile_{kProfile};
    KXPtr<IComponentFactory> factory_ = KXPtr<IComponentFactory>::Attach(
        new framework::ComponentFactory({0, "", profile_.Folder()}));
    testsupport::LoopbackRelay relay;
    Participant sender{factory_.Get(), relay.Link(), 30, 1001, 1001, kCredential};
    Participant receiver{factory_.Get(), relay.Link(), 30, 1001, 1002, kCredential};
    KXPtr<IVideoRenderManager> data;
};

}  // namespace mediatest
