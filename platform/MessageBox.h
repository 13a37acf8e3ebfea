#pragma once

#include <QString>

// Message boxes: a dialog in window mode, a line on standard error in headless mode, a recorder
// in tests. The core shows a message through ShowMessage and never knows which presenter
// answers it.
enum class MessageKind { Information, Warning, Error };

class MessagePresenter {
public:
    virtual ~MessagePresenter() = default;
    virtual void present(MessageKind kind, const QString& text, const QString& title) = 0;

    static MessagePresenter& current();
    // Installs a presenter (not owned); nullptr restores the default, standard error.
    static void install(MessagePresenter* presenter);
};

// Writes "<title> [<kind>]: <text>" to standard error.
class StdErrMessagePresenter final : public MessagePresenter {
public:
    void present(MessageKind kind, const QString& text, const QString& title) override;
    static QString format(MessageKind kind, const QString& text, const QString& title);
};

// Shows one message box and returns once it is acknowledged.
void ShowMessage(MessageKind kind, const QString& text, const QString& title);
