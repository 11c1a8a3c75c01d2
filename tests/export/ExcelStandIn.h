#pragma once
// The stand-in "Excel.Application" server (tests/windows/excel_standin) from a Windows test under
// Wine: registered in the run's prefix while this object lives; each Excel it starts writes its
// cells and the calls it received to one JSON file when it ends.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QPair>
#include <QProcess>
#include <QThread>

#ifndef BL_EXCEL_STANDIN_EXE
#error "BL_EXCEL_STANDIN_EXE names the stand-in's executable"
#endif

class ExcelStandIn {
public:
    // options: the server's own (--fail-cell E7, --exit-after N, --fail-member Workbooks.Add).
    ExcelStandIn(const QString& folder, const QStringList& options = {})
        : out_(QDir::toNativeSeparators(
              QFileInfo(folder + QStringLiteral("/excel.json")).absoluteFilePath())) {
        QFile::remove(out_);
        const QStringList args =
            QStringList{QStringLiteral("/RegServer"), QStringLiteral("--out"), out_} + options;
        // Per user as on Windows; Wine 8 reads classes from the machine's part only, so there as well
        // (in the run's own prefix).
        ok_ = run(args) && run(args + QStringList{QStringLiteral("--machine")});
    }
    ~ExcelStandIn() {
        run({QStringLiteral("/UnregServer")});
        run({QStringLiteral("/UnregServer"), QStringLiteral("--machine")});
    }
    ExcelStandIn(const ExcelStandIn&) = delete;
    ExcelStandIn& operator=(const ExcelStandIn&) = delete;

    bool registered() const { return ok_; }

    // What the last Excel wrote as it ended (it ends just after its last reference goes); empty when
    // nothing came within the time.
    QJsonObject result(int waitMs = 30000) const {
        QElapsedTimer clock;
        clock.start();
        QFile f(out_);
        // The server renames its finished file into place; until the handle it renamed through is
        // closed, opening it is a sharing violation.
        while (!f.open(QIODevice::ReadOnly)) {
            if (clock.elapsed() >= waitMs)
                return {};
            QThread::msleep(50);
        }
        return QJsonDocument::fromJson(f.readAll()).object();
    }
    void forget() const { QFile::remove(out_); }

    // The first workbook's cells by (row, column): type, value, format (and prefix).
    static QMap<QPair<int, int>, QJsonObject> Cells(const QJsonObject& result) {
        QMap<QPair<int, int>, QJsonObject> cells;
        const QJsonArray books = result.value(QStringLiteral("workbooks")).toArray();
        if (books.isEmpty())
            return cells;
        const QJsonArray sheets = books.first().toObject().value(QStringLiteral("sheets")).toArray();
        for (const QJsonValue& v : sheets.first().toObject().value(QStringLiteral("cells")).toArray()) {
            const QJsonObject c = v.toObject();
            cells.insert({c.value(QStringLiteral("row")).toInt(), c.value(QStringLiteral("column")).toInt()},
                         c);
        }
        return cells;
    }

private:
    static bool run(const QStringList& args) {
        QProcess p;
        p.start(QStringLiteral(BL_EXCEL_STANDIN_EXE), args);
        return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    QString out_;
    bool ok_ = false;
};
