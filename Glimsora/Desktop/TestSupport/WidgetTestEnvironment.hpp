#pragma once

#include <QApplication>
#include <QtGlobal>

#include <gtest/gtest.h>

namespace glimsora::testing {

// One QApplication for the whole test program, on Qt's offscreen platform unless the caller
// chose another (the Xvfb tests run on the X server).
class WidgetTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "glimsora-tests";
        static char* argv[] = {name, nullptr};
        application_ = new QApplication(argc, argv);
    }
    void TearDown() override {
        delete application_;
        application_ = nullptr;
    }

private:
    QApplication* application_ = nullptr;
};

inline ::testing::Environment* const widgetTestEnvironment =
    ::testing::AddGlobalTestEnvironment(new WidgetTestEnvironment);

} // namespace glimsora::testing
