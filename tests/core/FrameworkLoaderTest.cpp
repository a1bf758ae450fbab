/*
 * Tests how FrameworkLoader searches a semicolon-separated folder list for a framework library,
 * using three build-provided folders: a working framework, a fault-injecting one and one whose
 * library lacks the entry point. Each test checks the returned code, whether factory_ was filled
 * and IsLoaded. The fault tests open the same library through FaultControl to make chosen steps
 * fail and to read what it received. Objects from the factory are reset before Unload.
 */
#include <gtest/gtest.h>

#include <string>

#include "FaultControl.h"
#include "core/FrameworkLoader.h"
#include "kx/ISessionManager.h"
#include "support/TempDir.h"

namespace {

using kx::KXRESULT;
using meetingcore::FrameworkLoader;

constexpr KXRESULT kNoInterface = static_cast<KXRESULT>(0x80004002u);
constexpr KXRESULT kFail = static_cast<KXRESULT>(0x80004005u);

const std::string kFramework = ORVANTA_FRAMEWORK_DIR;
const std::string kFault = ORVANTA_FAULT_FRAMEWORK_DIR;
const std::string kNoEntry = ORVANTA_NO_ENTRY_DIR;

class FrameworkLoaderTest : public testing::Test {
protected:
    // Every search passes 3 as the flag, which the initialise test reads back from the library.
    KXRESULT Load(const std::string& searchList, const std::filesystem::path& data = {}) {
        return loader_.LoadFromSearchList(3, searchList, data, factory_);
    }

    testsupport::TempDir empty_;
    FrameworkLoader loader_;
    kx::KXPtr<kx::IComponentFactory> factory_;
};

TEST_F(FrameworkLoaderTest, MissingLibraryFallsThroughToTheNextFolder) {
    // The empty temporary folder comes first, so success shows the loader moved past a folder
    // without the library.
    EXPECT_EQ(Load(empty_.Path().string() + ";" + kFramework), kx::KX_OK);
    ASSERT_TRUE(factory_);
    EXPECT_TRUE(loader_.IsLoaded());
    // The factory works: it hands out the session manager.
    auto sessions = kx::QueryAs<kx::ISessionManager>(factory_.Get(), kx::IID_ISessionManager2);
    EXPECT_TRUE(sessions);
    sessions.Reset();
    factory_.Reset();
    loader_.Unload();
    EXPECT_FALSE(loader_.IsLoaded());
}

TEST_F(FrameworkLoaderTest, ProgramFolderIsSearchedAfterTheExecutablesFolder) {
    // The test program's own folder holds no framework library.
    EXPECT_EQ(loader_.FWInitFrameWorkFromPath(0, kFramework, {}, factory_), kx::KX_OK);
    EXPECT_TRUE(factory_);
}

TEST_F(FrameworkLoaderTest, LibraryWithoutTheEntryEndsTheSearch) {
    // The entry-less library is found first and its failure ends the search, so kFramework after
    // it is never tried.
    EXPECT_EQ(Load(kNoEntry + ";" + kFramework), kNoInterface);
    EXPECT_FALSE(factory_);
    EXPECT_FALSE(loader_.IsLoaded());
}

TEST_F(FrameworkLoaderTest, NoFolderWithAFrameworkFails) {
    // None of these lists holds a usable folder: nothing, only separators, an empty folder, then a
    // missing one, and one 300-character entry.
    for (const std::string& list :
         {std::string(), std::string(";;"), empty_.Path().string(),
          empty_.Path().string() + ";/no/such/folder", std::string(300, 'x') + ";"}) {
        EXPECT_EQ(Load(list), kFail) << list;
        EXPECT_FALSE(factory_);
    }
    // A folder over 256 characters is not searched; the search goes on after it.
    const std::string tooLong = "/" + std::string(300, 'y');
    // The 301-character folder is skipped rather than failing the whole list.
    EXPECT_EQ(Load(tooLong + ";" + kFramework), kx::KX_OK);
}

TEST_F(FrameworkLoaderTest, InitialiseGetsTheFlagTheSearchListAndAnExistingDataFolder) {
    FaultControl fault;
    ASSERT_TRUE(fault.Loaded());
    const std::string list = empty_.Path().string() + ";" + kFault;
    ASSERT_EQ(Load(list, empty_.Path()), kx::KX_OK);
    EXPECT_EQ(fault.LastFlag(), 3);
    EXPECT_EQ(fault.LastSearchList(), list);
    EXPECT_EQ(fault.LastDataFolder(), empty_.Path().string());
    factory_.Reset();
    loader_.Unload();
    EXPECT_EQ(fault.Count("uninitialize"), 1);

    // This second load finds a data folder that does not exist.
    ASSERT_EQ(Load(kFault, empty_.Path() / "missing"), kx::KX_OK);
    EXPECT_EQ(fault.LastDataFolder(), "<none>") << "a missing data folder is not passed on";
}

// A library whose entry table or calls fail is unloaded and the next folder tried.
class FrameworkLoaderFault : public FrameworkLoaderTest,
                             public testing::WithParamInterface<const char*> {};

TEST_P(FrameworkLoaderFault, FailingLibraryIsSkipped) {
    FaultControl fault;
    ASSERT_TRUE(fault.Loaded());
    fault.Set(GetParam());
    EXPECT_EQ(Load(kFault), kFail);
    EXPECT_FALSE(factory_);
    // With "factory" both loads reach initialise before failing, so the count below is 1 + 1 = 2.
    EXPECT_EQ(Load(kFault + ";" + kFramework), kx::KX_OK);
    EXPECT_TRUE(factory_);
    // Only a library that got as far as initialising is uninitialised again.
    EXPECT_EQ(fault.Count("uninitialize"), std::string(GetParam()) == "factory" ? 2 : 0);
}

INSTANTIATE_TEST_SUITE_P(Points, FrameworkLoaderFault,
                         testing::Values("kxdll", "initialize", "factory"));

}  // namespace
