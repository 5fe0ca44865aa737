#include "fake_transport.h"
#include "run_sync.h"
#include "service/cache/query_keys.h"
#include "service/settings/settings_controller.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace kiv::service {
namespace {

using testing::FakeTransport;
using testing::ScriptedReply;

QJsonValue json(const char* text) { return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().at(0); }

struct FlagsCase {
    const char* settings;
    bool header, blur, rounded;
};

class EffectiveFlags : public ::testing::TestWithParam<FlagsCase> {};

TEST_P(EffectiveFlags, DefaultsOlderFormAndChoices) {
    const FlagsCase& c = GetParam();
    const FeatureFlags flags = effectiveFlags(json(c.settings), FeatureFlags{});
    EXPECT_EQ(flags, (FeatureFlags{c.header, c.blur, c.rounded})) << c.settings;
}

INSTANTIATE_TEST_SUITE_P(
    Settings, EffectiveFlags,
    ::testing::Values(FlagsCase{"null", true, false, true}, FlagsCase{"[1]", true, false, true},
                      FlagsCase{R"({"featureFlags":{"editorFocusBlur":false},"editor":{"focusBlurEnabled":true}})", true, false, true},
                      FlagsCase{R"({"editor":{"focusBlurEnabled":true}})", true, true, true},
                      FlagsCase{R"({"featureFlags":{"editorRoundedSurface":"false","editorHeaderInSurface":false,"x":true}})", false, false, true},
                      FlagsCase{R"({"featureFlags":[true]})", true, false, true}));

TEST(Settings, BuildOptionAndDeepMerge) {
    for (const char* on : {"1", " TRUE ", "yes", "On"}) EXPECT_TRUE(parseFlagOption(on)) << on;
    for (const char* off : {"", "0", "enabled", "no"}) EXPECT_FALSE(parseFlagOption(off)) << off;
    const QJsonObject merged = deepMerge(json(R"({"featureFlags":{"a":true,"b":true},"list":[1,2],"keep":1})"),
                                         json(R"({"featureFlags":{"a":false},"list":[3],"n":null})").toObject());
    EXPECT_EQ(QJsonValue(merged), json(R"({"featureFlags":{"a":false,"b":true},"list":[3],"keep":1,"n":null})"));
    EXPECT_EQ(QJsonValue(deepMerge(json("[1]"), QJsonObject{{"a", 1}})), json(R"({"a":1})"));
}

class SettingsSave : public ::testing::Test {
protected:
    SettingsSave()
        : store(secrets, values),
          manager({store, values, transport, clock, SystemRandom::instance(), Environment{}, {}}),
          client(manager), cache(clock), flags(store, cache, client) {
        store.setUser(user(false));
        runSync(store.setTokens(AuthTokens{"a", "r", 1e15}));
    }
    static QJsonObject user(bool blur) {
        return QJsonObject{{"id", "u1"}, {"email", "e"},
                           {"settings", QJsonObject{{"featureFlags", QJsonObject{{"editorFocusBlur", blur}, {"editorRoundedSurface", false}}}}}};
    }
    template <typename T>
    static T runSync(QCoro::Task<T> t) { return testing::runSync(std::move(t)); }

    MemorySecretStore secrets;
    MemoryKeyValueStore values;
    FakeTransport transport;
    FakeClock clock;
    AuthSessionStore store;
    SessionManager manager;
    AuthClient client;
    QueryClient cache;
    FlagsController flags;
};

TEST_F(SettingsSave, SuccessTakesTheServiceAnswer) {
    transport.setHandler([&](const Request& r) {
        EXPECT_TRUE(flags.flags().editorFocusBlur) << "changed before the answer";
        EXPECT_EQ(r.method, "PATCH");
        EXPECT_EQ(QJsonDocument::fromJson(*r.body).object(),
                  json(R"({"settings":{"featureFlags":{"editorFocusBlur":true}}})").toObject());
        return ScriptedReply::json(200, QJsonDocument(QJsonObject{{"user", user(true)}}).toJson());
    });
    runSync(flags.setFlagAsync("editorFocusBlur", true));
    EXPECT_TRUE(flags.flags().editorFocusBlur);
    EXPECT_FALSE(flags.flags().editorRoundedSurface);
    EXPECT_EQ(cache.getQueryData(queryKeys::authMe()), QJsonValue(user(true)));
    EXPECT_EQ(flags.error(), "");
}

TEST_F(SettingsSave, FailureRestoresEverything) {
    transport.setHandler([](const Request&) { return ScriptedReply::json(500, R"({"message":"nope"})"); });
    runSync(flags.setFlagAsync("editorFocusBlur", true));
    EXPECT_FALSE(flags.flags().editorFocusBlur);
    EXPECT_FALSE(cache.hasQuery(queryKeys::authMe()));
    EXPECT_EQ(flags.error(), "nope");
    EXPECT_FALSE(flags.saving());

    cache.setQueryData(queryKeys::authMe(), user(false));
    runSync(flags.setFlagAsync("editorFocusBlur", true));
    EXPECT_EQ(cache.getQueryData(queryKeys::authMe()), QJsonValue(user(false)));
}

}  // namespace
}  // namespace kiv::service
