// Live pushes of the helper program to a real RTMP server (nginx with its RTMP module) on a free
// loopback port, read back from the server with FFmpeg.
#include <atomic>
#include <thread>

#include "TandrelSupport.h"

namespace tandreltest {
namespace {

TEST_F(TandrelTest, PushPlaceholder) {
    StartHelper();
}

}  // namespace
}  // namespace tandreltest
