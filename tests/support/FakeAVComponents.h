/*
 * Test doubles for the kx component framework: each fake implements one or more kx interfaces,
 * records every call made on it in public vectors and counters, and returns results a test presets
 * through public fields. FakeAVFactory is the entry point: CreateComponent maps class ids to its
 * member fakes or to a new FakeVideoCapture per request, all bound to one shared
 * FakeCameraMachine, and passes unknown class ids to an optional inner factory. Sub-objects such
 * as play sources, the audio tap and render managers are reached through their owner's
 * QueryInterface, which delegates so that the sub-object's own counter rises. Only the audio data
 * sink path takes a mutex; all other recorded state is read and written without locking.
 */
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "kx/IAVEnv.h"
#include "kx/IAudioComponent.h"
#include "kx/IComponentFactory.h"
#include "kx/IConfigCenter.h"
#include "kx/IKspConnection.h"
#include "kx/IMediaGrabber.h"
#include "kx/IMediaProcessor.h"
#include "kx/ILocalStore.h"
#include "kx/IStreamComponents.h"
#include "kx/IVideoCapture.h"

// Components of the framework that record what the core asks of them. Their lifetime is the
// test's: the last Release does not free them, so a test can check that every reference it
// handed out came back.
namespace testsupport {

// Supplies reference counting for any mix of interfaces with one atomic counter, so references
// taken through any interface of a multi-interface fake add to the same number. The count starts
// at 0, so a fake that was never handed out reads 0, and after balanced AddRef/Release pairs it
// reads 0 again.
template <class... Interfaces>
class Counted : public Interfaces... {
public:
    virtual ~Counted() = default;
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override { return --refs; }
    std::atomic<int> refs{0};

protected:
    // Common success path of every QueryInterface: one reference is counted before the pointer is
    // stored, so each successful query is a reference the caller must release. `self` is passed in
    // so that multi-interface fakes can hand out the base pointer of the interface asked for.
    kx::KXRESULT Hand(void* self, void** out) {
        ++refs;
        *out = self;
        return kx::KX_OK;
    }
};

class FakeConfigCenter final : public Counted<kx::IConfigCenter> {
public:
    // One SetLocalFeature call, with its conditions in call order; the defaulted equality lets a
    // test compare recorded entries with expected ones directly.
    struct LocalValue {
        std::string key;
        std::vector<std::pair<std::string, std::string>> conditions;
        std::string value;
        friend bool operator==(const LocalValue&, const LocalValue&) = default;
    };

    // Answers only its own interface and the base interface; any other id nulls `out` and returns
    // KX_E_NOINTERFACE without touching refs.
    kx::KXRESULT QueryInterface(const kx::Guid& iid, void** out) override {
        if (iid == kx::IID_IConfigCenter || iid == kx::IID_IKXUnknown)
            return Hand(this, out);
        *out = nullptr;
        return kx::KX_E_NOINTERFACE;
    }
    // Each call appends a pair, so repeated codes stay as separate entries in call order; the
    // result is setResult, which is 0 unless a test changes it.
    int SetFeature(const char* code, const char* value) override {
        plain.emplace_back(code, value);
        return setResult;
    }
    // Records the key and reports success without writing the buffer or length.
    int QueryFeature(const char* key, char*, int*) override {
        queried.push_back(key);
        return 1;
    }
    int ClearFeatures() override {
        ++clears;
        return 1;
    }
    // Unlike ClearFeatures, which always returns 1, this one returns localClearResult so a test
    // can make clearing local features fail.
    int ClearLocalFeatures() override {
        ++localClears;
        return localClearResult;
    }
    // Copies the key, each of the `count` conditions' name and text, and the value into owned
    // strings, so the record does not depend on the caller's buffers afterwards; a count of 0 or
    // less leaves the conditions empty.
    int SetLocalFeature(const char* key, const kx::FeatureCondition* conditions, int count,
                        const char* value) override {
        LocalValue entry{key, {}, value};
        for (int i = 0; i < count; ++i) {
            entry.conditions.emplace_back(conditions[i].name, conditions[i].text);
        }
        local.push_back(std::move(entry));
        return 1;
    }
    int QueryLocalFeature(const char* key, char*, int*) override {
        localQueried.push_back(key);
        return 1;
    }
    // Keeps the pointer without AddRef; a later call replaces it.
    int RegisterPropertySource(kx::IGetClientProperty* given) override {
        source = given;
        return 1;
    }
    // A null name is looked up as the empty key. It fails with 0, leaving *length unchanged, when
    // the key is missing, buffer or length is null, or *length is not strictly larger than the
    // value, since the terminator needs one more slot. Example: value "1" with *length 2 copies
    // '1' and '\0', sets *length to 1 (terminator excluded) and returns 1; with *length 1 it
    // returns 0.
    int GetFrameworkValue(const char* name, char* buffer, int* length) override {
        const auto it = framework.find(name ? name : "");
        if (it == framework.end() || !buffer || !length ||
            *length <= static_cast<int>(it->second.size())) {
            return 0;
        }
        std::copy(it->second.begin(), it->second.end(), buffer);
        buffer[it->second.size()] = '\0';
        *length = static_cast<int>(it->second.size());
        return 1;
    }
    // The framework's settings ("ksp.ss.enable").
    std::map<std::string, std::string> framework;

    // SetFeature calls as (code, value) in call order.
    std::vector<std::pair<std::string, std::string>> plain;
    std::vector<LocalValue> local;
    // Keys passed to QueryFeature and QueryLocalFeature, in call order, duplicates kept.
    std::vector<std::string> queried;
    std::vector<std::string> localQueried;
    int clears = 0;
    int localClears = 0;
    int setResult = 0;
    int localClearResult = 1;
    kx::IGetClientProperty* source = nullptr;
};

// The play sources of the audio component: which were made and which given back.
class FakePlaySources final : public Counted<kx::IAudioPlaySources> {
public:
    kx::KXRESULT QueryInterface(const kx::Guid& iid, void** out) override {
        if (iid == kx::IID_IAudioPlaySources || iid == kx::IID_IKXUnknown)
            return Hand(this, out);
        *out = nullptr;
        return kx::KX_E_NOINTERFACE;
    }
    // Ids come from nextId, starting at 1 and rising by one per call; removal never returns an id
    // for reuse.
    int CreatePlaySource(uint32_t* sourceId) override {
        *sourceId = nextId++;
        created.push_back(*sourceId);
        return 0;
    }
    // Records the id whether or not it was ever created; the comma expression makes the result 0.
    int RemovePlaySource(uint32_t sourceId) override { return removed.push_back(sourceId), 0; }
    int WritePlaySource(uint32_t, const int16_t*, uint32_t) override { return 0; }
    int AddPlaySink(kx::IAudioPlaySink*) override { return 0; }
    int RemovePlaySink(kx::IAudioPlaySink*) override { return 0; }

    std::vector<uint32_t> created;
    std::vector<uint32_t> removed;
    uint32_t nextId = 1;
};

// The taps of the audio component: who listens, and a way for the test to play the meeting's
// sound into them.
class FakeAudioTap final : public Counted<kx::IAudioStreamTap> {
public:
    kx::KXRESULT QueryInterface(const kx::Guid& iid, void** out) override {
        if (iid == kx::IID_IAudioStreamTap || iid == kx::IID_IKXUnknown)
            return Hand(this, out);
        *out = nullptr;
        return kx::KX_E_NOINTERFACE;
    }
    // No duplicate check: a sink added twice receives every Play block twice, and RemoveMixSink
    // then takes out both copies.
    int AddMixSink(kx::IAudioSourceSink* sink) override { return mixSinks.push_back(sink), 0; }
    int RemoveMixSink(kx::IAudioSourceSink* sink) override { return Drop(mixSinks, sink); }
    int AddSourceSink(kx::IAudioSourceSink* sink) override { return sourceSinks.push_back(sink), 0; }
    int RemoveSourceSink(kx::IAudioSourceSink* sink) override { return Drop(sourceSinks, sink); }
    // Only the byte count is summed; the samples themselves are ignored.
    int MixIntoPlayback(const uint8_t*, uint32_t size) override {
        return mixedIntoPlayback += size, 0;
    }
    // Hands one block to every mix sink, as the component's playback thread would.
    void Play(const std::vector<uint8_t>& block, uint32_t sourceId = kx::kAudioSourceMeetingMix) {
        // Every mix sink receives the same pointer, size and source id, on the calling thread and
        // without a lock; the source id defaults to the meeting mix.
        for (kx::IAudioSourceSink* sink : mixSinks)
            sink->OnAudioSourceData(block.data(), static_cast<uint32_t>(block.size()), sourceId);
    }

    std::vector<kx::IAudioSourceSink*> mixSinks;
    std::vector<kx::IAudioSourceSink*> sourceSinks;
    uint32_t mixedIntoPlayback = 0;

private:
    // Erase-remove takes out every occurrence of the sink; removing one that is absent changes
    // nothing and still returns 0.
    static int Drop(std::vector<kx::IAudioSourceSink*>& sinks, kx::IAudioSourceSink* sink) {
        sinks.erase(std::remove(sinks.begin(), sinks.end(), sink), sinks.end());
        return 0;
    }
};

// The microphones and loudspeakers of a fake machine and everything asked of them.
class FakeAudioComponent final : public Counted<kx::IAudioComponent> {
public:
    // Play sources and the tap are members with their own counters, so references taken through
    // these ids are counted on them, not on the audio component. The tap is offered only while
    // tapAvailable is set, letting a test model a component without one; play sources are always
    // offered.
    kx::KXRESULT QueryInterface(const kx::Guid& iid, void** out) override {
        if (iid == kx::IID_IAudioComponent || iid == kx::IID_IKXUnknown)
            return Hand(this, out);
        if (iid == kx::IID_IAudioPlaySources)
            return playSources.QueryInterface(iid, out);
        if (iid == kx::IID_IAudioStreamTap && tapAvailable)
            return tap.QueryInterface(iid, out);
        *out = nullptr;
        return kx::KX_E_NOINTERFACE;
    }
    int GetCaptureDeviceCount() override { return static_cast<int>(captureNames.size()); }
    int GetPlayDeviceCount() override { return static_cast<int>(playNames.size()); }
    int GetCaptureDeviceName(int index, char16_t* name, int length) override {
        return NameOf(captureNames, index, name, length);
    }
    int GetPlayDeviceName(int index, char16_t* name, int length) override {
        return NameOf(playNames, index, name, length);
    }
    // The device index is recorded even when startCaptureResult makes the start fail; StartPlay
    // does the same with startPlayResult.
    int StartCapture(int index) override {
        captureStarts.push_back(index);
        return startCaptureResult;
    }
    int StopCapture() override { return ++captureStops, 0; }
    int StartPlay(int index) override {
        playStarts.push_back(index);
        return startPlayResult;
    }
    int StopPlay() override { return 0; }
    // Setters store the value and return 0, getters write the stored value, so a Get after a Set
    // returns what was set.
    int SetCaptureMute(bool mute) override { return captureMute = mute, 0; }
    int SetPlayMute(bool mute) override { return playMute = mute, 0; }
    int SetPlaySoftMute(bool mute) override { return softMute = mute, 0; }
    int GetCaptureMute(bool* mute) override { return *mute = captureMute, 0; }
    int GetPlayMute(bool* mute) override { return *mute = playMute, 0; }
    int SetCaptureVolume(int volume) override { return captureVolume = volume, 0; }
    int GetCaptureVolume(int* volume) override { return *volume = captureVolume, 0; }
    int SetPlayVolume(int volume) override { return playVolume = volume, 0; }
    int GetPlayVolume(int* volume) override { return *volume = playVolume, 0; }
    int SetCaptureInput(int input) override { return captureInput = input, 0; }
    int SelectAudioEngine(int given) override { return engine = given, 0; }
    // Only 4-byte values are kept, read as int32; other sizes are accepted with 0 but not
    // recorded, and a later option with the same id overwrites the earlier one.
    int SetOption(int id, const void* value, int size) override {
        if (size == 4)
            options[id] = *static_cast<const int32_t*>(value);
        return 0;
    }
    int StopAll() override { return ++stopAlls, 0; }
    int CaptureQuery(int, int, int) override { return 0; }
    int PlayQuery(int, int, int) override { return 0; }
    int Call(int, int, int, int) override { return 0; }
    int GetCaptureFormat(kx::AudioWaveFormat* format) override { return *format = waveFormat, 0; }
    // Only one sink is kept, so a second AddDataSink replaces the first; the lock orders this
    // against a Capture running on another thread.
    int AddDataSink(kx::IAudioDataSink* given) override {
        std::lock_guard lock(mutex);
        sink = given;
        return 0;
    }
    // Clears the sink only when it is the current one, so removing an already replaced sink leaves
    // the newer one attached.
    int RemoveDataSink(kx::IAudioDataSink* given) override {
        std::lock_guard lock(mutex);
        if (sink == given)
            sink = nullptr;
        return 0;
    }
    int SetDeviceCallback(kx::IAudioDeviceCallback* given) override {
        callback = given;
        return 0;
    }
    // Every call returns the same play id 7, which is the id a test expects to see passed to
    // StopPlayFile.
    int PlayFile(const char* path) override {
        playedFiles.emplace_back(path);
        return 7;
    }
    int StopPlayFile(int id) override { return stoppedPlays.push_back(id), 0; }

    // Hands captured data to the sink, as the capture thread would.
    void Capture(const std::vector<uint8_t>& data) {
        // The lock is held while the sink runs, so a RemoveDataSink from another thread waits
        // until delivery ends; the sink must not call AddDataSink or RemoveDataSink from inside
        // OnAudioData, since std::mutex is not recursive.
        std::lock_guard lock(mutex);
        if (sink)
            sink->OnAudioData(data.data(), static_cast<uint32_t>(data.size()));
    }

    std::vector<std::u16string> captureNames;
    std::vector<std::u16string> playNames;
    std::vector<int> captureStarts;
    std::vector<int> playStarts;
    int captureStops = 0;
    int stopAlls = 0;
    int startCaptureResult = 0;
    int startPlayResult = 0;
    bool captureMute = false;
    bool playMute = false;
    bool softMute = false;
    int captureVolume = 0;
    int playVolume = 0;
    // captureInput and engine start at -1 so a test can tell a never-made call from one that
    // passed a non-negative value.
    int captureInput = -1;
    int engine = -1;
    std::map<int, int32_t> options;
    kx::AudioWaveFormat waveFormat;
    std::vector<std::string> playedFiles;
    std::vector<int> stoppedPlays;
    FakePlaySources playSources;
    FakeAudioTap tap;
    bool tapAvailable = true;
    kx::IAudioDeviceCallback* callback = nullptr;
    kx::IAudioDataSink* sink = nullptr;
    std::mutex mutex;

private:
    // The name is emptied first when there is room, so a failed lookup leaves an empty string. An
    // index outside the list returns -1; otherwise at most length - 1 units are copied and
    // terminated, and the result is 0 even when cut short. Example: u"Mic A" (5 units) with length
    // 4 copies "Mic" and puts the terminator at index 3.
    static int NameOf(const std::vector<std::u16string>& names, int index, char16_t* name,
                      int length) {
        if (length > 0)
            name[0] = u'\0';
        if (index < 0 || index >= static_cast<int>(names.size()))
            return -1;
        const std::u16string& text = names[static_cast<size_t>(index)];
        const size_t n = std::min(text.size(), static_cast<size_t>(length - 1));
        std::copy_n(text.begin(), n, name);
        name[n] = u'\0';
        return 0;
    }
};

// The views of one camera.
class FakeRenderManager final : public Counted<kx::IVideoRenderManager> {
public:
    kx::KXRESULT QueryInterface(const kx::Guid& iid, void** out) override {
        if (iid == kx::IID_IVideoRenderManager || iid == kx::IID_IKXUnknown)
            return Hand(this, out);
        *out = nullptr;
        return kx::KX_E_NOINTERFACE;
    }
    // Render ids start at 100 and rise by one per view; the window and argument of each call are
    // kept in order.
    int CreateView(intptr_t window, int argument, uint32_t* renderId) override {
        windows.push_back({window, argument});
        *renderId = nextRenderId++;
        return 0;
    }
    // The render id is ignored, so rects holds every rectangle in (left, top, right, bottom) order
    // without telling which view it belongs to.
    int SetViewRect(uint32_t, int left, int top, int right, int bottom) override {
        rects.push_back({left, top, right, bottom});
        return 0;
    }
    int SetDisplayMode(uint32_t, int mode) override { return modes.push_back(mode), 0; }
    int ShowView(uint32_t renderId, bool show) override {
        return shows.emplace_back(renderId, show), 0;
    }
    int PauseView(uint32_t renderId, bool pause) override {
        return pauses.emplace_back(renderId, pause), 0;
    }
    int DestroyView(uint32_t renderId) override { return destroyed.push_back(renderId), 0; }
    // Always 0, whatever views were created or destroyed.
    int GetViewCount() override { return 0; }

    std::vector<std::pair<intptr_t, int>> windows;
    std::vector<std::array<int, 4>> rects;
    std::vector<int> modes;
    std::vector<uint32_t> destroyed;
    std::vector<std::pair<uint32_t, bool>> shows;
    std::vector<std::pair<uint32_t, bool>> pauses;
    uint32_t nextRenderId = 100;
};

// What the fake machine's cameras report, shared by every capture component.
struct FakeCameraMachine {
    // Each FakeVideoCapture holds this machine by reference, so cameras added after a component
    // exists are reported by it too.
    std::vector<kx::VideoDeviceInfo> cameras;

    // Builds a device record with the given id, with the characters of path and name copied into
    // the record's arrays.
    static kx::VideoDeviceInfo Camera(int id, const std::u16string& path,
                                      const std::u16string& name) {
        kx::VideoDeviceInfo info;
        info.id = id;
        std::copy(path.begin(), path.end(), info.path);
        std::copy(name.begin(), name.end(), info.name);
        return info;
    }
    // The name is one character formed from '0' + id, which is a decimal digit only for ids 0 to
    // 9; Add(2) gives u"/dev/video2" and u"Camera 2".
    void Add(int id) {
        const std::u16string n = std::u16string(1, char16_t(u'0' + id));
        cameras.push_back(Camera(id, u"/dev/video" + n, u"Camera " + n));
    }
};

// One DrawOverlayText call; withText separates a null text from an empty one, since `text` holds
// u"" in both cases.
struct OverlayCall {
    int slot;
    bool withText;
    std::u16string text;
    uint32_t colour;
    int fontSize;
    int margin;
    int x;
    int y;
};

// One video capture component: the enumeration of the machine's cameras, or one camera.
class FakeVideoCapture final : public Counted<kx::IVideoCapture> {
public:
    // Keeps a reference to the machine, which must outlive this component.
    explicit FakeVideoCapture(FakeCameraMachine& machine) : machine_(machine) {}

    // The render manager is a member with its own counter, so references for IVideoRenderManager
    // are counted on it.
    kx::KXRESULT QueryInterface(const kx::Guid& iid, void** out) override {
        if (iid == kx::IID_IVideoCapture || iid == kx::IID_IKXUnknown)
            return Hand(this, out);
        if (iid == kx::IID_IVideoRenderManager)
            return render.QueryInterface(iid, out);
        *out = nullptr;
        return kx::KX_E_NOINTERFACE;
    }
    int NotifyCapDeviceChange() override { return 0; }
    int GetDeviceCount() override { return static_cast<int>(machine_.cameras.size()); }
    // Copies at most `room` entries but always returns the full camera count, so a caller can tell
    // its table was too small: with 3 cameras and room 2 it fills two entries and returns 3. A
    // room of 0 or less copies nothing.
    int GetDevices(kx::VideoDeviceInfo* table, int room) override {
        const int n = std::min(room, GetDeviceCount());
        for (int i = 0; i < n; ++i)
            table[i] = machine_.cameras[static_cast<size_t>(i)];
        return GetDeviceCount();
    }
    // Only the id is kept; FakeAVFactory::CameraComponent finds components by it.
    int OpenDevice(const kx::VideoDeviceInfo& device) override {
        opened = device.id;
        return 0;
    }
    int SetVideoParam(const kx::VideoParam& param) override {
        params.push_back(param);
        return 0;
    }
    // Returns the last parameters set, or -1 when SetVideoParam was never called.
    int GetVideoParam(kx::VideoParam* param) override {
        if (params.empty())
            return -1;
        *param = params.back();
        return 0;
    }
    int EnableCapture(bool enable) override { return enables.push_back(enable), 0; }
    // Always reports two inputs, while GetVideoInputInfo writes nothing into the caller's buffer.
    int GetVideoInputCount() override { return 2; }
    int GetVideoInputInfo(int, char16_t*, int) override { return 0; }
    int ShowPropertyPage(intptr_t) override { return 0; }
    int DrawOverlayText(int slot, const char16_t* text, uint32_t colour, int fontSize, int margin,
                        int x, int y) override {
        // A null text is stored as an empty string with withText false.
        overlays.push_back(
            {slot, text != nullptr, text ? text : u"", colour, fontSize, margin, x, y});
        return 0;
    }
    int AddFrameSink(kx::IVideoFrameSink*) override { return 0; }
    int RemoveFrameSink(kx::IVideoFrameSink*) override { return 0; }

    // Stays -1 until OpenDevice is called.
    int opened = -1;
    std::vector<kx::VideoParam> params;
    std::vector<bool> enables;
    std::vector<OverlayCall> overlays;
    FakeRenderManager render;

private:
    FakeCameraMachine& machine_;
};

// Records whether the screen is locked and which monitor sink is attached.
class FakeAVEnv final : public Counted<kx::IAVEnv, kx::IAVMonitorDataSource> {
public:
    // Each branch casts to the base asked for so that `out` points at that interface; both
    // interfaces share one refs counter.
    kx::KXRESULT QueryInterface(const kx::Guid& iid, void** out) override {
        if (iid == kx::IID_IAVEnv || iid == kx::IID_IKXUnknown)
            return Hand(static_cast<kx::IAVEnv*>(this), out);
        if (iid == kx::IID_IAVMonitorDataSource)
            return Hand(static_cast<kx::IAVMonitorDataSource*>(this), out);
        *out = nullptr;
        return kx::KX_E_NOINTERFACE;
    }
    int SetScreenLocked(bool given) override { return locked = given, 0; }
    bool IsScreenLocked() override { return locked; }
    // Reports 1 exactly while a monitor sink is attached, else 0.
    int GetState() override { return sink ? 1 : 0; }
    // The new sink replaces any earlier one without AddRef; StopMonitor clears it.
    int StartMonitor(kx::IAVMonitorSink* given) override { return sink = given, 0; }
    int StopMonitor() override { return sink = nullptr, 0; }

    bool locked = false;
    kx::IAVMonitorSink* sink = nullptr;
};

// The media connection: answers the session type and status a test sets.
class FakeKspConnection final : public Counted<kx::IKspConnection> {
public:
    kx::KXRESULT QueryInterface(const kx::Guid& iid, void** out) override {
        if (iid == kx::IID_IKspConnection || iid == kx::IID_IKXUnknown)
            return Hand(this, out);
        *out = nullptr;
        return kx::KX_E_NOINTERFACE;
    }
    // Connect and Close do nothing; a test sets sessionType and status directly.
    int Connect(const char*, uint16_t, uint32_t, uint32_t, const char*) override { return 0; }
    int Close() override { return 0; }
    int GetSessionType() override { return sessionType; }
    int GetStatus() override { return status; }
    int SetSink(kx::IKspConnectionSink*) override { return 0; }

    int sessionType = kx::kKspSessionDirect;
    int status = kx::kKspStatusConnected;
};

// The media processor: every call as one line of text ("start 7 1 0 5 1": user, media type,
// media id, render id, kind), and the results a test sets.
class FakeMediaProcessor final : public Counted<kx::IMediaProcessor> {
public:
    kx::KXRESULT QueryInterface(const kx::Guid& iid, void** out) override {
        if (iid == kx::IID_IMediaProcessor || iid == kx::IID_IKXUnknown)
            return Hand(this, out);
        *out = nullptr;
        return kx::KX_E_NOINTERFACE;
    }
    // The five pointers are stored without AddRef and replace those of any earlier call; "init" is
    // logged even when initResult makes the call fail.
    int Initialize(kx::IAudioComponent* audio, kx::IVideoRenderManager* remote,
                   kx::IVideoRenderManager* data, kx::IKspConnection* connection,
                   kx::IConfigCenter* config) override {
        initialisedWith = {audio, remote, data, connection, config};
        Log("init");
        return initResult;
    }
    int Uninitialize() override { return Log("uninit"), 0; }
    // `user` and `id` must not be null, because they are joined into std::string.
    int StartRecvMedia2(const char* user, int type, const char* id, uint32_t render,
                        int kind) override {
        Log("start " + std::string(user) + " " + std::to_string(type) + " " + id + " " +
            std::to_string(render) + " " + std::to_string(kind));
        return startResult;
    }
    int StopRecvMedia(const char* user, int type, const char* id) override {
        Log("stop " + std::string(user) + " " + std::to_string(type) + " " + id);
        return stopResult;
    }
    // The pause flag is logged as 1 or 0.
    int PauseRecvMedia(const char* user, int type, const char* id, bool pause) override {
        Log("pause " + std::string(user) + " " + std::to_string(type) + " " + id + " " +
            std::to_string(pause));
        return 0;
    }
    // Each logged call returns its preset result; calls without one return 0.
    int SetAudioSource(kx::IAudioComponent*) override { return Log("audio source"), audioResult; }
    int AddVideoSource(int id, kx::IVideoCapture*) override {
        return Log("add video " + std::to_string(id)), 0;
    }
    int RemoveSource(int type, int id) override {
        return Log("remove " + std::to_string(type) + " " + std::to_string(id)), 0;
    }
    int SetSourceOption(int type, int id, int option, int value) override {
        Log("option " + std::to_string(type) + " " + std::to_string(id) + " " +
            std::to_string(option) + " " + std::to_string(value));
        return 0;
    }
    // Attaching logs "screen <user>", detaching with a null source logs "no screen <user>", so
    // CallsOf("screen") counts attaches only and detaches need the "no screen" prefix.
    int SetScreenSource(const char* user, kx::IVideoEncSource* source) override {
        return Log(std::string(source ? "screen " : "no screen ") + user), screenResult;
    }
    int AddVideoEncSource(int id, kx::IVideoEncSource*) override {
        return Log("add video source " + std::to_string(id)), 0;
    }
    int AddAudioEncSource(int id, kx::IAudioEncSource*) override {
        return Log("add audio source " + std::to_string(id)), 0;
    }
    int SetSourceEncodeParam(int type, int id, int bitRate, int frameRate) override {
        Log("encode " + std::to_string(type) + " " + std::to_string(id) + " " +
            std::to_string(bitRate) + " " + std::to_string(frameRate));
        return 0;
    }
    int EnableAutoAdjust(int id, int windowAuto) override {
        return Log("auto adjust " + std::to_string(id) + " " + std::to_string(windowAuto)), 0;
    }
    int EnableAdaptiveBandwidth(int id, int modal) override {
        return Log("bandwidth " + std::to_string(id) + " " + std::to_string(modal)), 0;
    }
    int GetStreamStats(kx::MediaStreamStats*, int) override { return 0; }

    // The calls whose line starts with `prefix`.
    std::vector<std::string> CallsOf(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const auto& call : calls)
            if (call.rfind(prefix, 0) == 0)
                found.push_back(call);
        return found;
    }

    // The pointers of the latest Initialize, all null until it is called.
    struct Initialised {
        kx::IAudioComponent* audio = nullptr;
        kx::IVideoRenderManager* remote = nullptr;
        kx::IVideoRenderManager* data = nullptr;
        kx::IKspConnection* connection = nullptr;
        kx::IConfigCenter* config = nullptr;
    };
    Initialised initialisedWith;
    std::vector<std::string> calls;
    int initResult = 0;
    int startResult = 0;
    int stopResult = 0;
    int audioResult = 0;
    int screenResult = 0;

private:
    // Takes the text by value and moves it into the log.
    void Log(std::string call) { calls.push_back(std::move(call)); }
};

// The media grabber: what a test says the file holds, every call as a line of text.
class FakeMediaGrabber final
    : public Counted<kx::IMediaGrabber, kx::IVideoEncSource, kx::IAudioEncSource> {
public:
    // Each interface id gets the base pointer cast for it, all three sharing one counter.
    kx::KXRESULT QueryInterface(const kx::Guid& iid, void** out) override {
        if (iid == kx::IID_IMediaGrabber || iid == kx::IID_IKXUnknown)
            return Hand(static_cast<kx::IMediaGrabber*>(this), out);
        if (iid == kx::IID_IVideoEncSource)
            return Hand(static_cast<kx::IVideoEncSource*>(this), out);
        if (iid == kx::IID_IAudioEncSource)
            return Hand(static_cast<kx::IAudioEncSource*>(this), out);
        *out = nullptr;
        return kx::KX_E_NOINTERFACE;
    }
    // "open" is logged even when the open fails; an unopenable file returns -1 and leaves *info
    // untouched, otherwise the preset file info is copied out.
    int Open(const char16_t*, kx::MediaGrabberInfo* info) override {
        calls.push_back("open");
        if (!openable)
            return -1;
        *info = file;
        return 0;
    }
    int Close() override { return calls.push_back("close"), 0; }
    int Request(int request) override {
        return calls.push_back("request " + std::to_string(request)), 0;
    }
    int SetVolume(int volume) override {
        return calls.push_back("volume " + std::to_string(volume)), 0;
    }
    // Returns the preset info whether or not Open succeeded.
    int GetInfo(kx::MediaGrabberInfo* info) override { return *info = file, 0; }
    int AddFrameSink(kx::IVideoFrameSink*) override { return 0; }
    int RemoveFrameSink(kx::IVideoFrameSink*) override { return 0; }
    int GetVideoParam(kx::VideoParam*) override { return 0; }
    int AddDataSink(kx::IAudioDataSink*) override { return 0; }
    int RemoveDataSink(kx::IAudioDataSink*) override { return 0; }

    kx::MediaGrabberInfo file;
    bool openable = true;
    std::vector<std::string> calls;
};

// Makes the fake components; anything else goes to `inner` (the framework's own factory), when
// there is one.
class FakeAVFactory final : public Counted<kx::IComponentFactory> {
public:
    // The inner factory is borrowed, without AddRef, and must outlive this one.
    explicit FakeAVFactory(kx::IComponentFactory* inner = nullptr) : inner_(inner) {}

    // Checked in order: the factory's own interfaces, then the config center while
    // configCenterAvailable is set, then the inner factory, so a query on the factory can return
    // an interface of another object.
    kx::KXRESULT QueryInterface(const kx::Guid& iid, void** out) override {
        if (iid == kx::IID_IComponentFactory || iid == kx::IID_IKXUnknown)
            return Hand(this, out);
        if (iid == kx::IID_IConfigCenter && configCenterAvailable)
            return configCenter.QueryInterface(iid, out);
        if (inner_)
            return inner_->QueryInterface(iid, out);
        *out = nullptr;
        return kx::KX_E_NOINTERFACE;
    }
    // `out` is nulled first, so every failure path leaves it null; `outer` is passed on only to
    // the inner factory. The audio component, environment, media processor, remote render manager
    // and grabber are single members, so repeated creations share one object, its state and its
    // counter. Audio and media processor attempts are counted even when the class is made
    // unavailable.
    kx::KXRESULT CreateComponent(const kx::Guid& clsid, const kx::Guid& iid, kx::IKXUnknown* outer,
                                 void** out) override {
        *out = nullptr;
        if (clsid == kx::CLSID_AudioComponent) {
            ++audioCreations;
            return audioAvailable ? audio.QueryInterface(iid, out) : kx::KX_E_FAIL;
        }
        if (clsid == kx::CLSID_VideoCapture) {
            if (!videoAvailable)
                return kx::KX_E_FAIL;
            // The component is stored before the query, so it lives as long as the factory even
            // when the query fails; in that case an entry with refs 0 stays in captures.
            captures.push_back(std::make_unique<FakeVideoCapture>(machine));
            return captures.back()->QueryInterface(iid, out);
        }
        if (clsid == kx::CLSID_AVEnv) {
            ++envCreations;
            return env.QueryInterface(iid, out);
        }
        if (clsid == kx::CLSID_MediaProcessor) {
            ++mediaProcessorCreations;
            return mediaProcessorAvailable ? mediaProcessor.QueryInterface(iid, out)
                                           : kx::KX_E_FAIL;
        }
        if (clsid == kx::CLSID_RemoteVideoRenderManager) {
            ++remoteRenderCreations;
            return remoteRender.QueryInterface(iid, out);
        }
        // The grabber is always available and its creations are not counted.
        if (clsid == kx::CLSID_MediaGrabber)
            return grabber.QueryInterface(iid, out);
        if (inner_)
            return inner_->CreateComponent(clsid, iid, outer, out);
        return kx::KX_E_CLASSNOTAVAILABLE;
    }

    // The component bound to camera `id` (the latest one), or none.
    FakeVideoCapture* CameraComponent(int id) {
        for (auto it = captures.rbegin(); it != captures.rend(); ++it) {
            if ((*it)->opened == id)
                return it->get();
        }
        return nullptr;
    }
    // References handed out and not yet given back, over every camera component.
    int CameraReferences() const {
        int held = 0;
        for (const auto& capture : captures)
            held += capture->refs + capture->render.refs;
        return held;
    }

    FakeAudioComponent audio;
    FakeConfigCenter configCenter;
    FakeAVEnv env;
    FakeMediaProcessor mediaProcessor;
    FakeRenderManager remoteRender;
    FakeMediaGrabber grabber;
    // Declared before captures, so the components, which hold the machine by reference, are
    // destroyed first.
    FakeCameraMachine machine;
    std::vector<std::unique_ptr<FakeVideoCapture>> captures;
    bool audioAvailable = true;
    bool videoAvailable = true;
    bool configCenterAvailable = true;
    bool mediaProcessorAvailable = true;
    int audioCreations = 0;
    int envCreations = 0;
    int mediaProcessorCreations = 0;
    int remoteRenderCreations = 0;

private:
    kx::IComponentFactory* inner_;
};

// A local store of text values that answers the sizes a caller needs, or smaller ones when a
// test wants a store whose report is wrong.
class FakeLocalStore final : public kx::ILocalStore {
public:
    bool Save(const char16_t*, const char16_t*) override { return true; }
    bool Remove(const char16_t*) override { return true; }
    bool WriteStyleRecord(const kx::StyleRecord&) override { return true; }
    bool ReadStyleRecord(kx::StyleRecord*) override { return false; }
    // The room offered is recorded before the lookup, so `length` must not be null. A missing key
    // sets *length to 0 and kStoreNotFound. The size needed counts the terminator: for u"abc" it
    // is 4; room 3 reports reportedSize, or 4 when that is 0, with kStoreBufferTooSmall, while
    // room 4 copies the value, terminates it and sets *length to 3, without the terminator.
    bool GetString(const char16_t* key, char16_t* buffer, int* length) override {
        reads.push_back(*length);
        const auto it = values.find(key);
        if (it == values.end()) {
            *length = 0;
            lastError = kx::kStoreNotFound;
            return false;
        }
        const int needed = static_cast<int>(it->second.size()) + 1;
        if (*length < needed) {
            *length = reportedSize ? reportedSize : needed;
            lastError = kx::kStoreBufferTooSmall;
            return false;
        }
        std::copy(it->second.begin(), it->second.end(), buffer);
        buffer[it->second.size()] = u'\0';
        *length = needed - 1;
        lastError = kx::kStoreOk;
        return true;
    }
    // Always fails, without changing lastError.
    bool GetInt(const char16_t*, int64_t*) override { return false; }
    // Overwrites any earlier value for the key; `value` must not be null.
    bool SetString(const char16_t* key, const char16_t* value) override {
        values[key] = value;
        return true;
    }
    bool SetInt(const char16_t*, int64_t) override { return true; }
    // Only GetString sets the error; the other calls leave the last one in place.
    int GetLastError() const override { return lastError; }

    std::map<std::u16string, std::u16string> values;
    std::vector<int> reads;  // the room offered by each read
    int reportedSize = 0;    // 0: the size really needed
    int lastError = 0;
};

}  // namespace testsupport
