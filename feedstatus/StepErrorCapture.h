#pragma once

#include <QString>

#include "app/StatusSink.h"

// While it lives, every status call goes on to the sink installed before it, and the first status
// line of an error ("HTTP Error: 503, Service Unavailable") is kept: the failure text of a step
// whose download says why only on the status line. The sink before it is installed again when
// it ends.
class StepErrorCapture final : public StatusSink {
public:
    StepErrorCapture() : m_next(&StatusSink::current()) { StatusSink::install(this); }
    ~StepErrorCapture() override { StatusSink::install(m_next); }
    StepErrorCapture(const StepErrorCapture&) = delete;
    StepErrorCapture& operator=(const StepErrorCapture&) = delete;

    // The first error line; empty when there was none.
    const QString& FirstError() const { return m_firstError; }

    void StatusMsg(const QString& text, bool beep) override {
        if (m_firstError.isEmpty() && text.contains(QStringLiteral("error"), Qt::CaseInsensitive)) {
            m_firstError = text;
        }
        m_next->StatusMsg(text, beep);
    }
    void ShowStep(const QString& apiText, const QString& charText) override {
        m_next->ShowStep(apiText, charText);
    }
    void AddHistory(const QString& text) override { m_next->AddHistory(text); }
    void SetWalletRow(int position, const QString& charText, WalletSide side,
                      std::optional<Money> amount) override {
        m_next->SetWalletRow(position, charText, side, amount);
    }
    void SetRunControls(bool running) override { m_next->SetRunControls(running); }

private:
    StatusSink* m_next;
    QString m_firstError;
};
