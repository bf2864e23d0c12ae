/*
 * Tests how the client stores and applies the back end's telemetry policy: the lifetime of a
 * policy received in an answer, drop rules matched against event fields, drop_all, and a minimum
 * interval between uploads. Most tests go through TelemetryFixture and read the policy files the
 * client leaves. The matcher test at the end calls policyMatcher and policyValue directly.
 */
#include "PallavornCore/Telemetry/TelemetryPolicy.hpp"
#include "TelemetryFixture.hpp"

using namespace telemetrytest;
using pallavorn::PallavornTelemetryOutput;

namespace {

class TelemetryPolicyTest : public TelemetryFixture {
protected:
    // Seconds from the test clock to the stored expiresAt, or nullopt when no policy file can be
    // read.
    std::optional<double> policyLifetime() const {
        const auto policy = readFile("telemetry-policy.json");
        if (!policy) return std::nullopt;
        const auto expiry = foundation::parseISO8601(policy->at("expiresAt").get<std::string>());
        return std::chrono::duration<double>(*expiry - clock_.now()).count();
    }
};

} // namespace

TEST_F(TelemetryPolicyTest, APolicyInAnAnswerIsStoredWithItsLifetime) {
    // Without ttl_seconds a policy lives 86400 s, and a non-numeric ttl falls back to the same. A
    // large ttl is capped at 604800 s and a negative one gives 0.
    const std::vector<std::pair<json, double>> cases = {
        {{{"drop_all", false}}, 86400},
        {{{"ttl_seconds", 10000000}}, 604800},
        {{{"ttl_seconds", 120}}, 120},
        {{{"ttl_seconds", "soon"}}, 86400},
        {{{"ttl_seconds", -5}}, 0},
    };
    for (const auto& [policy, lifetime] : cases) {
        client_.reset();
        fs::remove_all(directory_);
        // One queued event makes startSession upload, so the back end's answer delivers the
        // policy.
        queueEvents(1);
        backend_.routes<localbackend::TelemetryRoutes>().setPolicy(policy);
        client().startSession();
        settle();
        EXPECT_EQ(policyLifetime(), lifetime) << policy.dump();
    }
    // A lifetime of 0 has ended by the next look.
    backend_.routes<localbackend::TelemetryRoutes>().setPolicy(std::nullopt);
    queueEvents(1);
    client().startSession();
    settle();
    EXPECT_FALSE(fs::exists(directory_ / "telemetry-policy.json"));
}

TEST_F(TelemetryPolicyTest, DropRulesKeepMatchingEventsOutOfTheQueueUntilThePolicyExpires) {
    backend_.script("/api/telemetryBatch", localbackend::ScriptedAnswer::withStatus(503));  // keep what is queued
    writeFile("telemetry-policy.json",
              json{{"rules", {{{"action", "drop"}, {"where", {{"consumer_app", {{"in", {"zoom", "teams"}}}}}}},
                              {{"action", "keep"}, {"where", json::object()}}}},
                   {"expiresAt", foundation::formatISO8601(clock_.now() + 100s)}}
                  .dump());
    // The fixture resolves pid 4242 to Zoom, so consumer_app is zoom and the first rule drops the
    // event.
    setStreamingClients({{"zoom", 4242}});
    record(15);
    settle();
    EXPECT_EQ(queuedCount(), 0u) << "the zoom event is dropped";

    // obs matches no drop rule, and the keep rule's empty where lets it through.
    setStreamingClients({{"obs", 7}});
    record(15);
    settle();
    EXPECT_EQ(queuedCount(), 1u) << "an obs event is kept";

    // At exactly the expiry the policy counts as expired and is deleted. The queued obs event and
    // the new zoom event are then sent, in that order.
    clock_.advance(100s);
    setStreamingClients({{"zoom", 4242}});
    record(15);
    settle();
    EXPECT_FALSE(fs::exists(directory_ / "telemetry-policy.json")) << "expired and deleted";
    const auto events = received();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["consumer_app"], "obs");
    EXPECT_EQ(events[1]["consumer_app"], "zoom");
}

TEST_F(TelemetryPolicyTest, DropAllDiscardsEveryEventButTheStateStillCounts) {
    // drop_all keeps the event out of the queue and nothing is sent, yet the client's state
    // history still advances.
    writeFile("telemetry-policy.json", R"({"drop_all":true})");
    record(15, PallavornTelemetryOutput::retouched);
    settle();
    EXPECT_EQ(queuedCount(), 0u);
    EXPECT_TRUE(received().empty());

    fs::remove(directory_ / "telemetry-policy.json");
    record(15, PallavornTelemetryOutput::statusCard);
    settle();
    ASSERT_EQ(received().size(), 1u);
    // The index is 2 because the dropped retouched event took index 1.
    EXPECT_EQ(received()[0]["state_index"], 2) << "the dropped event advanced the index";
    EXPECT_TRUE(received()[0].contains("previous_state_id"));
}

TEST_F(TelemetryPolicyTest, AMinimumUploadIntervalHoldsUploadsBack) {
    // The last upload was 10 s ago against a 60 s minimum, so the first startSession sends
    // nothing.
    writeFile("telemetry-policy.json", R"({"min_upload_interval_seconds":60})");
    writeFile("telemetry-policy-upload.json",
              json{{"lastUploadAt", foundation::formatISO8601(clock_.now() - 10s)}}.dump());
    queueEvents(45);
    client().startSession();
    settle();
    EXPECT_TRUE(backend_.requests().empty());

    // After 50 s more, 60 s have passed. One batch of 20 leaves 25 of the 45 queued, and
    // lastUploadAt moves to now.
    clock_.advance(50s);
    client().startSession();
    settle();
    // One batch: the attempt itself restarts the interval.
    EXPECT_EQ(backend_.requests().size(), 1u);
    EXPECT_EQ(queuedCount(), 25u);
    EXPECT_EQ(readFile("telemetry-policy-upload.json")->at("lastUploadAt"), foundation::formatISO8601(clock_.now()));
}

TEST(TelemetryPolicyMatcher, ComparesEventValuesAsText) {
    using pallavorn::telemetry::policyMatcher;
    // Event values reach the matcher as text, so true matches "true" and {"eq": 5} matches "5". A
    // bare number 5 or an array as the matcher never matches.
    const std::optional<std::string> zoom = "zoom", absent, yes = "true", five = "5";
    struct Case {
        json matcher;
        std::optional<std::string> value;
        bool matches;
    };
    const std::vector<Case> cases = {
        {"zoom", zoom, true},
        {"zoom", absent, false},
        {true, yes, true},
        {false, yes, false},
        {{{"exists", false}}, absent, true},
        {{{"exists", true}}, absent, false},
        {{{"eq", 5}}, five, true},
        {{{"eq", "zoom"}}, absent, false},
        {{{"ne", "zoom"}}, absent, true},
        {{{"ne", "zoom"}}, zoom, false},
        {{{"in", {"teams", "zoom"}}}, zoom, true},
        {{{"in", {nullptr, json::array()}}}, zoom, false},
        {{{"not_in", {"teams"}}}, zoom, true},
        {{{"not_in", {"zoom"}}}, absent, true},
        // "exists" of the wrong form is passed over and "eq" decides.
        {{{"exists", "yes"}, {"eq", "zoom"}}, zoom, true},
        {{{"unknown", 1}}, zoom, false},
        {5, five, false},
        {json::array({"zoom"}), zoom, false},
        {nullptr, absent, false},
    };
    // ne and not_in match an absent value, while a plain string, eq and in do not. in with no
    // string entries matches nothing, and an unknown operator fails the match.
    for (const auto& testCase : cases) {
        EXPECT_EQ(policyMatcher(testCase.matcher, testCase.value), testCase.matches)
            << testCase.matcher.dump() << " vs " << testCase.value.value_or("(absent)");
    }
    // Whole doubles print without a fraction (30.0 gives "30") while 2.5 keeps its digits.
    // Booleans give true or false, and a null pointer gives nullopt.
    const json number = 2.5, whole = 30.0, flag = true, text = "a";
    EXPECT_EQ(pallavorn::telemetry::policyValue(&number), "2.5");
    EXPECT_EQ(pallavorn::telemetry::policyValue(&whole), "30");
    EXPECT_EQ(pallavorn::telemetry::policyValue(&flag), "true");
    EXPECT_EQ(pallavorn::telemetry::policyValue(&text), "a");
    EXPECT_EQ(pallavorn::telemetry::policyValue(nullptr), std::nullopt);
}
