#pragma once

#include <QString>
#include <optional>

#include "app/Money.h"

// Everything the download cycle shows a person: the status line, the two step boxes, the history
// and the per-character wallet rows. The main window implements it in window mode; headless mode
// writes to standard output; tests record the calls.
class StatusSink {
public:
    enum WalletSide : int { Personal = 1, Corporation = 2 };

    virtual ~StatusSink() = default;

    // One line in the status bar (replaced by the next, cleared after a while).
    virtual void StatusMsg(const QString& text, bool beep) = 0;
    // The step boxes: which download runs ("Wallet journal - Personal") for which character.
    virtual void ShowStep(const QString& apiText, const QString& charText) = 0;
    // One line of the history, newest first.
    virtual void AddHistory(const QString& text) = 0;
    // The wallet row of the character at `position` (1-based); no amount shows "n/a".
    virtual void SetWalletRow(int position, const QString& charText, WalletSide side,
                              std::optional<Money> amount) = 0;
    // Running or paused controls.
    virtual void SetRunControls(bool running) = 0;

    static StatusSink& current();
    // Installs a sink (not owned); nullptr restores the default, which drops everything.
    static void install(StatusSink* sink);
};

// A sink that shows nothing.
class NullStatusSink final : public StatusSink {
public:
    void StatusMsg(const QString&, bool) override {}
    void ShowStep(const QString&, const QString&) override {}
    void AddHistory(const QString&) override {}
    void SetWalletRow(int, const QString&, WalletSide, std::optional<Money>) override {}
    void SetRunControls(bool) override {}
};
