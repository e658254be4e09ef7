// The world viewer's tests run with the viewer registered with the
// renderer, as the program runs: the renderer reaches g_worldViewer.

#include <gtest/gtest.h>

#include "render/device/WorldViewerInterface.h"
#include "worldviewer/Registration.h"

namespace {

class ViewerRegistration : public ::testing::Environment {
public:
    void SetUp() override { WV_RegisterWithRenderer(); }
    void TearDown() override { Z3D_RegisterWorldViewer({}); }
};

[[maybe_unused]] ::testing::Environment* const g_registration =
    ::testing::AddGlobalTestEnvironment(new ViewerRegistration);

}  // namespace
