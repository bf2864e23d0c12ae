#pragma once

#include "AccountTestSupport.hpp"
#include "Glimsora/Account/CloudSyncService.hpp"
#include "tools/LocalBackend/DocumentRoutes.hpp"
#include "tools/LocalBackend/IdentityRoutes.hpp"

#include <future>
#include <mutex>

namespace glimsora::testing {

// A clock that moves only when a test moves it; the client and the back end share it.
class TestClock {
public:
    foundation::Date now() const {
        std::lock_guard lock(mutex_);
        return now_;
    }
    void advance(std::chrono::nanoseconds by) {
        std::lock_guard lock(mutex_);
        now_ += by;
    }
    std::function<foundation::Date()> function() {
        return [this] { return now(); };
    }

private:
    mutable std::mutex mutex_;
    foundation::Date now_ = std::chrono::sys_days(std::chrono::year(2026) / 12 / 14) + std::chrono::hours(9);
};

// The cloud client against a local back end on 127.0.0.1, with the test keyring, user defaults
// of its own and the shared clock. The login page is "opened" by recording its URL.
class CloudFixture : public KeyringFixture {
protected:
    void SetUp() override {
        KeyringFixture::SetUp();
        if (IsSkipped()) {
            return;
        }
        backend_.start();
        identity().setClock(clock_.function());
        secrets::deleteGenericPassword(AuthSessionStore(defaults()).baseQuery());
    }
    void TearDown() override {
        backend_.stop();
        KeyringFixture::TearDown();
    }

    localbackend::IdentityRoutes& identity() { return backend_.routes<localbackend::IdentityRoutes>(); }
    localbackend::DocumentRoutes& documents() { return backend_.routes<localbackend::DocumentRoutes>(); }

    CloudEndpoints endpoints() const {
        return CloudEndpoints::localBackend(
            pallavorn::LocalBackendConfig{*foundation::URL::parse(backend_.baseURL()), std::nullopt});
    }

    // A client as one run of the app makes it.
    std::unique_ptr<CloudSyncService> makeService() { return std::make_unique<CloudSyncService>(cloudEnvironment()); }

    // What such a client is built on.
    CloudSyncEnvironment cloudEnvironment() {
        CloudSyncEnvironment environment;
        environment.endpoints = endpoints();
        environment.defaults = defaults();
        environment.now = clock_.function();
        environment.openURL = [this](const foundation::URL& url) {
            std::lock_guard lock(openedMutex_);
            opened_.push_back(url);
        };
        environment.urlSession = &session_;
        return environment;
    }

    foundation::URL lastOpenedURL() {
        std::lock_guard lock(openedMutex_);
        EXPECT_FALSE(opened_.empty());
        return opened_.back();
    }

    // What the browser does with the login page: follows it to the app's "glimsora:" address.
    foundation::URL followLoginPage(const foundation::URL& page) {
        std::promise<net::DataTaskResult> done;
        session_.dataTask(net::URLRequest(page), queue_, [&](net::DataTaskResult result) {
            done.set_value(std::move(result));
        })->resume();
        const net::DataTaskResult result = done.get_future().get();
        EXPECT_TRUE(result.response.has_value());
        EXPECT_EQ(result.response->statusCode, 302);
        return *foundation::URL::parse(result.response->value("Location").value_or("glimsora://auth"));
    }

    static std::string queryItem(const foundation::URL& url, const std::string& name) {
        for (const auto& item : url.queryItems().value_or(std::vector<foundation::URLQueryItem>{})) {
            if (item.name == name) {
                return item.value.value_or("");
            }
        }
        return "";
    }

    // Signs in through the login page as the back end's login user; the session's generation.
    SessionGeneration signIn(CloudSyncService& service) {
        service.startLogin(AuthProvider::google);
        const foundation::URL callback = followLoginPage(lastOpenedURL());
        return service.completeSignIn(queryItem(callback, "token"), queryItem(callback, "state")).generation;
    }

    TestClock clock_;
    foundation::SerialQueue queue_{"Glimsora.Test.Browser"};
    net::URLSession session_;
    localbackend::LocalBackend backend_;
    std::mutex openedMutex_;
    std::vector<foundation::URL> opened_;
};

} // namespace glimsora::testing
