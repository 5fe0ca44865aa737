// The interface settings over the composition root and the in-memory service: the switches'
// rows and their save, and the editor width stored once per finished resize, taken back after a
// refusal only while the editor still shows the width that was sent.

#include "views/services/interface_settings.h"
#include "harness.h"

#include <gtest/gtest.h>
#include <QAbstractItemModelTester>

namespace kiv::views {
namespace {

using testing::Harness;
using testing::settle;

class InterfaceSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        h.server.settings = QJsonObject{{"editor", QJsonObject{{"widthPx", 700}}}};
        h.signIn();
        // The profile as the service holds it.
        h.services->session()->loadProfile();
        settle();
    }
    int patches() const { return h.server.count("PATCH", "/auth/me/settings"); }
    Harness h;
};

TEST_F(InterfaceSettingsTest, WidthIsStoredOncePerFinishedResize) {
    EditorWidthPreference width;
    width.setServices(h.services.get());
    EXPECT_EQ(width.contentWidthPx(), 700);
    for (int px : {720, 760, 800}) width.change(px);
    EXPECT_EQ(width.contentWidthPx(), 800);
    EXPECT_EQ(patches(), 0);
    width.commit(820);
    settle();
    EXPECT_EQ(patches(), 1);
    EXPECT_EQ(h.server.seen.back().body,
              (QJsonObject{{"settings", QJsonObject{{"editor", QJsonObject{{"widthPx", 820}}}}}}));
    EXPECT_EQ(h.server.settings.value("editor").toObject().value("widthPx").toInt(), 820);
    EXPECT_EQ(width.contentWidthPx(), 820);
    EXPECT_FALSE(width.failed());
}

TEST_F(InterfaceSettingsTest, RefusedWidthGoesBackOnlyWhileItIsStillShown) {
    EditorWidthPreference width;
    width.setServices(h.services.get());

    h.server.failures["PATCH /auth/me/settings"] = {503};
    width.commit(900);
    settle();
    EXPECT_TRUE(width.failed());
    EXPECT_EQ(width.contentWidthPx(), 700);

    // The user drags on while the refused save is under way: the new width stays.
    h.server.failures["PATCH /auth/me/settings"] = {503};
    h.server.holdRoutes = {"PATCH /auth/me/settings"};
    width.commit(900);
    settle();
    EXPECT_TRUE(width.saving());
    width.change(640);
    h.server.holdRoutes.clear();
    h.server.releaseSave();
    settle();
    EXPECT_TRUE(width.failed());
    EXPECT_EQ(width.contentWidthPx(), 640);
    width.commit(640);
    settle();
    EXPECT_FALSE(width.failed());
    EXPECT_EQ(width.contentWidthPx(), 640);
    EXPECT_EQ(h.server.settings.value("editor").toObject().value("widthPx").toInt(), 640);
}

TEST_F(InterfaceSettingsTest, SwitchRowsFollowTheFlagsAndAFailureIsKept) {
    InterfaceFlagsModel rows;
    QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
    rows.setServices(h.services.get());
    ASSERT_EQ(rows.rowCount(), 3);
    EXPECT_EQ(rows.index(0).data(InterfaceFlagsModel::LabelRole).toString(),
              QStringLiteral("Chrome внутри редактора"));
    EXPECT_EQ(rows.index(2).data(InterfaceFlagsModel::NameRole).toString(),
              QStringLiteral("editorRoundedSurface"));
    const bool before = rows.index(2).data(InterfaceFlagsModel::CheckedRole).toBool();

    h.server.holdRoutes = {"PATCH /auth/me/settings"};
    rows.toggle(2);
    settle();
    EXPECT_TRUE(h.services->flags()->saving());
    EXPECT_EQ(rows.index(2).data(InterfaceFlagsModel::CheckedRole).toBool(), !before);
    rows.toggle(0);  // rows are off while a save runs
    h.server.holdRoutes.clear();
    h.server.releaseSave();
    settle();
    EXPECT_EQ(patches(), 1);
    EXPECT_EQ(
        h.server.settings.value("featureFlags").toObject().value("editorRoundedSurface").toBool(),
        !before);

    h.server.failures["PATCH /auth/me/settings"] = {503};
    rows.toggle(2);
    settle();
    EXPECT_FALSE(h.services->flags()->error().isEmpty());
    EXPECT_EQ(rows.index(2).data(InterfaceFlagsModel::CheckedRole).toBool(), !before);
}

}  // namespace
}  // namespace kiv::views
