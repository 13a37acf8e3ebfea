#pragma once

#include <cstdio>

#include "app/StatusSink.h"

// The status display of a run without a window: status lines and history lines go to standard
// output (or the given stream), one per line, flushed at once so a log collector sees them live.
class HeadlessStatusSink final : public StatusSink {
public:
    explicit HeadlessStatusSink(std::FILE* out = stdout) : m_out(out) {}

    void StatusMsg(const QString& text, bool beep) override;
    void ShowStep(const QString& apiText, const QString& charText) override;
    void AddHistory(const QString& text) override;
    void SetWalletRow(int position, const QString& charText, WalletSide side,
                      std::optional<Money> amount) override;
    void SetRunControls(bool running) override;

private:
    void writeLine(const QString& line);

    std::FILE* m_out;
    QString m_lastStatus;
};
