#include "esifeed/EsiBalances.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "accounts/cEVEChar.h"
#include "app/NumberReader.h"
#include "app/RunTimeError.h"
#include "esi/EsiClient.h"
#include "esifeed/EsiFeedContext.h"
#include "esifeed/EsiJson.h"

namespace {

// The corporation's wallet divisions, the EVE API's account keys 1000 to 1006.
constexpr qint64 kDivisions = 7;

// An amount as the EVE API wrote it, read as the download reads that text: a value that is no
// number, or one no currency column holds, raises its failure.
Money money(const QJsonValue& value) {
    if (!value.isDouble()) {
        throw RunTimeError(RunTimeError::kTypeMismatch, QStringLiteral("Foxfetch"),
                           QStringLiteral("Type mismatch"));
    }
    return ReadCurrency(EsiJson::Isk(value.toDouble()));
}

}  // namespace

std::optional<Money> EsiBalances::Read(const EsiFeedContext& context, QString* error) {
    const bool personal = context.charOrCorp == 1;
    EsiRequest request(
        personal ? QStringLiteral("/characters/%1/wallet").arg(context.character.EVEcharID())
                 : QStringLiteral("/corporations/%1/wallets").arg(context.character.EVECorpID()),
        context.character.EVEcharID());
    request.storeAtOnce = true;
    const EsiAnswer answer = context.shared.client.Get(request);
    if (!answer.ok()) {
        *error = answer.error;
        return std::nullopt;
    }
    try {
        if (personal) {
            // A bare number, which a JSON document cannot hold at its top: read as a
            // one-element list.
            const QJsonArray wrapped = QJsonDocument::fromJson("[" + answer.body + "]").array();
            if (wrapped.size() != 1 || !wrapped.first().isDouble()) {
                *error = request.route + QStringLiteral(": the answer is no balance.");
                return std::nullopt;
            }
            return money(wrapped.first());
        }
        QJsonArray divisions;
        if (!EsiJson::ReadArray(answer.body, &divisions, error)) {
            *error = request.route + QStringLiteral(": ") + *error;
            return std::nullopt;
        }
        Money sum;
        for (const QJsonValue& value : divisions) {
            const QJsonObject division = value.toObject();
            const qint64 number = division.value(QLatin1String("division")).toInteger();
            if (number >= 1 && number <= kDivisions) {
                sum += money(division.value(QLatin1String("balance")));
            }
        }
        return sum;
    } catch (const RunTimeError& failure) {
        // A balance no currency column can hold (or a sum beyond it) is no balance.
        *error = request.route + QStringLiteral(": the balance cannot be read (") +
                 failure.description() + QStringLiteral(").");
        return std::nullopt;
    }
}
