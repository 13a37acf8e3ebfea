#pragma once

#include <QStringList>
#include <span>

class cDBConnection;

// The rows of `tables` as sorted lines "table; column=value; ...", without the database's own
// numbering (the ID and IDOrder columns): two runs that stored the same rows give the same lines.
QStringList TableLines(cDBConnection& db, std::span<const char* const> tables);
