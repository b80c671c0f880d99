#pragma once

#include "ExposeWatch.h"
#include "Table.h"

#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <optional>

// Start-up and memory of the tool against its floors and the serial terminals a
// technician would pick instead. Each is started alike and timed on the X server to its
// first window's first expose; its peak RSS is read once that window is drawn.
class StartBench
{
public:
    StartBench();
    // Starts every program rounds times, in turns, and adds the rows.
    void run(Table &table, int rounds);

private:
    struct Start
    {
        double ms = 0;
        double exposeKiB = 0;
        double peakKiB = 0;
    };
    struct Program
    {
        QString name;
        QString path;
        QList<Start> starts;
    };

    std::optional<Start> startOnce(const QString &path);

    ExposeWatch m_watch;
    QTemporaryDir m_home;
    QProcessEnvironment m_environment;
    int m_missed = 0;
};
