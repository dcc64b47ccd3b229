#pragma once

// Shared by the history viewer's benchmarks: generated data files kept between runs, and
// running a measurement in a child process of its own.

#include "history/historydatagenerator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>
#include <map>

namespace BenchHistory {

constexpr int Nodes = 50;
inline const QDateTime Start(QDate(2026, 12, 14), QTime(0, 0));

// A data file of `days` days at 50 nodes, in the logger's exact format, written once into the
// folder $MPT_BENCH_DATA (default: the temporary folder) and reused by later runs.
inline QString dataFile(int days)
{
    QString folder = qEnvironmentVariable("MPT_BENCH_DATA");
    if (folder.isEmpty())
        folder = QDir::tempPath() + QStringLiteral("/mpt-history-bench");
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/%1d-%2nodes.txt").arg(days).arg(Nodes);
    const qint64 seconds = qint64(days) * 86400;
    if (QFileInfo(path).size() > seconds * 1000)
        return path;
    std::fprintf(stderr, "writing %s ...\n", qPrintable(path));
    const HistoryDataGenerator generator(Nodes, QLocale::system(), 1);
    QFile out(path + QStringLiteral(".part"));
    if (!out.open(QIODevice::WriteOnly) || !generator.write(out, Start, seconds))
        return QString();
    out.close();
    QFile::remove(path);
    QFile::rename(out.fileName(), path);
    return path;
}

// `days` data files of a day each at 50 nodes, as the logger starts one a day, written once
// (in parallel) into the folder daily/ beside dataFile()'s files and reused later.
inline QStringList dailyFiles(int days)
{
    QString folder = qEnvironmentVariable("MPT_BENCH_DATA");
    if (folder.isEmpty())
        folder = QDir::tempPath() + QStringLiteral("/mpt-history-bench");
    folder += QStringLiteral("/daily");
    QDir().mkpath(folder);
    QStringList paths;
    for (int day = 0; day < days; ++day)
        paths << folder +
                     QStringLiteral("/day%1-%2nodes.txt").arg(day, 3, 10, QChar(u'0')).arg(Nodes);
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    const auto work = [&] {
        const HistoryDataGenerator generator(Nodes, QLocale::system(), 1);
        for (int day = next++; day < days; day = next++) {
            const QString &path = paths[day];
            if (QFileInfo(path).size() > 86400LL * 1000)
                continue;
            QFile out(path + QStringLiteral(".part"));
            if (!out.open(QIODevice::WriteOnly) ||
                !generator.write(out, Start.addDays(day), 86400, true, qint64(day) * 86400)) {
                failed = true;
                continue;
            }
            out.close();
            QFile::remove(path);
            QFile::rename(out.fileName(), path);
        }
    };
    std::vector<std::jthread> workers(std::max(1U, std::thread::hardware_concurrency()));
    for (std::jthread &worker : workers)
        worker = std::jthread(work);
    workers.clear();
    return failed ? QStringList() : paths;
}

// Runs this program again with `arguments` and returns the "key=value" fields of its last line.
inline std::map<QString, double> runChild(const QString &program, const QStringList &arguments)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(program, arguments);
    child.waitForFinished(-1);
    std::map<QString, double> fields;
    const QList<QByteArray> lines = child.readAllStandardOutput().trimmed().split('\n');
    if (child.exitCode() != 0 || lines.isEmpty())
        return fields;
    for (const QByteArray &part : lines.back().split(' ')) {
        const QList<QByteArray> kv = part.split('=');
        if (kv.size() == 2)
            fields[QString::fromLatin1(kv[0])] = kv[1].toDouble();
    }
    return fields;
}

} // namespace BenchHistory
