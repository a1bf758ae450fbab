/*
 * Shared fixture for AppAVDevice tests. The device runs over fake AV components and an application
 * config, and SetUp starts the owner pump that Init needs. Each test sets the product's audio,
 * video and multi-camera switches with SetProduct and then calls Start, which runs PreInit and
 * Init and registers MeetingShareLog as a meeting's share component, so every setting the device
 * pushes to meetings is recorded. TearDown releases the device and checks that every camera and
 * audio reference taken from the factory was given back.
 */
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "av/AppAVDevice.h"
#include "core/AppConfig.h"
#include "support/FakeAVComponents.h"
#include "support/OwnerPump.h"
#include "support/TraceCapture.h"

namespace avtest {

// Records what the meetings' AV share components are told.
class MeetingShareLog final : public meetingcore::IMeetingAVShare {
public:
    void OnApplyAudioParam(const meetingcore::AudioParam& param) override {
        audioParams.push_back(param);
    }
    // Only the device index is kept; the second argument is dropped.
    void OnSelectCapDevice(int index, int) override { captureSelections.push_back(index); }
    void OnSelectPlayDevice(int index, int) override { playSelections.push_back(index); }
    void OnSetCapVolume(int volume) override { captureVolumes.push_back(volume); }
    void OnSetPlayVolume(int volume) override { playVolumes.push_back(volume); }
    void OnSetDefaultVideoDevice(int cameraId) override { defaultCameras.push_back(cameraId); }
    // Only the camera id is kept, not its config.
    void OnApplyVideoParam(int cameraId, const meetingcore::VideoDeviceConfig&) override {
        videoParams.push_back(cameraId);
    }

    std::vector<meetingcore::AudioParam> audioParams;
    std::vector<int> captureSelections;
    std::vector<int> playSelections;
    std::vector<int> captureVolumes;
    std::vector<int> playVolumes;
    std::vector<int> defaultCameras;
    std::vector<int> videoParams;
};

// An AV device over fake components, with the product's switches set by each test before
// Start.
class AVDeviceTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(pump.Start()); }
    void TearDown() override {
        device.Release();
        EXPECT_EQ(factory.CameraReferences(), 0) << "every camera reference is given back";
        EXPECT_EQ(factory.audio.refs, 0);
    }

    // Copies the product config, changes the three switches and writes it back, so other fields
    // keep their values; call it before Start.
    void SetProduct(bool audio, bool video, bool multiCamera) {
        meetingcore::ProductConfig product = config.CopyProductConfig();
        product.Room.EnableAudio = audio;
        product.Room.EnableVideo = video;
        product.Room.EnableMultiVideo = multiCamera;
        config.SetProductConfig(product);
    }
    void Start() {
        // PreInit must succeed before Init, which is given the started pump's owner.
        ASSERT_EQ(device.PreInit(), kx::KX_OK);
        ASSERT_EQ(device.Init(&pump.owner), kx::KX_OK);
        device.AddMeetingAVShare(&meeting);
    }

    testsupport::TraceCapture traces;
    testsupport::OwnerPump pump;
    testsupport::FakeAVFactory factory;
    meetingcore::AppConfig config;
    MeetingShareLog meeting;
    // Declared after the factory and config it points at, so it is built after them and destroyed
    // before them.
    meetingcore::AppAVDevice device{&factory, &config};
};

}  // namespace avtest
