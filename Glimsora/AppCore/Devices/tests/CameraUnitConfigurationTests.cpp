#include "Glimsora/AppCore/Devices/CameraUnitConfiguration.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

using namespace glimsora;

namespace {

// Sets or clears a variable for the life of the object.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* saved = std::getenv(name)) saved_ = saved;
        if (value) {
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedVariable() {
        if (saved_) {
            setenv(name_, saved_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> saved_;
};

} // namespace

// The user's service manager starts the daemon without the session's variables: the unit names
// the container the app uses, whichever variable chose it.
TEST(CameraUnitConfiguration, NamesTheContainerTheAppUses) {
    struct Case {
        std::optional<std::string> container;
        std::optional<std::string> dataHome;
        std::string expected;
    };
    const Case cases[] = {
        {std::nullopt, "/data/session", "/data/session/group.co.durnvexel.glimsora"},
        {"/srv/shared", "/data/session", "/srv/shared"},
        {std::nullopt, std::nullopt, "/home/someone/.local/share/group.co.durnvexel.glimsora"},
    };
    const ScopedVariable home("HOME", "/home/someone");
    for (const auto& c : cases) {
        const ScopedVariable container("GLIMSORA_CONTAINER", c.container);
        const ScopedVariable dataHome("XDG_DATA_HOME", c.dataHome);
        const auto configuration = cameraUnitConfiguration({"/opt/Glimsora", "/opt/Glimsora"});
        const std::pair<std::string, std::string> named{"GLIMSORA_CONTAINER", c.expected};
        EXPECT_NE(std::find(configuration.environment.begin(), configuration.environment.end(), named),
                  configuration.environment.end())
            << c.expected;
        EXPECT_EQ(configuration.writableFolders, std::vector<std::filesystem::path>{c.expected});
    }
}
