#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// Name and value pairs of a query string or a form-encoded body, in the order they came.
using FormParams = QList<QPair<QString, QString>>;

namespace eveapisim {

// Splits "a=1&b=x+y%21" into pairs; "+" is a blank and %XX a byte, the result read as UTF-8.
FormParams ParseForm(QByteArrayView text);
// The first value of a name (compared without regard to case); empty when absent.
QString FormValue(const FormParams& params, QStringView name);
bool HasFormValue(const FormParams& params, QStringView name);
QStringList FormValues(const FormParams& params, QStringView name);

}  // namespace eveapisim
