/*
 * Decodes form-encoded text into ordered name and value pairs and looks names up in them.
 * ParseForm splits at '&', skips empty pieces, splits each piece at its first '=', and decodes
 * both sides. The lookups scan the list in order and compare names without regard to case, so
 * duplicates are kept and FormValue returns only the first match.
 */
#include "FormParams.h"

namespace eveapisim {

namespace {

QString Decode(QByteArrayView text) {
    QByteArray bytes = text.toByteArray();
    // '+' is turned into a blank before percent decoding, so an encoded "%2B" still comes out as a
    // literal '+'.
    bytes.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(bytes));
}

}  // namespace

FormParams ParseForm(QByteArrayView text) {
    FormParams params;
    for (const QByteArray& part : text.toByteArray().split('&')) {
        if (part.isEmpty()) {
            continue;
        }
        const qsizetype equals = part.indexOf('=');
        if (equals < 0) {
            // A piece such as "flag" becomes a name with an empty value: HasFormValue finds it,
            // while FormValue returns the same empty string it returns for an absent name.
            params.append({Decode(part), QString()});
        } else {
            params.append({Decode(part.left(equals)), Decode(part.mid(equals + 1))});
        }
    }
    return params;
}

QString FormValue(const FormParams& params, QStringView name) {
    for (const auto& [key, value] : params) {
        if (QStringView(key).compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

bool HasFormValue(const FormParams& params, QStringView name) {
    for (const auto& pair : params) {
        if (QStringView(pair.first).compare(name, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

QStringList FormValues(const FormParams& params, QStringView name) {
    QStringList values;
    for (const auto& [key, value] : params) {
        if (QStringView(key).compare(name, Qt::CaseInsensitive) == 0) {
            values << value;
        }
    }
    return values;
}

}  // namespace eveapisim
