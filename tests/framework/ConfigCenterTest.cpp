/*
 * Tests the configuration centre, a single service of the framework factory that holds plain
 * feature values and local values bound to conditions on the client's properties. The properties
 * come from a source the test registers and are asked for at each query, so changing them between
 * queries changes which local value holds. QueryFeature prefers a local value whose conditions all
 * hold over the plain value, QueryLocalFeature sees only local values, and each kind is cleared on
 * its own. Further cases cover buffer sizes, the limits on text length and key count, and a
 * setting read from the environment.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "ComponentFactory.h"
#include "ConfigCenter.h"
#include "kx/IConfigCenter.h"
#include "support/TempDir.h"

namespace {

using namespace kx;

// The client's properties as a map, changed by the test between queries.
class Properties final : public IGetClientProperty {
public:
    // Copies as much of the value as fits, without a terminator, and always reports the full
    // length, so a caller with a short buffer learns the size needed; an unknown property gives 0.
    int GetPropertyValue(const char* name, char* buffer, int* length) override {
        std::lock_guard lock(mutex_);
        // Counts every question, including those for unknown properties.
        asked_++;
        auto it = values_.find(name);
        if (it == values_.end())
            return 0;
        std::memcpy(buffer, it->second.data(), std::min<std::size_t>(*length, it->second.size()));
        *length = static_cast<int>(it->second.size());
        return 1;
    }
    void Set(const std::string& name, const std::string& value) {
        std::lock_guard lock(mutex_);
        values_[name] = value;
    }
    int Asked() {
        std::lock_guard lock(mutex_);
        return asked_;
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::string> values_;
    int asked_ = 0;
};

// A query's answer: the value, "<none>" or "<too small: N>".
std::string Query(IConfigCenter* centre, const char* key, bool localOnly = false, int size = 256) {
    // At least one character, so the buffer is never empty; the '#' fill shows whether the centre
    // wrote a terminator.
    std::string buffer(std::max(size, 1), '#');
    int length = size;
    const int found = localOnly ? centre->QueryLocalFeature(key, buffer.data(), &length)
                                : centre->QueryFeature(key, buffer.data(), &length);
    // A found value's length excludes its terminator, which must sit right after it: "opus" gives
    // length 4 and buffer[4] == '\0'. When the buffer is short the length becomes the size needed
    // with the terminator, 5 for "opus", and zero means there is no value.
    if (found) {
        EXPECT_EQ(buffer[length], '\0') << key;
        return buffer.substr(0, length);
    }
    return length > 0 ? "<too small: " + std::to_string(length) + ">" : "<none>";
}

class ConfigCenterTest : public ::testing::Test {
protected:
    void SetUp() override {
        factory_ =
            KXPtr<IComponentFactory>::Attach(new framework::ComponentFactory({0, "", dir_.Path()}));
        centre = QueryAs<IConfigCenter>(factory_.Get(), IID_IConfigCenter);
        ASSERT_TRUE(centre);
        // RegisterPropertySource reports success with a nonzero result, as SetLocalFeature and the
        // clear calls do, whereas SetFeature returns zero on success.
        ASSERT_NE(centre->RegisterPropertySource(&properties), 0);
        properties.Set("gpuModel", "Intel(R) UHD Graphics 620");
        properties.Set("os", "Debian GNU/Linux 12");
    }
    void TearDown() override {
        // Unregisters the source before the fixture's members, the source among them, are
        // destroyed.
        if (centre)
            centre->RegisterPropertySource(nullptr);
    }

    testsupport::TempDir dir_;
    KXPtr<IComponentFactory> factory_;
    KXPtr<IConfigCenter> centre;
    Properties properties;
};

TEST_F(ConfigCenterTest, IsOneServiceOfTheFramework) {
    auto again = QueryAs<IConfigCenter>(factory_.Get(), IID_IConfigCenter);
    // Asking the factory again gives the same object, so a value set through one reference is seen
    // through the other.
    EXPECT_EQ(again.Get(), centre.Get());
    ASSERT_EQ(centre->SetFeature("EnableBeauty", "true"), 0);
    EXPECT_EQ(Query(again.Get(), "EnableBeauty"), "true");
}

TEST_F(ConfigCenterTest, LocalValuesWhoseConditionsHoldWinOverPlainOnes) {
    const FeatureCondition intel[] = {{"gpuModel", "Intel"}};
    const FeatureCondition nvidia[] = {{"gpuModel", "NVIDIA"}};
    const FeatureCondition intelOnDebian[] = {{"gpuModel", "UHD"}, {"os", "Debian"}};
    const FeatureCondition intelOnWindows[] = {{"gpuModel", "UHD"}, {"os", "Windows"}};
    const FeatureCondition unknownProperty[] = {{"camaraModel", ""}};

    ASSERT_EQ(centre->SetFeature("HwDecode", "true"), 0);
    // A condition holds when the property's value contains its text: "Intel" and "UHD" hold for
    // "Intel(R) UHD Graphics 620", "NVIDIA" does not.
    ASSERT_NE(centre->SetLocalFeature("HwDecode", nvidia, 1, "nvdec"), 0);
    EXPECT_EQ(Query(centre.Get(), "HwDecode"), "true") << "the NVIDIA value does not hold";
    ASSERT_NE(centre->SetLocalFeature("HwDecode", intel, 1, "vaapi"), 0);

    struct Case {
        const char* key;
        std::string feature;
        std::string local;
    };
    ASSERT_NE(centre->SetLocalFeature("Beauty", intelOnWindows, 2, "off"), 0);
    ASSERT_NE(centre->SetLocalFeature("Beauty", intelOnDebian, 2, "low"), 0);
    // camaraModel is not among the properties set, so this condition fails.
    ASSERT_NE(centre->SetLocalFeature("Mirror", unknownProperty, 1, "on"), 0);
    ASSERT_EQ(centre->SetFeature("Mirror", "off"), 0);
    // With no conditions at all the value holds whatever the properties, even with no source
    // registered.
    ASSERT_NE(centre->SetLocalFeature("Always", nullptr, 0, "yes"), 0);
    const Case cases[] = {
        {"HwDecode", "vaapi", "vaapi"},  // a local value that holds wins
        {"Beauty", "low", "low"},        // every condition must hold
        {"Mirror", "off", "<none>"},     // a property the client does not have
        {"Always", "yes", "yes"},        // no condition always holds
        {"Missing", "<none>", "<none>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Query(centre.Get(), c.key), c.feature) << c.key;
        EXPECT_EQ(Query(centre.Get(), c.key, true), c.local) << c.key;
    }

    // The properties are asked at query time.
    properties.Set("gpuModel", "NVIDIA GeForce");
    // With an NVIDIA model the nvidia value holds; both of Beauty's conditions need UHD, so
    // neither holds, and Beauty has no plain value.
    EXPECT_EQ(Query(centre.Get(), "HwDecode"), "nvdec");
    EXPECT_EQ(Query(centre.Get(), "Beauty"), "<none>");
    properties.Set("gpuModel", "AMD Radeon");
    // With no condition holding, the plain value comes back.
    EXPECT_EQ(Query(centre.Get(), "HwDecode"), "true");

    // The same conditions again replace the value.
    ASSERT_NE(centre->SetLocalFeature("HwDecode", nvidia, 1, "cuda"), 0);
    properties.Set("gpuModel", "NVIDIA GeForce");
    // The same conditions hold one value, so cuda took the place of nvdec.
    EXPECT_EQ(Query(centre.Get(), "HwDecode"), "cuda");

    // Without a property source no condition holds.
    centre->RegisterPropertySource(nullptr);
    // Only the value with no conditions still holds once the source is gone.
    EXPECT_EQ(Query(centre.Get(), "HwDecode"), "true");
    EXPECT_EQ(Query(centre.Get(), "Always"), "yes");
}

TEST_F(ConfigCenterTest, LongPropertiesAreAskedForAgainInFull) {
    // The matching text comes at the end of 2011 characters, so it is found only if the whole
    // value is asked for again at the length the source reports.
    properties.Set("deciveName", std::string(2000, 'x') + "Workstation");
    const FeatureCondition station[] = {{"deciveName", "Workstation"}};
    ASSERT_NE(centre->SetLocalFeature("Layout", station, 1, "wide"), 0);
    EXPECT_EQ(Query(centre.Get(), "Layout"), "wide");
    properties.Set("deciveName", std::string(5000, 'x') + "Workstation");
    // At 5011 characters the value is longer than any text the centre keeps, and the condition no
    // longer holds.
    EXPECT_EQ(Query(centre.Get(), "Layout"), "<none>") << "longer than any text kept";
}

TEST_F(ConfigCenterTest, ClearsEachKindOfValueOnItsOwn) {
    const FeatureCondition intel[] = {{"gpuModel", "Intel"}};
    centre->SetFeature("A", "plain");
    centre->SetLocalFeature("A", intel, 1, "local");
    // ClearLocalFeatures leaves the plain value and ClearFeatures leaves the local one; only both
    // together clear the key.
    EXPECT_NE(centre->ClearLocalFeatures(), 0);
    EXPECT_EQ(Query(centre.Get(), "A"), "plain");
    centre->SetLocalFeature("A", intel, 1, "local");
    EXPECT_NE(centre->ClearFeatures(), 0);
    EXPECT_EQ(Query(centre.Get(), "A"), "local");
    centre->ClearLocalFeatures();
    EXPECT_EQ(Query(centre.Get(), "A"), "<none>");
}

TEST_F(ConfigCenterTest, AnswersInTheCallersBuffer) {
    centre->SetFeature("Codec", "opus");
    EXPECT_EQ(Query(centre.Get(), "Codec", false, 5), "opus");
    // "opus" needs 5 characters with its terminator.
    EXPECT_EQ(Query(centre.Get(), "Codec", false, 4), "<too small: 5>");
    int length = 16;
    // A null buffer gets no value but still learns the length needed.
    EXPECT_EQ(centre->QueryFeature("Codec", nullptr, &length), 0);
    EXPECT_EQ(length, 5);
    char buffer[8];
    // A null length or a null key gets no value.
    EXPECT_EQ(centre->QueryFeature("Codec", buffer, nullptr), 0);
    EXPECT_EQ(centre->QueryFeature(nullptr, buffer, &length), 0);
}

TEST_F(ConfigCenterTest, RefusesWhatItCannotHold) {
    const std::string longest(framework::ConfigCenter::kMaxText, 'k');
    const std::string tooLong(framework::ConfigCenter::kMaxText + 1, 'k');
    // kMaxText characters are accepted for key and value; one more is refused.
    EXPECT_EQ(centre->SetFeature(longest.c_str(), longest.c_str()), 0);
    EXPECT_LT(centre->SetFeature(tooLong.c_str(), "v"), 0);
    EXPECT_LT(centre->SetFeature("k", tooLong.c_str()), 0);
    EXPECT_LT(centre->SetFeature("", "v"), 0);
    EXPECT_LT(centre->SetFeature(nullptr, "v"), 0);
    EXPECT_LT(centre->SetFeature("k", nullptr), 0);
    const FeatureCondition longCondition[] = {{"gpuModel", tooLong.c_str()}};
    const FeatureCondition missingText[] = {{"gpuModel", nullptr}};
    // SetLocalFeature refuses with zero: too long a key, value or condition text, a null condition
    // text, null conditions with a nonzero count, and a negative count.
    EXPECT_EQ(centre->SetLocalFeature(tooLong.c_str(), nullptr, 0, "v"), 0);
    EXPECT_EQ(centre->SetLocalFeature("k", nullptr, 0, tooLong.c_str()), 0);
    EXPECT_EQ(centre->SetLocalFeature("k", longCondition, 1, "v"), 0);
    EXPECT_EQ(centre->SetLocalFeature("k", missingText, 1, "v"), 0);
    EXPECT_EQ(centre->SetLocalFeature("k", nullptr, 1, "v"), 0);
    EXPECT_EQ(centre->SetLocalFeature("k", nullptr, -1, "v"), 0);

    // Keys: a bounded number of each kind; a known key may still change.
    centre->ClearFeatures();
    // Fills each kind to kMaxKeys keys.
    for (std::size_t i = 0; i < framework::ConfigCenter::kMaxKeys; ++i) {
        const std::string key = "key" + std::to_string(i);
        ASSERT_EQ(centre->SetFeature(key.c_str(), "1"), 0) << key;
        ASSERT_NE(centre->SetLocalFeature(key.c_str(), nullptr, 0, "1"), 0) << key;
    }
    // A new key past the bound is refused for both kinds.
    EXPECT_LT(centre->SetFeature("one more", "1"), 0);
    EXPECT_EQ(centre->SetLocalFeature("one more", nullptr, 0, "1"), 0);
    // A key already held may still be changed at the bound.
    EXPECT_EQ(centre->SetFeature("key7", "2"), 0);
    // The local value with no conditions wins over the changed plain one until the local values
    // are cleared.
    EXPECT_EQ(Query(centre.Get(), "key7"), "1") << "its local value holds";
    centre->ClearLocalFeatures();
    EXPECT_EQ(Query(centre.Get(), "key7"), "2");
}

TEST(ConfigCenterSettings, ScreenShareOverKspFollowsTheEnvironment) {
    struct Case {
        const char* variable;
        std::string value;
    };
    // An unset or empty variable gives "0" and "1" gives "1"; a fresh factory and centre are made
    // after the variable is set for each case.
    for (const Case& c : {Case{nullptr, "0"}, Case{"", "0"}, Case{"1", "1"}}) {
        if (c.variable)
            ::setenv("KX_KSP_SS_ENABLE", c.variable, 1);
        else
            ::unsetenv("KX_KSP_SS_ENABLE");
        testsupport::TempDir dir;
        auto factory =
            KXPtr<IComponentFactory>::Attach(new framework::ComponentFactory({0, "", dir.Path()}));
        auto centre = QueryAs<IConfigCenter>(factory.Get(), IID_IConfigCenter);
        ASSERT_TRUE(centre);
        char buffer[16] = {};
        int length = sizeof buffer;
        ASSERT_NE(centre->GetFrameworkValue("ksp.ss.enable", buffer, &length), 0);
        // The length returned counts the value's characters without a terminator, as the string
        // built from it shows.
        EXPECT_EQ(std::string(buffer, length), c.value) << (c.variable ? c.variable : "unset");
        length = sizeof buffer;
        // An unknown setting name is answered with zero.
        EXPECT_EQ(centre->GetFrameworkValue("no.such.setting", buffer, &length), 0);
    }
    ::unsetenv("KX_KSP_SS_ENABLE");
}

}  // namespace
