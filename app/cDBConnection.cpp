/*
 * A connection whose Open always reports failure without recording errors, whose IsOpen is always
 * false and whose DataSource is empty. Errors returns one shared empty list, which ClearErrors
 * leaves untouched.
 */
#include "app/cDBConnection.h"

// Placeholder until the database layer lands.
namespace {
QList<DBError> gNoErrors;
}
cDBConnection::cDBConnection() = default;
cDBConnection::~cDBConnection() = default;
bool cDBConnection::Open(const QString&) {
    return false;
}
void cDBConnection::Close() {}
bool cDBConnection::IsOpen() const {
    return false;
}
QString cDBConnection::DataSource() const {
    return {};
}
const QList<DBError>& cDBConnection::Errors() const {
    return gNoErrors;
}
void cDBConnection::ClearErrors() {}
