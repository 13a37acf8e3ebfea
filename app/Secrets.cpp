#include "app/Secrets.h"

#include <array>

namespace {

constexpr std::array<QLatin1StringView, 3> kSecretKeys{
    QLatin1StringView("vCode="), QLatin1StringView("Password="), QLatin1StringView("PWD=")};
const QString kMask = QStringLiteral("***");

bool endsValue(QChar c) {
    return c == u'&' || c == u';' || c.isSpace();
}

}  // namespace

QString MaskSecrets(const QString& text) {
    QString result = text;
    for (const QLatin1StringView key : kSecretKeys) {
        qsizetype from = 0;
        while ((from = result.indexOf(key, from, Qt::CaseInsensitive)) >= 0) {
            const qsizetype start = from + key.size();
            qsizetype end = start;
            while (end < result.size() && !endsValue(result.at(end))) {
                ++end;
            }
            if (end > start) {
                result.replace(start, end - start, kMask);
            }
            from = start + (end > start ? kMask.size() : 0);
        }
    }
    return result;
}

QString MaskLiteralSecret(const QString& text, const QString& secret) {
    if (secret.size() < kMinLiteralSecret || !text.contains(secret)) {
        return text;
    }
    QString result = text;
    result.replace(secret, kMask);
    return result;
}
