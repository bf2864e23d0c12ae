// The app model's sign-in: the outcome of the session restore at start-up, the browser sign-in
// and its URL callback, sign-out, and the telemetry identity kept in step with the account.
#include "Glimsora/AppModel/GlimsoraAppModel.hpp"

#include "Platform/Foundation/URL.hpp"

namespace glimsora {

namespace {

constexpr const char* callbackScheme = "glimsora";

// The value of the first query item called `name`; none without such an item or when it has no
// value at all (an empty value counts).
std::optional<std::string> firstQueryValue(const std::vector<foundation::URLQueryItem>& items, const std::string& name) {
    for (const auto& item : items) {
        if (item.name == name) {
            return item.value;
        }
    }
    return std::nullopt;
}

// What the sign-in screen says of a failed completion. The cloud client's own errors say what
// went wrong with the sign-in; a server's failure, a page from something on the way and an answer
// that is no JSON would otherwise show a status line or a parser's words.
std::string signInFailureMessage(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const CloudSyncError& error) {
        if (error.kind() == CloudSyncError::Case::httpStatus && error.status() >= 500) {
            return "The sign-in service is having trouble (HTTP " + std::to_string(error.status()) +
                   "). Try again in a few minutes.";
        }
        // The service answers with its own JSON error: anything else came from a filter or proxy.
        if (error.kind() == CloudSyncError::Case::httpStatus && !error.code()) {
            return "Glimsora could not reach the sign-in service (HTTP " + std::to_string(error.status()) +
                   " from something on the way, such as a network filter). Try again later or on another network.";
        }
        return error.what();
    } catch (const nlohmann::json::exception&) {
        return "The sign-in service sent an answer Glimsora could not read. Try again in a few minutes.";
    } catch (const std::exception& error) {
        // The network's failures (net::NetError) are worded for the user already.
        return error.what();
    } catch (...) {
        return "Signing in failed.";
    }
}

} // namespace

std::optional<std::string> GlimsoraAppModel::signedInUID() const {
    const GlimsoraUser* user = authPhase_.user();
    return user ? std::optional<std::string>(user->uid) : std::nullopt;
}

void GlimsoraAppModel::restoreSession() {
    tasks_.run<RestoredSession>(
        [cloud = cloudService_.get()](std::stop_token stop) { return cloud->restoreSession(stop); },
        [this](const TaskResult<RestoredSession>& result) {
            // A sign-in completed first: that one is the user's.
            if (authPhase_.kind() != AuthPhase::Case::restoring) {
                return;
            }
            const RestoredSession restored = result.value.value_or(RestoredSession{});
            if (restored.signedIn && cloudService_->isCurrent(restored.signedIn->generation)) {
                signedIn(*restored.signedIn, false);
                return;
            }
            // Nobody is signed in: no user id may be left from an earlier run (a refused session's
            // files went with it).
            environment_.telemetryCredentials.clearTelemetryUserID();
            setAuthPhase(AuthPhase::signedOut());
            setAuthMessage(restored.refusal.value_or(""));
            sync_.signedOut();
            showFileSettings();
            publishSyncState();
        });
}

void GlimsoraAppModel::beginSignIn(AuthProvider provider) {
    analytics_->capture("sign_in_started", {{"provider", std::string(rawValue(provider))}});
    startSignInAttempt();
    setAuthMessage("Continue in your browser, then return to Glimsora.");
    cloudService_->startLogin(provider);
}

void GlimsoraAppModel::handleOpenURL(const std::string& text) {
    const std::optional<foundation::URL> url = foundation::URL::parse(text);
    if (!url || url->scheme() != callbackScheme) {
        return;
    }
    const auto items = url->queryItems();
    if (!items) {
        return;
    }
    std::optional<std::string> token = firstQueryValue(*items, "token");
    std::optional<std::string> state = firstQueryValue(*items, "state");
    if (!token || !state) {
        return;
    }
    // Started on the next turn of the event loop, as a task of its own.
    QMetaObject::invokeMethod(
        this, [this, token = std::move(*token), state = std::move(*state)] { completeSignIn(token, state); },
        Qt::QueuedConnection);
}

void GlimsoraAppModel::startSignInAttempt() { signInAttempt_ = {.number = signInAttempt_.number + 1}; }

void GlimsoraAppModel::completeSignIn(std::string token, std::string state) {
    // A browser may deliver the link twice: once a delivery has taken this attempt's pending
    // sign-in, it alone decides the outcome, and a repeat changes nothing.
    if (signInAttempt_.claimed) {
        return;
    }
    // Claimed here, one delivery after the other: a forged or repeated link costs no task and no
    // change of screen but the first.
    const std::optional<SignInClaim> claim = cloudService_->claimSignIn(token, state);
    if (!claim) {
        setAuthMessage(CloudSyncError::invalidAuthState().what());
        return;
    }
    signInAttempt_.claimed = true;
    setAuthMessage("Completing sign-in...");
    tasks_.run<SignedInUser>(
        [cloud = cloudService_.get(), token = std::move(token), claim = *claim](std::stop_token stop) {
            return cloud->exchangeCustomToken(token, claim, stop);
        },
        [this, attempt = signInAttempt_.number](const TaskResult<SignedInUser>& result) {
            if (attempt != signInAttempt_.number) {
                return;
            }
            if (!result.value) {
                setAuthMessage(signInFailureMessage(result.error));
                return;
            }
            signedIn(*result.value, true);
        });
}

// A restored session (`completedSignIn` false) or a completed browser sign-in.
void GlimsoraAppModel::signedIn(const SignedInUser& signedIn, bool completedSignIn) {
    const GlimsoraUser& user = signedIn.user;
    // A change made before it reaches the file first: the load reads the file.
    if (saveTimer_.isActive()) {
        saveTimer_.stop();
        saveIfNeeded(saveTimerRevision_);
    }
    setAuthPhase(AuthPhase::signedIn(user));
    // Loading from now on: the settings take no change and nothing goes up until this session's
    // pull answered.
    sync_.signedIn(signedIn.generation);
    publishSyncState();
    setSignInLastsThisRunOnly(cloudService_->sessionLastsThisRunOnly());
    analytics_->identify(user.uid);
    if (completedSignIn) {
        analytics_->capture("sign_in_completed", {});
    }
    storeTelemetryCredentials(false, [this, completedSignIn] {
        if (completedSignIn) {
            setAuthMessage("");
        }
        load();
    });
}

void GlimsoraAppModel::storeTelemetryCredentials(bool force, std::function<void()> then) {
    const std::optional<SessionGeneration> generation = cloudService_->currentGeneration();
    tasks_.run<TaskDone>(
        [this, generation, force](std::stop_token stop) {
            const TelemetryCredentials& credentials = environment_.telemetryCredentials;
            if (generation) {
                credentials.writeTelemetryUserID(*cloudService_, *generation);
            }
            credentials.refreshTelemetryTokenIfNeeded(*cloudService_, generation, force, environment_.appVersion, stop);
            return TaskDone{};
        },
        [this, generation, then = std::move(then)](const TaskResult<TaskDone>& result) {
            // Signed out meanwhile: the load that follows belongs to a session that has ended.
            if (!generation || !cloudService_->isCurrent(*generation)) {
                return;
            }
            if (endRefusedSession(result.error)) {
                return;
            }
            if (then) {
                then();
            }
        });
}

bool GlimsoraAppModel::endRefusedSession(const std::exception_ptr& failure) {
    if (!failure) {
        return false;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const CloudSyncError& error) {
        if (error.kind() != CloudSyncError::Case::credentialsRejected) {
            return false;
        }
        // Nothing more goes to the account with a refused sign-in: what is owed stays owed to it,
        // for the next sign-in to the same account.
        endSession(std::nullopt);
        setAuthMessage(error.what());
        return true;
    } catch (...) {
        return false;
    }
}

void GlimsoraAppModel::signOut() {
    analytics_->capture("sign_out", {});
    // Taken before it is forgotten: the last change's push still goes out with it.
    endSession(cloudService_->currentSession());
}

void GlimsoraAppModel::endSession(std::optional<AuthSession> session) {
    startSignInAttempt();
    analytics_->reset();
    // The stored session and the account's telemetry files go in the background, after whatever
    // was being stored for the session: the sign-out never waits for the secret store.
    cloudService_->signOut();
    endCallTest();
    // The user's last change reaches the file now, and the cloud copy after it: a save left
    // pending would write what is shown below over it, and the camera daemon would follow.
    settlePendingSave(std::move(session));
    // The account and the copy read are forgotten; what is owed stays owed.
    sync_.signedOut();
    preview_->stop("Preview stopped");
    previewCameraID_.reset();
    setPreviewPauseReason(std::nullopt);
    setProbe(std::nullopt);
    setShowingAccount(false);
    setAuthPhase(AuthPhase::signedOut());
    setAuthMessage("");
    setSignInLastsThisRunOnly(false);
    setLoadState(LoadState::ready);
    // What the camera follows from now on.
    showFileSettings();
    setSaveState(SaveState::idle);
    setLocalSaveFailed(false);
    publishSyncState();
}

} // namespace glimsora
