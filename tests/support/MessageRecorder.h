#pragma once

#include <QList>
#include <QString>

#include "platform/MessageBox.h"

// Records every message box instead of showing it; installs itself for its lifetime.
class MessageRecorder final : public MessagePresenter {
public:
    struct Message {
        MessageKind kind;
        QString text;
        QString title;
    };

    MessageRecorder() { MessagePresenter::install(this); }
    ~MessageRecorder() override { MessagePresenter::install(nullptr); }
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    void present(MessageKind kind, const QString& text, const QString& title) override {
        // Appended in call order, so a test can index the n-th box shown.
        messages.append({kind, text, title});
    }

    QList<Message> messages;
};
