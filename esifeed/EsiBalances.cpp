#include "esifeed/EsiBalances.h"

#include <deque>
#include <string>

#include "accounts/cEVEChar.h"
#include "app/RunTimeError.h"
#include "esi/EsiClient.h"
#include "esifeed/EsiFeedContext.h"
#include "esifeed/EsiJsonList.h"

namespace {

// The corporation's wallet divisions, the EVE API's account keys 1000 to 1006.
constexpr std::int64_t kDivisions = 7;

using Value = EsiJsonList::Value;

// A balance as ESI wrote it, to four decimals from its digits; false for anything that is no
// number or one no currency column holds.
bool balanceOf(const Value& value, Money* balance) {
    return value.kind == Value::Kind::Number && EsiJsonScanner::Currency(value.text, balance);
}

// A character's answer: one bare number.
bool readCharacter(const QByteArray& body, Money* balance) {
    std::deque<std::string> unescaped;
    EsiJsonScanner scan(body.constData(), body.constData() + body.size(), unescaped);
    Value value;
    return scan.value(&value) && scan.atEnd() && balanceOf(value, balance);
}

// A corporation's answer: a list of divisions, of which the seven wallets are summed.
bool readCorporation(const QByteArray& body, Money* sum, QString* error) {
    std::int64_t division = 0;
    Money balance;
    const auto begin = [&] {
        division = 0;
        balance = Money();
    };
    const auto member = [&](std::string_view key, const Value& value, const char** why) {
        if (key == "division") {
            *why = "a division that is no whole number";
            return value.kind == Value::Kind::Number &&
                   EsiJsonScanner::Whole(value.text, &division);
        }
        if (key == "balance") {
            *why = "a balance that is no number of four decimals within the currency's range";
            return balanceOf(value, &balance);
        }
        return true;
    };
    const auto end = [&](const char**) {
        if (division >= 1 && division <= kDivisions) {
            *sum += balance;
        }
        return true;
    };
    EsiJsonList list;
    return list.Read(body, "The answer", begin, member, end, error);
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
    Money balance;
    try {
        if (personal && !readCharacter(answer.body, &balance)) {
            *error = request.route + QStringLiteral(": the answer is no balance.");
            return std::nullopt;
        }
        if (!personal && !readCorporation(answer.body, &balance, error)) {
            *error = request.route + QStringLiteral(": ") + *error;
            return std::nullopt;
        }
    } catch (const RunTimeError& failure) {
        // A sum of divisions beyond the currency columns is no balance.
        *error = request.route + QStringLiteral(": the balance cannot be read (") +
                 failure.description() + QStringLiteral(").");
        return std::nullopt;
    }
    return balance;
}
