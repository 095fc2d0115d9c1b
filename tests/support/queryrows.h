#pragma once

#include "store/databasefiles.h"

#include <QList>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>

// Every row of `query` on `db`, each value as text; a Null reads "<null>".
inline QList<QStringList> QueryRows(const QSqlDatabase &db, const QString &query, const QVariantList &values = {})
{
    QList<QStringList> rows;
    QSqlQuery result = RunStatement(db, query, values);
    while (NextRow(result)) {
        QStringList row;
        for (int i = 0; i < result.record().count(); ++i)
            row << (result.value(i).isNull() ? QStringLiteral("<null>") : result.value(i).toString());
        rows << row;
    }
    return rows;
}
