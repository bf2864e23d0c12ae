#pragma once

#include "Glimsora/AppModel/tests/AppModelTestSupport.hpp"
#include "Glimsora/Desktop/Controls/ProgressSpinner.hpp"
#include "Glimsora/Desktop/TestSupport/WidgetTestEnvironment.hpp"
#include "Glimsora/Desktop/Theme/BrandTheme.hpp"

#include <QTest>

namespace glimsora::testing {

// The windows over a real app model against the local back end and a synthetic camera. The
// preview is the real one (the face models of the build, so frames arrive) unless a test asks
// for another.
class DesktopModelFixture : public AppModelFixture {
protected:
    GlimsoraAppModel& modelWithPreview(PreviewEngineDependencies preview) {
        GlimsoraAppModelEnvironment environment;
        environment.cloud.endpoints = endpoints();
        environment.cloud.defaults = defaults();
        environment.cloud.now = clock_.function();
        environment.cloud.openURL = [this](const foundation::URL& url) {
            std::lock_guard lock(openedMutex_);
            opened_.push_back(url);
        };
        environment.cloud.urlSession = &session_;
        environment.preview = std::move(preview);
        environment.defaults = defaults();
        environment.activity = VcamActivityReader::Environment{
            .now = [] { return activityTime(); },
            .runningApplicationName = [](std::int64_t) { return std::optional<std::string>("Zoom"); },
        };
        environment.telemetryCredentials = TelemetryCredentials(
            clock_.function(), {{std::make_shared<foundation::HeldContainer>(telemetryFolder()), ""}});
        environment.analytics = analytics_;
        environment.appVersion = "0.1.0";
        if (adjustEnvironment_) {
            adjustEnvironment_(environment);
        }
        model_ = std::make_unique<GlimsoraAppModel>(std::move(environment));
        return *model_;
    }

    // Signed in with a stored session and loaded, the preview as `preview` makes it.
    GlimsoraAppModel& signedInModel(PreviewEngineDependencies preview = PreviewEngineDependencies::standard()) {
        storeSignedInSession();
        GlimsoraAppModel& model = modelWithPreview(std::move(preview));
        model.start();
        EXPECT_TRUE(runEventsUntil([&] { return model.loadState() == LoadState::ready; })) << model.message();
        return model;
    }
};

} // namespace glimsora::testing
