/*
 * Drives cSysTray through a recording fake notification area and checks the icon registry it keeps
 * on top of the shell. The fixture builds each tray around a FakeTrayShell that writes to a shared
 * FakeTrayRecord, so a test can read the calls made and the icons on show even after the tray has
 * ended. An owner widget is set first because, as the owner test shows, every icon operation fails
 * without an owner that matches the form type. Mouse messages reach the tray through
 * record->mouse, which calls the live shell's onMouse as the desktop would.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QWidget>
#include <memory>

#include "app/UiPump.h"
#include "tests/ui/FakeTrayShell.h"
#include "ui/cSysTray.h"

namespace {

using Op = FakeTrayRecord::Op;

// Counts the event-loop turns cSysTray asks for while it ends, without running any events.
class CountingPump final : public UiPump {
public:
    void processEvents() override { ++turns; }
    int turns = 0;
};

class cSysTrayTest : public ::testing::Test {
protected:
    // The record is made before the shell so the tray's shell and the test share it. Members are
    // destroyed in reverse order, so the tray ends before the record and the owner widget.
    cSysTrayTest()
        : record(std::make_shared<FakeTrayRecord>()),
          tray(std::make_unique<cSysTray>(std::make_unique<FakeTrayShell>(record))) {
        tray->setST_OwnerForm(&owner);
    }

    // Ids of the Delete calls in the order the shell received them, so a test can check the order
    // in which the tray removes icons as it ends.
    QList<std::int32_t> deletedIds() const {
        QList<std::int32_t> ids;
        for (const auto& call : record->calls) {
            if (call.op == Op::Delete) {
                ids.append(call.id);
            }
        }
        return ids;
    }

    QWidget owner;
    std::shared_ptr<FakeTrayRecord> record;
    std::unique_ptr<cSysTray> tray;
};

TEST_F(cSysTrayTest, CreatingAnIconTwiceFailsAndLeavesOneIcon) {
    EXPECT_TRUE(tray->ST_CreateIcon(1, QIcon(), QStringLiteral("Foxfetch")));
    // The second create fails, yet the shell saw only one Add, so the tray refuses an id it
    // already holds before it calls the shell.
    EXPECT_FALSE(tray->ST_CreateIcon(1, QIcon(), QStringLiteral("Foxfetch")));
    EXPECT_EQ(record->count(Op::Add), 1);
    EXPECT_EQ(record->shown.keys(), QList<std::int32_t>{1});
}

TEST_F(cSysTrayTest, DeletingAnIconThatIsNotRegisteredFailsWithoutAShellCall) {
    // Nothing is registered yet, so the tray answers false without reaching the shell and the
    // record stays empty.
    EXPECT_FALSE(tray->ST_DeleteIcon(1));
    EXPECT_TRUE(record->calls.isEmpty());

    ASSERT_TRUE(tray->ST_CreateIcon(1, QIcon(), QStringLiteral("Foxfetch")));
    EXPECT_TRUE(tray->ST_DeleteIcon(1));
    EXPECT_FALSE(tray->ST_DeleteIcon(1));
    EXPECT_EQ(record->count(Op::Delete), 1);
    EXPECT_TRUE(record->shown.isEmpty());
}

TEST_F(cSysTrayTest, ToolTipIsTrimmedAndCutTo63Characters) {
    // Eighty x's with a y at index 62, the 63rd character: a cut to 63 keeps that y as the last
    // character.
    const QString eighty = QString(80, QLatin1Char('x')).replace(62, 1, QLatin1Char('y'));
    const struct {
        QString given;
        QString shown;
    } cases[] = {
        {eighty, eighty.left(62) + QLatin1Char('y')},
        {QStringLiteral("  Foxfetch \t"), QStringLiteral("Foxfetch")},
        {QLatin1String(" ") + QString(63, QLatin1Char('z')) + QLatin1String(" "),
         QString(63, QLatin1Char('z'))},
        // A character outside the basic plane is not split at the cut.
        {QString(62, QLatin1Char('a')) + QString::fromUtf8("\xF0\x9F\xA6\x8A") + QLatin1Char('b'),
         QString(62, QLatin1Char('a'))},
    };
    // Each case is checked on create and on modify. Changing to another tip in between makes the
    // second modify a real change, so the trim and the cut show on both paths. Spaces around 63
    // z's are trimmed before the cut, so all 63 stay. With 62 a's, the two-unit character would be
    // split at the cut, so it is dropped together with the b, leaving 62 a's.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given.toStdString());
        ASSERT_TRUE(tray->ST_CreateIcon(1, QIcon(), c.given));
        EXPECT_EQ(record->shown.value(1), c.shown);
        ASSERT_TRUE(tray->ST_ModifyIcon(1, QIcon(), QStringLiteral("other")));
        ASSERT_TRUE(tray->ST_ModifyIcon(1, QIcon(), c.given));
        EXPECT_EQ(record->shown.value(1), c.shown);
        // Deleted so that the next case can create id 1 again.
        ASSERT_TRUE(tray->ST_DeleteIcon(1));
    }
}

TEST_F(cSysTrayTest, WithoutAnOwnerOfItsFormTypeEveryOperationFails) {
    ASSERT_TRUE(tray->ST_CreateIcon(1, QIcon(), QStringLiteral("Foxfetch")));
    // Cleared so the checks below see only the calls made without a valid owner.
    record->calls.clear();
    QWidget mdiParent;
    auto gone = std::make_unique<QWidget>();
    const struct {
        const char* name;
        int formType;
        QWidget* ownerForm;
        QWidget* mdiOwnerForm;
    } cases[] = {
        {"none", 0, nullptr, nullptr},
        {"ordinary type, only an MDI owner", 0, nullptr, &mdiParent},
        {"MDI type, only an ordinary owner", 1, &owner, nullptr},
        {"owner destroyed", 0, gone.get(), nullptr},
    };
    // Form type 0 uses the ordinary owner and type 1 the MDI owner. An owner of the other kind
    // does not count, and a destroyed owner counts as none.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tray->setFormType(c.formType);
        tray->setST_OwnerForm(c.ownerForm);
        tray->setST_MDIOwnerForm(c.mdiOwnerForm);
        // Reset after it was set, so the tray holds a widget that has since been destroyed.
        if (c.ownerForm == gone.get()) {
            gone.reset();
        }
        EXPECT_FALSE(tray->ST_CreateIcon(2, QIcon(), QStringLiteral("Foxfetch")));
        EXPECT_FALSE(tray->ST_ModifyIcon(1, QIcon(), QStringLiteral("Foxfetch")));
        EXPECT_FALSE(tray->ST_DeleteIcon(1));
        // No case reaches the shell: the tray fails each call on its own.
        EXPECT_TRUE(record->calls.isEmpty());
    }

    // The MDI type works with an MDI owner; icon 1 is still registered and can go.
    tray->setFormType(1);
    // Icon 1, made before the loop, is still registered because the failed deletes above never
    // changed the registry.
    tray->setST_MDIOwnerForm(&mdiParent);
    EXPECT_TRUE(tray->ST_DeleteIcon(1));
    EXPECT_TRUE(tray->ST_CreateIcon(2, QIcon(), QStringLiteral("Foxfetch")));
}

TEST_F(cSysTrayTest, MouseMessagesRaiseTheirSignalWithIconOne) {
    // The icon is made as 7, yet every signal below carries 1.
    ASSERT_TRUE(tray->ST_CreateIcon(7, QIcon(), QStringLiteral("Foxfetch")));
    QSignalSpy leftClick(tray.get(), &cSysTray::LeftClick);
    QSignalSpy middleClick(tray.get(), &cSysTray::MiddleClick);
    QSignalSpy rightClick(tray.get(), &cSysTray::RightClick);
    QSignalSpy dblClick(tray.get(), &cSysTray::DblClick);
    QSignalSpy mouseMove(tray.get(), &cSysTray::MouseMove);
    QSignalSpy* const spies[] = {&leftClick, &middleClick, &rightClick, &dblClick, &mouseMove};
    const struct {
        int message;
        QSignalSpy* raised;  // nullptr: ignored
    } cases[] = {
        {517, &rightClick}, {514, &leftClick}, {520, &middleClick}, {515, &dblClick},
        {512, &mouseMove},  {513, nullptr},    {516, nullptr},      {0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        for (QSignalSpy* spy : spies) {
            spy->clear();
        }
        // Sent with the icon's own id 7 through the shell the tray made. Each message value raises
        // only the spy paired with it, and the values paired with nullptr raise none.
        ASSERT_TRUE(record->mouse(7, c.message));
        for (QSignalSpy* spy : spies) {
            if (spy == c.raised) {
                ASSERT_EQ(spy->count(), 1);
                EXPECT_EQ(spy->at(0).at(0).value<std::int32_t>(), 1);
            } else {
                EXPECT_EQ(spy->count(), 0);
            }
        }
    }
}

TEST_F(cSysTrayTest, RefusedShellCallsLeaveTheRegistryAsItWas) {
    record->refuse = true;
    EXPECT_FALSE(tray->ST_CreateIcon(1, QIcon(), QStringLiteral("Foxfetch")));
    record->refuse = false;
    // The refused Add left id 1 unregistered, so this delete fails before any shell call.
    EXPECT_FALSE(tray->ST_DeleteIcon(1));  // never registered: no shell call
    EXPECT_EQ(record->count(Op::Delete), 0);
    ASSERT_TRUE(tray->ST_CreateIcon(1, QIcon(), QStringLiteral("Foxfetch")));

    record->refuse = true;
    // The shell refuses the delete. The tray keeps id 1 registered, as the next delete shows.
    EXPECT_FALSE(tray->ST_DeleteIcon(1));
    record->refuse = false;
    EXPECT_TRUE(tray->ST_DeleteIcon(1));  // still registered after the refusal
    EXPECT_TRUE(record->shown.isEmpty());
}

TEST_F(cSysTrayTest, EndRemovesEveryIconByPositionWithATurnBetween) {
    for (std::int32_t id : {1, 2, 3}) {
        ASSERT_TRUE(tray->ST_CreateIcon(id, QIcon(), QStringLiteral("Foxfetch")));
    }
    ASSERT_TRUE(tray->ST_DeleteIcon(2));
    // The freed position 2 is reused, so the positions now hold ids 1, 4 and 3.
    ASSERT_TRUE(tray->ST_CreateIcon(4, QIcon(), QStringLiteral("Foxfetch")));  // takes position 2
    record->calls.clear();

    // The pump is installed only while the tray ends, so its count covers just the removals.
    CountingPump pump;
    UiPump::install(&pump);
    tray.reset();
    UiPump::install(nullptr);

    // Icons go in position order, not id order, with one turn between each pair: three deletions
    // give two turns.
    EXPECT_EQ(deletedIds(), (QList<std::int32_t>{1, 4, 3}));
    EXPECT_TRUE(record->shown.isEmpty());
    EXPECT_EQ(pump.turns, 2);
    // The shell ended together with the tray.
    EXPECT_EQ(record->liveShell, nullptr);
}

TEST(cSysTrayShell, InstalledFactoryServesTraysThatMakeTheirOwnShell) {
    QWidget owner;
    {
        ScopedFakeTray fake;
        // Built without a shell, this tray gets one from the factory that ScopedFakeTray
        // installed.
        cSysTray tray;
        tray.setST_OwnerForm(&owner);
        QSignalSpy leftClick(&tray, &cSysTray::LeftClick);
        ASSERT_TRUE(tray.ST_CreateIcon(1, QIcon(), QStringLiteral("Foxfetch")));
        EXPECT_EQ(fake.record().shown.value(1), QStringLiteral("Foxfetch"));
        ASSERT_TRUE(fake.record().mouse(1, cSysTray::kLeftButtonUp));
        EXPECT_EQ(leftClick.count(), 1);
    }

    // Back on the desktop's own notification area, which refuses where there is none.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        // The refusal checked below can only be seen where the desktop has no notification area.
        GTEST_SKIP() << "this desktop has a notification area";
    }
    // Made after the ScopedFakeTray has ended, so the factory is cleared and this tray uses the
    // desktop's own shell. With no notification area, the create fails, and so does the delete of
    // the id that was never registered.
    cSysTray tray;
    tray.setST_OwnerForm(&owner);
    EXPECT_FALSE(tray.ST_CreateIcon(1, QIcon(), QStringLiteral("Foxfetch")));
    EXPECT_FALSE(tray.ST_DeleteIcon(1));
}

}  // namespace
