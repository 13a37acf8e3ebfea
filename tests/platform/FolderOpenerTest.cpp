/*
 * Checks that SystemFolderOpener::CommandFor builds, for each desktop, a program plus an argument
 * list that carries the folder as a single argument, and that OpenFolder refuses empty or blank
 * text. Other text goes to whichever opener is installed, here a FolderRecorder. The system opener
 * answers again once the recorder goes out of scope.
 */
#include <gtest/gtest.h>

#include <QStringList>

#include "platform/FolderOpener.h"
#include "tests/support/FolderRecorder.h"

namespace {

using Desktop = SystemFolderOpener::Desktop;

// A folder whose text a shell would split or run stays one argument, unchanged but for the
// Windows separators.
TEST(FolderOpener, FolderTravelsAsOneArgumentWithoutAShell) {
    // Semicolons, quotes, an ampersand and a command substitution, each of which a shell would act
    // on if the folder went through one.
    const QString folder = QStringLiteral("/data/My Pilots; rm -rf ~/\"quoted\" & $(x)");
    struct Case {
        Desktop desktop;
        QString program;
        QStringList arguments;
    };
    // Only the Windows case changes the text: every forward slash becomes a backslash, and the
    // folder follows the two explorer switches as the third argument.
    const Case cases[] = {
        {Desktop::Windows,
         QStringLiteral("explorer.exe"),
         {QStringLiteral("/e,"), QStringLiteral("/select,"),
          QStringLiteral("\\data\\My Pilots; rm -rf ~\\\"quoted\" & $(x)")}},
        {Desktop::MacOS, QStringLiteral("open"), {folder}},
        {Desktop::Freedesktop, QStringLiteral("xdg-open"), {folder}},
    };
    for (const Case& c : cases) {
        const SystemFolderOpener::Command command =
            SystemFolderOpener::CommandFor(c.desktop, folder);
        EXPECT_EQ(command.program, c.program);
        EXPECT_EQ(command.arguments, c.arguments) << c.program.toStdString();
    }
}

// The recorder lives only inside the inner block, so its lifetime decides which opener OpenFolder
// reaches.
TEST(FolderOpener, EmptyFolderStartsNothingAndInstalledOpenerAnswersTheRest) {
    {
        FolderRecorder recorder;
        EXPECT_FALSE(OpenFolder(QString()));
        EXPECT_FALSE(OpenFolder(QStringLiteral("  ")));
        // A path with a space reaches the opener as it was given, and the call reports success.
        EXPECT_TRUE(OpenFolder(QStringLiteral("C:\\Program Files\\Foxfetch")));
        EXPECT_EQ(recorder.opened, QStringList{QStringLiteral("C:\\Program Files\\Foxfetch")});
    }
    // After the recorder is destroyed, the current opener is a SystemFolderOpener again.
    EXPECT_NE(dynamic_cast<SystemFolderOpener*>(&FolderOpener::current()), nullptr);
}

}  // namespace
