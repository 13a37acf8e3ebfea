/*
 * Tests the options dialog against an application on a fresh SQLite database, with the
 * "UpdateChars" setting given per test. The fixture swaps its own character collection into the
 * global EVEChars and restores the earlier pointer in TearDown. open() fills the dialog in the
 * same order the main window does. The tests cover the character list and its flag boxes, and how
 * Apply, OK, Cancel and Esc store into memory and into the configuration file. They also cover the
 * data-kind boxes and Ctrl+Tab on the tab strip.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>

#include "accounts/cEVEChars.h"
#include "app/modGlobal.h"
#include "platform/IniProfile.h"
#include "tests/support/DatabaseApplication.h"
#include "tests/support/TestDatabase.h"
#include "ui/frmOptions.h"

namespace {

// An application on a fresh database whose "UpdateChars" is given, and characters of its own
// (nothing is stored for them: the dialog only reads the collection) installed as EVEChars.
class frmOptionsTest : public ::testing::Test {
protected:
    // EVEChars is restored first, then the application and the database go in reverse of their
    // creation in start.
    void TearDown() override {
        EVEChars = m_previousChars;
        app.reset();
        m_database.reset();
    }

    // Call this inside ASSERT_NO_FATAL_FAILURE: its ASSERTs only return from start, and the test
    // would otherwise carry on with no application.
    void start(const QString& updateChars) {
        m_database = std::make_unique<TestDatabase>(TestDatabase::Backend::SQLite);
        ASSERT_TRUE(m_database->ok()) << m_database->error().toStdString();
        app = std::make_unique<DatabaseApplication>(
            m_database->connectionString(),
            QMap<QString, QString>{{QStringLiteral("Foxfetch/UpdateChars"), updateChars}});
        ASSERT_EQ(app->initResult(), 0) << app->logText().toStdString();
        // The pointer being replaced is kept, so TearDown can put it back.
        m_previousChars = EVEChars;
        EVEChars = &chars;
    }

    // The game id is the row id plus 90000000, and the corporation name is built from the name, so
    // list text is predictable: 'Ann' shows as 'Ann, Corp of Ann'.
    void addChar(int id, const QString& name, bool isVirtual = false) {
        auto character = std::make_unique<cEVEChar>();
        character->setID(id);
        character->setEVEcharID(90000000 + id);
        character->setEVECharName(name);
        character->setEVECorpName(QStringLiteral("Corp of ") + name);
        character->setIsVirtual(isVirtual ? 1 : 0);
        chars.Add(std::move(character));
    }

    // The dialog as the main window opens it.
    std::unique_ptr<frmOptions> open() {
        auto dialog = std::make_unique<frmOptions>();
        dialog->FillUpdateKinds();
        dialog->FillCharList();
        dialog->show();
        return dialog;
    }

    // Flags of a character in memory; nothing when it has no entry.
    std::optional<int> storedFlags(int id) const {
        // FindUpdateChar gives a position in the in-memory list, or a negative value if there is
        // none; column 1 of that entry holds the flags.
        const int position = Application->FindUpdateChar(id);
        return position < 0 ? std::nullopt
                            : std::optional<int>(Application->GetUpdateChar(position, 1));
    }

    // A key of the section "Foxfetch" as the configuration file holds it now.
    QString savedValue(const QString& key) const {
        // Reads the file again on each call, so it sees only what has been written, with
        // '<missing>' for an absent key.
        return IniProfile(Application->INIFile())
            .readString(QStringLiteral("Foxfetch"), key, QStringLiteral("<missing>"));
    }

    std::unique_ptr<DatabaseApplication> app;
    cEVEChars chars;

private:
    std::unique_ptr<TestDatabase> m_database;
    cEVEChars* m_previousChars = nullptr;
};

TEST_F(frmOptionsTest, ListShowsRealCharactersInOrderWithTheirIdsAndSelectsTheFirst) {
    ASSERT_NO_FATAL_FAILURE(start(QStringLiteral("11,3|13,1")));
    addChar(11, QStringLiteral("Ann"));
    // Virtual character 12 is left out of the list, so Bo lands on row 1.
    addChar(12, QStringLiteral("All of us"), true);
    addChar(13, QStringLiteral("Bo"));
    const auto dialog = open();

    QListWidget* list = dialog->lstChars();
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("Ann, Corp of Ann"));
    // Each row's UserRole data carries the character's id.
    EXPECT_EQ(list->item(0)->data(Qt::UserRole).toInt(), 11);
    EXPECT_EQ(list->item(1)->text(), QStringLiteral("Bo, Corp of Bo"));
    EXPECT_EQ(list->item(1)->data(Qt::UserRole).toInt(), 13);
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_TRUE(list->item(0)->isSelected());
    // The first line's flags 3 are already on the boxes.
    EXPECT_TRUE(dialog->chkCharAPIPersonal()->isChecked());
    EXPECT_TRUE(dialog->chkCharAPICorporation()->isChecked());
}

// Selecting a line shows the character's flags; Apply stores the boxes as its flags, adding an
// entry for a character that had none.
TEST_F(frmOptionsTest, SelectedCharacterShowsItsFlagsAndApplyStoresTheBoxes) {
    struct Case {
        int id;
        QString entry;  // "UpdateChars" entry; empty: none
        bool shownPersonal, shownCorporation;
        bool setPersonal, setCorporation;
        int storedFlags;
    };
    // Flags read as 1 for personal, 2 for corporation, 3 for both and 0 for none; any other value
    // shows both off, so 7 is not read as bits. Storing writes the same codes: personal only gives
    // 1, corporation only 2, both 3.
    const Case cases[] = {
        {21, QString(), false, false, true, false, 1},  // no entry reads as 0
        {22, QStringLiteral("22,0"), false, false, false, true, 2},
        {23, QStringLiteral("23,1"), true, false, true, true, 3},
        {24, QStringLiteral("24,2"), false, true, false, false, 0},
        {25, QStringLiteral("25,3"), true, true, true, false, 1},
        {26, QStringLiteral("26,7"), false, false, false, true, 2},  // unknown value: both off
    };
    // Only the entries that exist go into the setting; 21 has none, so Apply must add one.
    QStringList entries;
    for (const Case& c : cases) {
        addChar(c.id, QStringLiteral("Pilot %1").arg(c.id));
        if (!c.entry.isEmpty()) {
            entries << c.entry;
        }
    }
    ASSERT_NO_FATAL_FAILURE(start(entries.join(u'|')));
    const auto dialog = open();

    for (int row = 0; row < static_cast<int>(std::size(cases)); ++row) {
        const Case& c = cases[row];
        SCOPED_TRACE(c.id);
        // Selecting a row loads its flags into the boxes before they are compared.
        dialog->lstChars()->setCurrentRow(row);
        EXPECT_EQ(dialog->chkCharAPIPersonal()->isChecked(), c.shownPersonal);
        EXPECT_EQ(dialog->chkCharAPICorporation()->isChecked(), c.shownCorporation);

        dialog->chkCharAPIPersonal()->setChecked(c.setPersonal);
        dialog->chkCharAPICorporation()->setChecked(c.setCorporation);
        QTest::mouseClick(dialog->cmdApply(), Qt::LeftButton);
        EXPECT_EQ(storedFlags(c.id), c.storedFlags);
        // Exactly one entry per id after Apply: an existing entry is updated rather than a second
        // one appended.
        EXPECT_EQ(
            std::count_if(Application->UpdateChars().cbegin(), Application->UpdateChars().cend(),
                          [&](const auto& entry) { return entry.id == c.id; }),
            1);
    }
    EXPECT_TRUE(dialog->isVisible());  // Apply keeps the dialog open
}

TEST_F(frmOptionsTest, SelectingAnotherCharacterDiscardsBoxesNotApplied) {
    ASSERT_NO_FATAL_FAILURE(start(QStringLiteral("11,1|13,2")));
    addChar(11, QStringLiteral("Ann"));
    addChar(13, QStringLiteral("Bo"));
    const auto dialog = open();

    // Ann starts at 1. The corporation tick is not applied, so moving away and back reloads 1 from
    // memory and loses the tick.
    dialog->chkCharAPICorporation()->setChecked(true);
    dialog->lstChars()->setCurrentRow(1);
    dialog->lstChars()->setCurrentRow(0);
    EXPECT_TRUE(dialog->chkCharAPIPersonal()->isChecked());
    EXPECT_FALSE(dialog->chkCharAPICorporation()->isChecked());
    EXPECT_EQ(storedFlags(11), 1);
}

TEST_F(frmOptionsTest, OkWithBothOffStoresZeroAndTheSavedTextOmitsTheCharacter) {
    ASSERT_NO_FATAL_FAILURE(start(QStringLiteral("11,3|13,1")));
    addChar(11, QStringLiteral("Ann"));
    addChar(13, QStringLiteral("Bo"));
    const auto dialog = open();

    dialog->chkCharAPIPersonal()->setChecked(false);
    dialog->chkCharAPICorporation()->setChecked(false);
    // Ann's flags become 0 in memory, but the saved text lists only characters with non-zero
    // flags, leaving '13,1'.
    QTest::mouseClick(dialog->cmdOK(), Qt::LeftButton);

    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(storedFlags(11), 0);
    EXPECT_EQ(savedValue(QStringLiteral("UpdateChars")), QStringLiteral("13,1"));
}

// Box i shows and stores UpdateFlag i, the "EVE Marketdata prices" box (7) like the others,
// although the cycle never asks for it.
TEST_F(frmOptionsTest, DataKindBoxesShowAndStoreTheirUpdateFlag) {
    const QString captions[frmOptions::kUpdateKinds] = {
        QStringLiteral("Assets"),
        QStringLiteral("Wallet transactions"),
        QStringLiteral("Wallet journals"),
        QStringLiteral("Market orders"),
        QStringLiteral("Conquerable stations"),
        QStringLiteral("RefTypes (API descriptions)"),
        QStringLiteral("EVE Central prices"),
        QStringLiteral("EVE Marketdata prices"),
    };
    // Captions and flags are both in box order: box i stands for UpdateFlag i.
    const int flags[frmOptions::kUpdateKinds] = {1, 0, 1, 0, 0, 1, 1, 0};
    ASSERT_NO_FATAL_FAILURE(start(QStringLiteral("11,3")));
    for (int i = 0; i < frmOptions::kUpdateKinds; ++i) {
        Application->setUpdateFlag(i, flags[i]);
    }
    const auto dialog = open();

    for (int i = 0; i < frmOptions::kUpdateKinds; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(dialog->chkAPIUpdates(i)->text(), captions[i]);
        EXPECT_EQ(dialog->chkAPIUpdates(i)->isChecked(), flags[i] != 0);
        // Every box is flipped, so OK must write every flag, both in memory and as UpdateFlag<i>
        // in the file.
        dialog->chkAPIUpdates(i)->setChecked(flags[i] == 0);
    }
    QTest::mouseClick(dialog->cmdOK(), Qt::LeftButton);
    for (int i = 0; i < frmOptions::kUpdateKinds; ++i) {
        SCOPED_TRACE(i);
        const int expected = flags[i] == 0 ? 1 : 0;
        EXPECT_EQ(Application->UpdateFlag(i), expected);
        EXPECT_EQ(savedValue(QStringLiteral("UpdateFlag%1").arg(i)), QString::number(expected));
    }
}

// Esc and Cancel close without saving; what an earlier Apply stored stays in memory.
TEST_F(frmOptionsTest, EscClosesLikeCancelKeepingAnEarlierApply) {
    ASSERT_NO_FATAL_FAILURE(start(QStringLiteral("11,3")));
    addChar(11, QStringLiteral("Ann"));
    for (const bool useEsc : {true, false}) {
        SCOPED_TRACE(useEsc ? "Esc" : "Cancel");
        // Flags 2 and 3 are set again on each round, because the earlier round's Apply left flag 2
        // at 0.
        Application->setUpdateFlag(2, 1);
        Application->setUpdateFlag(3, 1);
        const auto dialog = open();

        dialog->chkAPIUpdates(2)->setChecked(false);
        // Apply stores flag 2 as 0 in memory only; the later changes to box 3 and the corporation
        // box are never applied.
        QTest::mouseClick(dialog->cmdApply(), Qt::LeftButton);
        dialog->chkAPIUpdates(3)->setChecked(false);
        dialog->chkCharAPICorporation()->setChecked(false);
        if (useEsc) {
            QTest::keyClick(dialog->lstChars(), Qt::Key_Escape);
        } else {
            QTest::mouseClick(dialog->cmdCancel(), Qt::LeftButton);
        }

        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(dialog->result(), QDialog::Rejected);
        EXPECT_EQ(Application->UpdateFlag(2), 0);
        EXPECT_EQ(Application->UpdateFlag(3), 1);
        EXPECT_EQ(storedFlags(11), 3);
        // Apply did not write the file, so UpdateFlag2 is still absent.
        EXPECT_EQ(savedValue(QStringLiteral("UpdateFlag2")), QStringLiteral("<missing>"));
    }
}

TEST_F(frmOptionsTest, CtrlTabSelectsTheNextTabAndTheFirstAfterTheLast) {
    ASSERT_NO_FATAL_FAILURE(start(QStringLiteral("11,3")));
    addChar(11, QStringLiteral("Ann"));
    const auto dialog = open();
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));

    // The focus sits outside the tab strip, which would not see the keys by itself.
    dialog->cmdApply()->setFocus();
    EXPECT_EQ(dialog->tbsOptions()->currentIndex(), 0);
    // Starting at tab 0, three Ctrl+Tab presses go to 1, 0, 1, wrapping from the last tab to the
    // first; only the current tab's page is enabled.
    for (const int expected : {1, 0, 1}) {
        QTest::keyClick(dialog->cmdApply(), Qt::Key_Tab, Qt::ControlModifier);
        EXPECT_EQ(dialog->tbsOptions()->currentIndex(), expected);
        EXPECT_EQ(dialog->picOptions(expected)->isEnabled(), true);
        EXPECT_EQ(dialog->picOptions(1 - expected)->isEnabled(), false);
    }
}

}  // namespace
