/*
 * Dumps whole tables as text that can be compared, one line per row, each starting with its table
 * name.
 */
#include "tests/support/TableLines.h"

#include "app/db/cDBConnection.h"
#include "app/db/cDBRecordset.h"

QStringList TableLines(cDBConnection& db, std::span<const char* const> tables) {
    QStringList lines;
    for (const char* table : tables) {
        // The table name is put straight into the SQL text, so each entry must be a plain table
        // name.
        cDBRecordset rs = db.OpenRecordset(QStringLiteral("SELECT * FROM ") + QLatin1String(table) +
                                           QStringLiteral(";"));
        for (; !rs.AtEnd(); rs.MoveNext()) {
            QStringList cells{QLatin1String(table)};
            for (int c = 0; c < rs.FieldCount(); ++c) {
                const QString column = rs.FieldName(c);
                if (column.compare(QLatin1String("ID"), Qt::CaseInsensitive) != 0 &&
                    column.compare(QLatin1String("IDOrder"), Qt::CaseInsensitive) != 0) {
                    // Each remaining column becomes name=value from the value's string form, in
                    // the recordset's column order, e.g. "t; a=1; b=x".
                    cells << column + u'=' + rs.Value(column).toString();
                }
            }
            lines << cells.join(QStringLiteral("; "));
        }
    }
    // Sorting all lines together removes any dependence on the order in which rows come back from
    // the SELECT.
    lines.sort();
    return lines;
}
