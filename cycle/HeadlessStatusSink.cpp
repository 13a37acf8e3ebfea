/*
 * Writes each status event as one prefixed text line (status, step, history, wallet or state) to
 * the stream given at construction, in the local 8-bit encoding, flushed after every line.
 */
#include "cycle/HeadlessStatusSink.h"

void HeadlessStatusSink::writeLine(const QString& line) {
    const QByteArray bytes = line.toLocal8Bit() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), m_out);
    std::fflush(m_out);
}

// Only an exact repeat of the previous status line is dropped, so a line that comes back after a
// different one is written again; the beep flag is ignored.
void HeadlessStatusSink::StatusMsg(const QString& text, bool /*beep*/) {
    // A running count repeats its line many times a second; one copy of each is enough.
    if (text.isEmpty() || text == m_lastStatus) {
        return;
    }
    m_lastStatus = text;
    writeLine(QStringLiteral("status: ") + text);
}

void HeadlessStatusSink::ShowStep(const QString& apiText, const QString& charText) {
    if (!apiText.isEmpty()) {
        writeLine(QStringLiteral("step: ") + apiText +
                  (charText.isEmpty() ? QString() : QStringLiteral(" (") + charText + u')'));
    }
}

void HeadlessStatusSink::AddHistory(const QString& text) {
    writeLine(QStringLiteral("history: ") + text);
}

void HeadlessStatusSink::SetWalletRow(int /*position*/, const QString& charText, WalletSide side,
                                      std::optional<Money> amount) {
    // A missing amount prints n/a, and the row position is not written at all.
    writeLine(
        QStringLiteral("wallet: ") + charText +
        (side == Corporation ? QStringLiteral(" corporation ") : QStringLiteral(" personal ")) +
        (amount ? amount->toFixedString() : QStringLiteral("n/a")));
}

void HeadlessStatusSink::SetRunControls(bool running) {
    writeLine(running ? QStringLiteral("state: running") : QStringLiteral("state: paused"));
}
