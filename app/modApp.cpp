/*
 * Status-line reporting, delimiter enclosing and locale-grouped formatting of counts.
 */
#include "app/modApp.h"

#include <QLocale>

#include "app/StatusSink.h"
#include "app/UiPump.h"

namespace modApp {

void StatusMsg(const QString& text, bool beep) {
    if (AppLog) {
        AppLog->WriteTrace(QStringLiteral("modApp:StatusMsg->"), text, beep);
    }
    StatusSink::current().StatusMsg(text, beep);
    if (beep) {
        DoEvents();
    }
}

QString Enclose(const QString& text, const QString& delimiter) {
    return delimiter + text + delimiter;
}

QString FormatCount(std::int64_t value) {
    QLocale locale;
    // Clearing OmitGroupSeparator forces grouping even where the locale would omit it: 1234567
    // shows as 1,234,567 under an English locale.
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale.toString(static_cast<qlonglong>(value));
}

}  // namespace modApp
