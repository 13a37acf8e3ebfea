#pragma once

#include <QString>
#include <QStringList>

#include "app/StatusSink.h"
#include "app/modGlobal.h"

// Records status lines and requests a stop of the cycle when a chosen line is shown: the line
// itself, or with `prefix` any line that begins with it.
class StopAtStatusLine final : public StatusSink {
public:
    void StatusMsg(const QString& text, bool) override {
        lines << text;
        if (!stopAt.isEmpty() && (prefix ? text.startsWith(stopAt) : text == stopAt)) {
            RunState.Request = RunStateRecord::Exit;
        }
    }
    void ShowStep(const QString&, const QString&) override {}
    void AddHistory(const QString&) override {}
    void SetWalletRow(int, const QString&, WalletSide, std::optional<Money>) override {}
    void SetRunControls(bool) override {}

    QStringList lines;
    QString stopAt;
    bool prefix = false;
};
