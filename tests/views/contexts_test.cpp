// The root's own pieces: the view and address history, the layout mode, the three top-level
// states, and how the sign-in screen presents providers.

#include "harness.h"
#include "views/services/provider_presentation.h"

#include <gtest/gtest.h>
#include <QSignalSpy>

namespace kiv::views {
namespace {

using testing::Harness;

// Checks the address history, the layout mode, the top-level state and the provider texts, mostly
// through tables of input and expected result. ViewContext, LayoutContext and providerLook are
// tested directly, while the state tests go through a Harness that owns the services and a browser
// which records the addresses it is asked to open. Where sign-in or start-up finishes later,
// settle() runs before the result is read. Signal spies count changes, so a needless second signal
// fails a test as well as a missing one.
struct PathCase {
    const char* address;
    const char* view;
};

class ViewOfAddressTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(ViewOfAddressTest, StartAddressSelectsTheView) {
    ViewContext context(QString::fromUtf8(GetParam().address));
    EXPECT_EQ(context.view(), GetParam().view);
}
// Trailing slashes and the query do not affect the view, but the path has to match as a whole:
// "/statisticsx" is not statistics. An unknown or empty path falls back to the editor.
INSTANTIATE_TEST_SUITE_P(Paths, ViewOfAddressTest,
                         ::testing::Values(PathCase{"/", "editor"}, PathCase{"", "editor"},
                                           PathCase{"/statistics", "stats"},
                                           PathCase{"/statistics/", "stats"},
                                           PathCase{"/statistics//?noteId=x", "stats"},
                                           PathCase{"/brand/", "editor"},
                                           PathCase{"/statisticsx", "editor"}));

TEST(ViewContextTest, StatisticsAndBackPushTwoEntriesAndKeepTheQuery) {
    ViewContext context(QStringLiteral("/?noteId=note-1#frag"));
    QSignalSpy views(&context, &ViewContext::viewChanged);
    context.setView("editor");  // already there: nothing is pushed
    EXPECT_EQ(context.historyLength(), 1);
    // Only the path changes, so the query and the fragment survive the switch. The history grows
    // from 1 to 2 here and to 3 on the way back to the editor.
    context.setView("stats");
    EXPECT_EQ(context.address(), "/statistics?noteId=note-1#frag");
    context.setView("editor");
    EXPECT_EQ(context.historyLength(), 3);
    EXPECT_EQ(views.count(), 2);
    // Going back moves within the three entries without removing them, which is why forward()
    // still finds the statistics at the end.
    context.back();
    EXPECT_EQ(context.view(), "stats");
    context.back();
    EXPECT_EQ(context.view(), "editor");
    EXPECT_EQ(context.noteId(), "note-1");
    EXPECT_FALSE(context.canGoBack());
    context.forward();
    EXPECT_EQ(context.view(), "stats");
}

// given goes to the constructor, start goes to begin(), and address is what has to remain
// afterwards.
struct BeginCase {
    const char* given;
    const char* start;
    const char* address;
};

class ViewContextBeginTest : public ::testing::TestWithParam<BeginCase> {};

TEST_P(ViewContextBeginTest, TheWindowsStartAddressKeepsAMorePreciseOne) {
    ViewContext context(QString::fromLatin1(GetParam().given));
    context.begin(QString::fromLatin1(GetParam().start));
    EXPECT_EQ(context.address(), QString::fromLatin1(GetParam().address));
    // begin() settles the first entry in place. If it pushed one, the user could go back to an
    // address the window never showed.
    EXPECT_EQ(context.historyLength(), 1);
}

// The given address stays when the start address is blank, or when it names the same view and no
// note. A start address with another view or another note replaces it, so "/statistics?noteId=n1"
// gives way to "/".
INSTANTIATE_TEST_SUITE_P(Addresses, ViewContextBeginTest,
                         ::testing::Values(BeginCase{"/?noteId=n1", "/",
                                                     "/?noteId=n1"},  // the note stays named
                                           BeginCase{"/", "/statistics", "/statistics"},
                                           BeginCase{"/statistics?noteId=n1", "/", "/"},
                                           BeginCase{"/?noteId=n1", "/?noteId=n2", "/?noteId=n2"},
                                           BeginCase{"/?noteId=n1", "  ", "/?noteId=n1"}));

TEST(ViewContextTest, NoteIdIsWrittenAloneAndPushOrReplaceAsAsked) {
    ViewContext context(QStringLiteral("/?tab=a"));
    // The second argument chooses between a new entry (true) and rewriting the current one
    // (false). The length goes 1, 2 for note-2, still 2 for note-3, and the repeated note-3 adds
    // nothing.
    context.setNoteId("note-2", true);
    EXPECT_EQ(context.address(), "/?tab=a&noteId=note-2");
    context.setNoteId("note-3", false);
    EXPECT_EQ(context.historyLength(), 2);
    EXPECT_EQ(context.noteId(), "note-3");
    context.setNoteId("note-3", true);  // same address: no entry
    EXPECT_EQ(context.historyLength(), 2);
    // An empty id removes the parameter altogether and leaves the other one, tab, untouched.
    context.setNoteId("", true);
    EXPECT_EQ(context.address(), "/?tab=a");
    // A new entry after going back drops the entries ahead.
    context.back();
    context.setNoteId("note-4", true);
    EXPECT_FALSE(context.canGoForward());
}

TEST(LayoutContextTest, TouchFollowsTheDevicesNotTheWidth) {
    PointerDevices devices{true, false};
    // The callback captures devices by reference, so assigning to the variable below changes what
    // the next refresh() reads.
    LayoutContext layout("desktop", [&] { return devices; });
    EXPECT_FALSE(layout.touchLayout());
    EXPECT_EQ(layout.chromeMode(), "immersive");
    EXPECT_TRUE(layout.immersive());
    QSignalSpy spy(&layout, &LayoutContext::touchLayoutChanged);
    devices = {false, true};
    layout.refresh();
    EXPECT_TRUE(layout.touchLayout());
    // The devices are the same as at the last refresh, so no second signal may follow.
    layout.refresh();
    EXPECT_EQ(spy.count(), 1);
}

struct StateCase {
    const char* name;
    const char* user;  // JSON of the user record, empty: signed out
    AppServices::State state;
};

// GoogleTest finds this overload by the argument's namespace and prints the case's name in failure
// messages, where it would otherwise print raw bytes.
void PrintTo(const StateCase& c, std::ostream* os) {
    *os << c.name;
}

class RootStateTest : public ::testing::TestWithParam<StateCase> {};

TEST_P(RootStateTest, StateFollowsTheSession) {
    Harness h;
    // Until the session is known to be present or absent the state is Loading, so neither the
    // sign-in nor the application shows too early.
    EXPECT_EQ(h.services->state(), AppServices::State::Loading);  // checking
    const QString user = QString::fromUtf8(GetParam().user);
    if (user.isEmpty()) {
        h.services->store().setStatus(service::AuthStatus::Anonymous);
    } else {
        h.services->store().setUser(QJsonDocument::fromJson(user.toUtf8()).object());
    }
    EXPECT_EQ(h.services->state(), GetParam().state);
}
// A user record is not enough for the application: settings has to be an object, even an empty
// one. While it is missing or null the state stays Loading. The case names become test names, so
// they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Sessions, RootStateTest,
    ::testing::Values(StateCase{"anonymous", "", AppServices::State::SignIn},
                      StateCase{"no_settings", R"({"id":"u","email":"e"})",
                                AppServices::State::Loading},
                      StateCase{"null_settings", R"({"id":"u","email":"e","settings":null})",
                                AppServices::State::Loading},
                      StateCase{"empty_settings", R"({"id":"u","email":"e","settings":{}})",
                                AppServices::State::Application}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RootTest, SignInOpensTheProvidersPageInTheBrowser) {
    Harness h;
    h.services->session()->login("local");
    testing::settle();
    ASSERT_EQ(h.browser.opened.size(), 1);
    const QUrl url = h.browser.opened.first();
    EXPECT_EQ(url.host(), "auth.test");
    EXPECT_EQ(url.path(), "/auth/local/start");
    // The query is decoded first, since the nested address may be percent-encoded. The comparison
    // stops at the colon, which leaves the port open.
    EXPECT_TRUE(url.query(QUrl::FullyDecoded).contains("redirect=http://127.0.0.1:"));
}

struct ProviderCase {
    const char* id;
    const char* label;
    const char* caption;
};

void PrintTo(const ProviderCase& c, std::ostream* os) {
    *os << c.id;
}

class ProviderLookTest : public ::testing::TestWithParam<ProviderCase> {};

TEST_P(ProviderLookTest, LabelAndCaption) {
    const ProviderLook look = providerLook(QString::fromUtf8(GetParam().id));
    EXPECT_EQ(look.label, QString::fromUtf8(GetParam().label));
    EXPECT_EQ(look.caption, QString::fromUtf8(GetParam().caption));
}
// Ids are trimmed and compared without case. An unknown id is split at "-" and "_" and each word
// is capitalised, so "my_corp-sso" reads "My Corp Sso". If no word is left, as in "-_ -", a
// general text takes the place of the name.
INSTANTIATE_TEST_SUITE_P(
    Providers, ProviderLookTest,
    ::testing::Values(
        ProviderCase{"apple", "Продолжить с Apple", "Apple ID или приватная почта"},
        ProviderCase{"  APPLE ", "Продолжить с Apple", "Apple ID или приватная почта"},
        ProviderCase{"google", "Продолжить с Google", "Личный аккаунт или рабочая почта"},
        ProviderCase{"Yandex", "Продолжить с Yandex ID", "Удобно для облачных сценариев"},
        ProviderCase{"github", "Продолжить с GitHub", "Для рабочих и личных проектов"},
        ProviderCase{"my_corp-sso", "Продолжить с My Corp Sso", "Без нового пароля"},
        ProviderCase{" local ", "Продолжить с Local", "Без нового пароля"},
        ProviderCase{"-_ -", "Продолжить с провайдером", "Без нового пароля"}));

}  // namespace
}  // namespace kiv::views

namespace kiv::views {
namespace {

TEST(RootTest, StartWithoutAStoredSessionShowsTheSignIn) {
    testing::Harness h;
    QSignalSpy spy(h.services.get(), &AppServices::stateChanged);
    h.services->begin();
    testing::settle();
    EXPECT_EQ(h.services->state(), AppServices::State::SignIn);
    // Exactly one change is allowed, from Loading straight to SignIn, with no other state in
    // between.
    EXPECT_EQ(spy.count(), 1);
}

}  // namespace
}  // namespace kiv::views
