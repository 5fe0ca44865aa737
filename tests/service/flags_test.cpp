/*
 * Checks how feature flags are read from a user's settings and how changes to them are saved.
 * Reading combines defaults, an older settings form and explicit choices. Saving runs the real
 * store, session manager, client and controllers over in-memory storage and a scripted transport:
 * a change shows at once, travels as a PATCH, and is then confirmed by the answer or taken back.
 * Overlapping saves are driven by holding requests or answers and releasing them in a chosen
 * order.
 */
#include "fake_transport.h"
#include "run_sync.h"
#include "service/cache/query_keys.h"
#include "service/settings/flag_controller.h"
#include "service/settings/settings_controller.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QJsonDocument>

namespace kiv::service {
namespace {

using testing::FakeTransport;
using testing::ScriptedReply;

// The text is wrapped in an array because a Qt JSON document has an array or an object at its top,
// and the cases also need bare values such as null.
QJsonValue json(const char* text) {
    return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().at(0);
}

struct FlagsCase {
    const char* settings;
    // The order matters: the test fills FeatureFlags from these by position.
    bool header, blur, rounded;
};

class EffectiveFlags : public ::testing::TestWithParam<FlagsCase> {};

TEST_P(EffectiveFlags, DefaultsOlderFormAndChoices) {
    const FlagsCase& c = GetParam();
    const FeatureFlags flags = effectiveFlags(json(c.settings), FeatureFlags{});
    EXPECT_EQ(flags, (FeatureFlags{c.header, c.blur, c.rounded})) << c.settings;
}

// The first row gives the defaults: header on, blur off, rounded on. An explicit choice beats the
// older "editor" form, so blur stays off in the third row although focusBlurEnabled is true. A
// value of the wrong type is ignored: the string "false" leaves rounded on, while the real false
// beside it turns the header off. Unknown names are ignored too.
INSTANTIATE_TEST_SUITE_P(
    Settings, EffectiveFlags,
    ::testing::Values(
        FlagsCase{"null", true, false, true}, FlagsCase{"[1]", true, false, true},
        FlagsCase{
            R"({"featureFlags":{"editorFocusBlur":false},"editor":{"focusBlurEnabled":true}})",
            true, false, true},
        FlagsCase{R"({"editor":{"focusBlurEnabled":true}})", true, true, true},
        FlagsCase{
            R"({"featureFlags":{"editorRoundedSurface":"false","editorHeaderInSurface":false,"x":true}})",
            false, false, true},
        FlagsCase{R"({"featureFlags":[true]})", true, false, true}));

TEST(Settings, BuildOptionAndDeepMerge) {
    // Surrounding spaces and letter case do not matter; a word outside the accepted set, such as
    // "enabled", counts as off.
    for (const char* on : {"1", " TRUE ", "yes", "On"}) EXPECT_TRUE(parseFlagOption(on)) << on;
    for (const char* off : {"", "0", "enabled", "no"}) EXPECT_FALSE(parseFlagOption(off)) << off;
    // Objects merge key by key, so "b" survives. Arrays are replaced whole, [1,2] by [3], and a
    // null in the patch is stored as a value rather than deleting the key.
    const QJsonObject merged =
        deepMerge(json(R"({"featureFlags":{"a":true,"b":true},"list":[1,2],"keep":1})"),
                  json(R"({"featureFlags":{"a":false},"list":[3],"n":null})").toObject());
    EXPECT_EQ(QJsonValue(merged),
              json(R"({"featureFlags":{"a":false,"b":true},"list":[3],"keep":1,"n":null})"));
    // A base that is not an object counts as an empty one.
    EXPECT_EQ(QJsonValue(deepMerge(json("[1]"), QJsonObject{{"a", 1}})), json(R"({"a":1})"));
}

// Holds each request until the test lets it through, so that saves can overlap.
class HoldingTransport final : public Transport {
public:
    explicit HoldingTransport(Transport& inner) : m_inner(inner) {}
    QCoro::Task<Response> send(Request request) override {
        // Read once per request: clearing the flag later does not release requests that are
        // already waiting, which need their own gate fired.
        if (hold) {
            const Wake gate;
            // The stored copy shares state with the local gate, so firing it from the test resumes
            // this coroutine.
            held.push_back(gate);
            co_await gate;
        }
        co_return co_await m_inner.send(std::move(request));
    }
    bool hold = false;
    std::vector<Wake> held;

private:
    // Not owned; the inner transport must outlive this one.
    Transport& m_inner;
};

class SettingsSave : public ::testing::Test {
protected:
    SettingsSave()
        : holding(transport),
          store(secrets, values),
          manager({store, values, holding, clock, SystemRandom::instance(), Environment{}, {}}),
          client(manager),
          cache(clock),
          flags(store, cache, client) {
        store.setUser(user(false));
        runSync(store.setTokens(AuthTokens{"a", "r", 1e15}));
    }
    // The rounded flag is stored as false although its default is true, so a controller that fell
    // back to defaults would be noticed.
    static QJsonObject user(bool blur) {
        return QJsonObject{
            {"id", "u1"},
            {"email", "e"},
            {"settings",
             QJsonObject{{"featureFlags", QJsonObject{{"editorFocusBlur", blur},
                                                      {"editorRoundedSurface", false}}}}}};
    }
    template <typename T>
    static T runSync(QCoro::Task<T> t) {
        return testing::runSync(std::move(t));
    }

    // Declaration order is construction order: the store needs both storages, the manager needs
    // the store, transport and clock, and the controller at the end needs the store, cache and
    // client. Reordering would hand out references to objects not yet built.
    MemorySecretStore secrets;
    MemoryKeyValueStore values;
    FakeTransport transport;
    HoldingTransport holding;
    ManualScheduler clock;
    AuthSessionStore store;
    SessionManager manager;
    AuthClient client;
    QueryClient cache;
    FlagsController flags;
};

TEST_F(SettingsSave, SuccessTakesTheServiceAnswer) {
    // The handler runs inside send, while the save is still unanswered, so its checks see the
    // state shown in the meantime.
    transport.setHandler([&](const Request& r) {
        EXPECT_TRUE(flags.flags().editorFocusBlur) << "changed before the answer";
        EXPECT_EQ(r.method, "PATCH");
        // The body carries just the changed flag, not the full settings, so a save cannot
        // overwrite other flags with old values.
        EXPECT_EQ(QJsonDocument::fromJson(*r.body).object(),
                  json(R"({"settings":{"featureFlags":{"editorFocusBlur":true}}})").toObject());
        return ScriptedReply::json(200, QJsonDocument(QJsonObject{{"user", user(true)}}).toJson());
    });
    runSync(flags.setFlagAsync("editorFocusBlur", true));
    EXPECT_TRUE(flags.flags().editorFocusBlur);
    EXPECT_FALSE(flags.flags().editorRoundedSurface);
    // The cached user must be replaced as well, or readers of the cache would keep the old
    // settings.
    EXPECT_EQ(cache.getQueryData(queryKeys::authMe()), QJsonValue(user(true)));
    EXPECT_EQ(flags.error(), "");
}

TEST_F(SettingsSave, FailureRestoresEverything) {
    transport.setHandler(
        [](const Request&) { return ScriptedReply::json(500, R"({"message":"nope"})"); });
    // A refused save does not throw; it is reported through error().
    runSync(flags.setFlagAsync("editorFocusBlur", true));
    EXPECT_FALSE(flags.flags().editorFocusBlur);
    // There was no cached user before, so restoring means having no entry, not an entry holding
    // the old user.
    EXPECT_FALSE(cache.hasQuery(queryKeys::authMe()));
    EXPECT_EQ(flags.error(), "nope");
    EXPECT_FALSE(flags.saving());

    // Second round with an entry present: now that entry must come back.
    cache.setQueryData(queryKeys::authMe(), user(false));
    runSync(flags.setFlagAsync("editorFocusBlur", true));
    EXPECT_EQ(cache.getQueryData(queryKeys::authMe()), QJsonValue(user(false)));
}

TEST_F(SettingsSave, SavingLastsUntilTheLastSaveStartedHereIsAnswered) {
    transport.setHandler([](const Request&) {
        return ScriptedReply::json(200, QJsonDocument(QJsonObject{{"user", user(true)}}).toJson());
    });
    holding.hold = true;
    flags.setFlag("editorFocusBlur", true);
    flags.setFlag("editorRoundedSurface", true);
    // setFlag returns without waiting, but both requests have already reached the transport.
    ASSERT_EQ(holding.held.size(), 2u);
    EXPECT_TRUE(flags.saving());
    holding.held[0].fire();
    // Gives continuations queued on the event loop a chance to run before the state is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(flags.saving()) << "the second save is still under way";
    holding.held[1].fire();
    QCoreApplication::processEvents();
    EXPECT_FALSE(flags.saving());
}

TEST_F(SettingsSave, SingleFlagFormSavesOnlyItsFlagAndRestoresOnFailure) {
    FlagController rounded("editorRoundedSurface", store, cache, client);
    EXPECT_FALSE(rounded.value());
    // Default and stored value differ here, which shows that value() reads the user's settings.
    EXPECT_TRUE(rounded.defaultValue());
    transport.setHandler([&](const Request& r) {
        EXPECT_TRUE(rounded.value()) << "changed before the answer";
        EXPECT_TRUE(rounded.saving());
        EXPECT_EQ(
            QJsonDocument::fromJson(*r.body).object(),
            json(R"({"settings":{"featureFlags":{"editorRoundedSurface":true}}})").toObject());
        return ScriptedReply::json(500, R"({"message":"nope"})");
    });
    runSync(rounded.setValueAsync(true));
    EXPECT_FALSE(rounded.value());
    EXPECT_FALSE(rounded.saving());
    EXPECT_EQ(rounded.error(), "nope");
}

struct OverlapCase {
    const char* name;
    bool firstAccepted, secondAccepted;
    // The first save is the blur flag and the second the rounded one; this chooses whose answer
    // arrives first.
    bool secondAnsweredFirst;
    bool blurAfter, roundedAfter;
};

// SettingsSave is already a test fixture, so the parameter is added through WithParamInterface;
// TestWithParam would bring in a second Test base.
class OverlappingSaves : public SettingsSave, public ::testing::WithParamInterface<OverlapCase> {};

TEST_P(OverlappingSaves, EndWithWhatTheServiceConfirmed) {
    const OverlapCase& c = GetParam();
    // The service takes each save as it arrives; its answers come back when the test says.
    QJsonObject served = user(false);
    int sent = 0;
    transport.setHandler([&](const Request& r) {
        // Counts requests by arrival, so the first one is the blur save whichever answer is
        // released first.
        const bool accepted = sent++ == 0 ? c.firstAccepted : c.secondAccepted;
        if (!accepted) return ScriptedReply::heldJson(500, R"({"message":"nope"})");
        const QJsonObject patch =
            QJsonDocument::fromJson(*r.body).object().value("settings").toObject();
        // The change is applied on arrival and the answer is fixed at that moment. If both were
        // accepted, the first answer would still lack the second flag, so an answer may be older
        // than what is on show.
        served.insert("settings", deepMerge(served.value("settings"), patch));
        return ScriptedReply::heldJson(200, QJsonDocument(QJsonObject{{"user", served}}).toJson());
    });
    flags.setFlag("editorFocusBlur", true);
    flags.setFlag("editorRoundedSurface", true);
    ASSERT_EQ(transport.gates.size(), 2u);
    EXPECT_TRUE(flags.flags().editorFocusBlur && flags.flags().editorRoundedSurface)
        << "both shown at once";
    // Releases the answers one at a time; opening gate 1 before gate 0 lets the later save finish
    // first.
    transport.open(c.secondAnsweredFirst ? 1 : 0);
    transport.open(c.secondAnsweredFirst ? 0 : 1);
    EXPECT_FALSE(flags.saving());
    EXPECT_EQ(flags.flags().editorFocusBlur, c.blurAfter) << c.name;
    EXPECT_EQ(flags.flags().editorRoundedSurface, c.roundedAfter) << c.name;
    // The stored user record must agree with the controller, or a restart would bring back a
    // refused value.
    const QJsonObject persisted =
        QJsonDocument::fromJson(values.values.value(kUserKey).toUtf8()).object();
    EXPECT_EQ(effectiveFlags(persisted.value("settings")).editorFocusBlur, c.blurAfter) << c.name;
    EXPECT_EQ(effectiveFlags(persisted.value("settings")).editorRoundedSurface, c.roundedAfter)
        << c.name;
}

// In the last row the second answer confirms rounded on and blur off, then the first save is
// refused. Restoring the user as it was before the first save would wrongly turn rounded off
// again; the expected end is blur off, rounded on.
INSTANTIATE_TEST_SUITE_P(
    Settings, OverlappingSaves,
    ::testing::Values(
        OverlapCase{"both refused, answered in order", false, false, false, false, false},
        OverlapCase{"both refused, answered the other way", false, false, true, false, false},
        OverlapCase{"first taken, second refused", true, false, false, true, false},
        OverlapCase{"first refused, second taken", false, true, false, false, true},
        OverlapCase{"first refused after the second was taken", false, true, true, false, true}));

TEST_F(SettingsSave, ControllerDestroyedWhileItsSaveRunsIsLeftAlone) {
    transport.setHandler([](const Request&) {
        return ScriptedReply::heldJson(200,
                                       QJsonDocument(QJsonObject{{"user", user(true)}}).toJson());
    });
    // Allocated by hand so that it can be destroyed in the middle of its save. It shares the
    // store, cache and client with the fixture's controller, which outlives it.
    auto* doomed = new FlagsController(store, cache, client);
    doomed->setFlag("editorFocusBlur", true);
    ASSERT_EQ(transport.gates.size(), 1u);
    delete doomed;
    transport.open(0);  // the save ends after its controller is gone
    // The answer still reaches the shared store, where the remaining controller sees it; the
    // finished save must not touch the deleted one.
    EXPECT_TRUE(flags.flags().editorFocusBlur) << "the save itself went through";
    EXPECT_FALSE(flags.saving());
}

}  // namespace
}  // namespace kiv::service
