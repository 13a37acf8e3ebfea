/*
 * Checks that ShowMessage hands its kind, text and title unchanged to the presenter a
 * MessageRecorder installs, and that the standard-error presenter is current again once the
 * recorder is gone. It also checks the one-line text format that presenter builds.
 */
#include <gtest/gtest.h>

#include "platform/MessageBox.h"
#include "tests/support/MessageRecorder.h"

namespace {

TEST(MessageBox, ShowMessageReachesTheInstalledPresenterUnchanged) {
    {
        MessageRecorder recorder;
        ShowMessage(MessageKind::Error, QStringLiteral("line one\nline two"),
                    QStringLiteral("Initialisation failed"));
        // Exactly one message: the call neither repeats the message nor splits its two lines.
        ASSERT_EQ(recorder.messages.size(), 1);
        EXPECT_EQ(recorder.messages[0].kind, MessageKind::Error);
        EXPECT_EQ(recorder.messages[0].text, QStringLiteral("line one\nline two"));
        EXPECT_EQ(recorder.messages[0].title, QStringLiteral("Initialisation failed"));
    }
    // The recorder's scope has ended, so the default presenter is back.
    EXPECT_NE(dynamic_cast<StdErrMessagePresenter*>(&MessagePresenter::current()), nullptr);
    // Title, then the kind in lower case in brackets, then the text.
    EXPECT_EQ(StdErrMessagePresenter::format(MessageKind::Information, QStringLiteral("Hi"),
                                             QStringLiteral("Foxfetch")),
              QStringLiteral("Foxfetch [information]: Hi"));
}

}  // namespace
