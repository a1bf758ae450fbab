/*
 * Tests the log manager reached through a ComponentFactory whose data folder is a temporary
 * directory. The factory returns one shared log manager. Categories are looked up by name, and a
 * line is built from printf-style pieces between OpenLine and End. End(1) writes the line to
 * Log/<category>.log under the data folder, while End(0) drops it. The test also checks Flush, the
 * line prefix and SetLevel.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <fstream>
#include <sstream>

#include "ComponentFactory.h"
#include "kx/ILogManager.h"
#include "kx/KXPtr.h"
#include "support/TempDir.h"

namespace {

using namespace kx;

// The format attribute lets the compiler check the arguments against the format. Write forwards
// them to Format as a va_list.
void Write(ILogLineWriter* writer, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Write(ILogLineWriter* writer, const char* format, ...) {
    va_list args;
    va_start(args, format);
    writer->Format(format, args);
    va_end(args);
}

std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(LogManager, WritesLinesOfTheCategoryIntoTheDataFoldersLogFolder) {
    testsupport::TempDir dir;
    auto factory =
        KXPtr<IComponentFactory>::Attach(new framework::ComponentFactory({0, "", dir.Path()}));
    auto manager = QueryAs<ILogManager>(factory.Get(), IID_ILogManager);
    ASSERT_TRUE(manager);
    auto again = QueryAs<ILogManager>(factory.Get(), IID_ILogManager);
    // Asking the factory twice must give the same object.
    EXPECT_EQ(manager.Get(), again.Get()) << "one log manager per framework";

    ILogObject* log = manager->GetLogObject();
    LogCategory* category = manager->GetCategory("Orvanta", kLogToFile, 2, 0);
    ASSERT_TRUE(log && category);
    EXPECT_EQ(manager->GetCategory("Orvanta", kLogToFile, 2, 0), category);
    EXPECT_EQ(manager->GetCategory("", kLogToFile, 2, 0), nullptr);
    EXPECT_EQ(log->GetLevel(category), 2);

    ILogLineWriter* writer = log->OpenLine(category, 2, "AppComponent.cpp", 42);
    ASSERT_NE(writer, nullptr);
    Write(writer, "FWInitFrameWorkFromPath %s, ", "/opt/orvanta");
    Write(writer, "%d.\n", 7);
    writer->End(1);
    writer = log->OpenLine(category, 2, "AppComponent.cpp", 43);
    Write(writer, "dropped\n");
    // End(0) discards the line, so "dropped" must not appear in the file.
    writer->End(0);
    // The file is read only after Flush.
    log->Flush();

    const std::string text = ReadFile(dir.Path() / "Log" / "Orvanta.log");
    EXPECT_NE(text.find("[Orvanta]"), std::string::npos) << text;
    EXPECT_NE(text.find("[AppComponent.cpp:42] FWInitFrameWorkFromPath /opt/orvanta, 7.\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("dropped"), std::string::npos);

    log->SetLevel(category, 3);
    EXPECT_EQ(log->GetLevel(category), 3);
    EXPECT_GT(log->GetLevel(nullptr), 2);
}

}  // namespace
