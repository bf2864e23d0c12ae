#pragma once

#include "Glimsora/Desktop/TestSupport/ModelBindingFixture.hpp"

#include <QApplication>

namespace glimsora::testing {

// The windows over a signed-in model (ModelBindingFixture) on with-xvfb's X server, where
// openbox stacks and activates them and xdotool gives the user's keys and clicks.
class BindingOnOpenboxFixture : public ModelBindingFixture {
protected:
    void SetUp() override {
        ModelBindingFixture::SetUp();
        if (IsSkipped()) return;
        ASSERT_EQ(QApplication::platformName(), "xcb") << "run through with-xvfb";
    }
};

} // namespace glimsora::testing
