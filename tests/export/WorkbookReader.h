#pragma once
// Reads a produced workbook back through openpyxl (tests/export/dump_xlsx.py), not through our code.
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QtTest>

struct ReadCell {
    QString raw;    // as stored
    QString text;   // "_xHHHH_" decoded
    QString type;   // openpyxl data type: "s" for text, "f" for a formula ...
    QString stored; // a date cell's day number as the file holds it
};

struct ReadBook {
    bool ok = false;
    QString error;
    QStringList sheets;
    QMap<QPair<int, int>, ReadCell> cells; // (row, column) from 1
    QMap<int, double> widths;              // custom column widths

    QString text(int row, int col) const { return cells.value({row, col}).text; }
    // A date cell's date and time (openpyxl type "d"), as local time; invalid for any other cell.
    QDateTime dateTime(int row, int col) const {
        const ReadCell c = cells.value({row, col});
        return c.type == QStringLiteral("d") ? QDateTime::fromString(c.raw, Qt::ISODate) : QDateTime();
    }
    bool has(int row, int col) const { return cells.contains({row, col}); }
    // The cells of one row in column order, as (column, text).
    QList<QPair<int, QString>> row(int r) const {
        QList<QPair<int, QString>> out;
        for (auto it = cells.begin(); it != cells.end(); ++it)
            if (it.key().first == r)
                out.append({it.key().second, it->text});
        return out;
    }
};

inline ReadBook ReadWorkbook(const QString& path) {
    ReadBook book;
    const QString script =
        qEnvironmentVariable("BL_SOURCE_DIR") + QStringLiteral("/tests/export/dump_xlsx.py");
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {script, path});
    if (!p.waitForFinished(300000) || p.exitCode() != 0) {
        book.error =
            QStringLiteral("reader failed on %1: %2").arg(path, QString::fromUtf8(p.readAllStandardError()));
        return book;
    }
    QJsonParseError err;
    const QJsonObject root = QJsonDocument::fromJson(p.readAllStandardOutput(), &err).object();
    if (err.error != QJsonParseError::NoError) {
        book.error = err.errorString();
        return book;
    }
    for (const auto& s : root.value("sheets").toArray())
        book.sheets << s.toString();
    for (const auto& v : root.value("cells").toArray()) {
        const QJsonObject c = v.toObject();
        book.cells.insert({c.value("row").toInt(), c.value("col").toInt()},
                          ReadCell{c.value("raw").toString(), c.value("text").toString(),
                                   c.value("type").toString(), c.value("stored").toString()});
    }
    const QJsonObject widths = root.value("widths").toObject();
    for (auto it = widths.begin(); it != widths.end(); ++it)
        book.widths.insert(it.key().toInt(), it.value().toDouble());
    book.ok = true;
    return book;
}

// Writes an executable hand-over script that moves each workbook it gets into dir as outN.xlsx.
// The body's pieces as a sheet row holds them, from column 6 on, with no gaps allowed.
inline QStringList BodyPieces(const ReadBook& book, int row) {
    QStringList pieces;
    for (const auto& [col, text] : book.row(row))
        if (col >= 6) {
            if (col != 6 + pieces.size())
                return {QStringLiteral("<gap before column %1>").arg(col)};
            pieces << text;
        }
    return pieces;
}

inline QString WriteCollectorScript(const QString& dir) {
    const QString path = dir + QStringLiteral("/collect.sh");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write("#!/bin/sh\n"
            "dir=$(dirname \"$0\")/books\n"
            "mkdir -p \"$dir\"\n"
            "n=$(ls \"$dir\" | wc -l)\n"
            "mv \"$1\" \"$dir/out$n.xlsx\"\n");
    f.close();
    f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    return path;
}

// The workbooks the collector received, oldest first.
inline QStringList CollectedBooks(const QString& dir) {
    QStringList out;
    const QDir books(dir + QStringLiteral("/books"));
    const QStringList names = books.entryList({QStringLiteral("out*.xlsx")}, QDir::Files);
    for (int i = 0; i < names.size(); ++i)
        out << books.filePath(QStringLiteral("out%1.xlsx").arg(i));
    return out;
}
