/*
 * Starts each program in a common environment, times it to its first expose and reads its peak
 * memory, then compares medians. startOnce() makes one measurement with ExposeWatch for the time
 * and ProcFs for the memory; run() calls it in rotating order, keeps the samples per program and
 * turns them into table rows. Comparisons that carry a verdict count as met only when every start
 * they rest on was seen, so a missing program can't pass as a good result.
 */
#include "StartBench.h"

#include "ProcFs.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>

namespace {
// Longest wait for a first window; a program that shows none by then yields no sample.
constexpr int ExposeLimitMs = 10'000;
// The first drawing is done once the main thread has not run for this long.
constexpr int DrawnQuietMs = 100;
constexpr int DrawnLimitMs = 3000;
// A start whose first expose went by unseen is repeated, at most this often.
constexpr int Attempts = 3;
}

// Every program gets the same fresh home, so no one's settings change what it does.
StartBench::StartBench()
    : m_environment(QProcessEnvironment::systemEnvironment())
{
    // The XDG variables take precedence over HOME and would lead back to the user's own settings;
    // QT_QPA_PLATFORM could send a Qt program to something other than the X server being watched.
    m_environment.insert(QStringLiteral("HOME"), m_home.path());
    for (const char *variable : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "QT_QPA_PLATFORM"})
        m_environment.remove(QLatin1String(variable));
}

// Gives one sample, or nothing when no expose was seen. The program is killed at the end of each
// attempt, so no two measured programs run at the same time.
std::optional<StartBench::Start> StartBench::startOnce(const QString &path)
{
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        QProcess process;
        process.setProcessEnvironment(m_environment);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        // Armed before the clock starts, so that its round trip to the server is not counted, and
        // before the program starts, so that its windows are new to the watch.
        m_watch.arm();
        QElapsedTimer clock;
        clock.start();
        process.start(path, {});
        const ExposeWatch::Result result = m_watch.wait(ExposeLimitMs);
        // Taken before the /proc reads and the wait for drawing, which would otherwise count as
        // start-up.
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        std::optional<Start> start;
        if (result == ExposeWatch::Result::Exposed) {
            // VmHWM is a high-water mark that only rises, so the value at the expose has to be
            // read before the drawing goes on; the second reading, after the wait, includes the
            // drawing.
            const double exposeKiB = double(ProcFs::statusKiB(process.processId(), "VmHWM:"));
            ProcFs::waitIdle(process.processId(), DrawnQuietMs, DrawnLimitMs);
            start = Start{ms, exposeKiB, double(ProcFs::statusKiB(process.processId(), "VmHWM:"))};
        }
        process.kill();
        process.waitForFinished();
        // Only a miss is worth another attempt. An expose returns its sample, and a time-out or a
        // lost server returns the empty value at once.
        if (result != ExposeWatch::Result::Missed)
            return start;
        ++m_missed;
    }
    return std::nullopt;
}

void StartBench::run(Table &table, int rounds)
{
    const auto peer = [](const char *name) {
        // findExecutable gives an empty path for a program that is not installed; the loops below
        // skip it and missing() names it.
        return Program{QLatin1String(name), QStandardPaths::findExecutable(QLatin1String(name)), {}};
    };
    // The order matters: the tool, the floor and the bare window are picked out by index 0, 1 and
    // 2 further down, and everything from 3 on counts as a peer.
    QList<Program> programs{{QStringLiteral("param7316"), QStringLiteral(PARAM7316_PATH), {}},
        {QStringLiteral("floor_window"), QStringLiteral(FLOOR_WINDOW_PATH), {}},
        {QStringLiteral("bare_window"), QStringLiteral(BARE_WINDOW_PATH), {}}, peer("gtkterm"), peer("cutecom")};
    const QString figure = QStringLiteral("start-up to first expose on the X server, %1 starts each").arg(rounds);
    if (!m_watch.isValid()) {
        // Added as not met, so that a run without an X server does not pass.
        table.add({figure, QStringLiteral("not measured"), QStringLiteral("no X server (DISPLAY)"), {}, false});
        return;
    }

    // Once each unmeasured: the peers write their first settings, and every program's
    // files are in the page cache alike.
    for (const Program &program : std::as_const(programs)) {
        if (!program.path.isEmpty())
            startOnce(program.path);
    }
    for (int round = 0; round < rounds; ++round) {
        for (int i = 0; i < programs.size(); ++i) {
            // Each round begins one program further on: with five programs, round 0 runs 0 1 2 3 4
            // and round 1 runs 1 2 3 4 0. No program thus keeps the same place or always profits
            // from what ran before it.
            Program &program = programs[(round + i) % programs.size()];
            if (program.path.isEmpty())
                continue;
            if (const auto start = startOnce(program.path))
                program.starts.append(*start);
        }
    }

    // The member pointer picks the figure, so one helper serves time and both memory readings.
    const auto median = [](const Program &program, double Start::*field) {
        QList<double> values;
        for (const Start &start : program.starts)
            values.append(start.*field);
        return Table::median(values);
    };
    // These refer into programs, which must not change from here on.
    const Program &ours = programs.at(0);
    const Program &floor = programs.at(1);
    const Program &bare = programs.at(2);
    const QList<Program> peers = programs.mid(3);
    const auto complete = [&](const Program &program) { return program.starts.size() == rounds; };
    const auto missing = [&](const Program &program) {
        return program.path.isEmpty()
            ? QStringLiteral("%1 not installed").arg(program.name)
            : QStringLiteral("%1: %2 of %3 starts seen").arg(program.name).arg(program.starts.size()).arg(rounds);
    };

    // Against the peers.
    QStringList peerTimes, peerMemory, peerExposeMemory, problems;
    // Zero stands for no peer yet; the first complete peer sets the value and later ones can only
    // lower it.
    double fastest = 0, smallest = 0, smallestAtExpose = 0;
    // Our own missing starts spoil the comparison just as a peer's do.
    bool peersComplete = complete(ours);
    if (!complete(ours))
        problems << missing(ours);
    for (const Program &program : peers) {
        if (!complete(program)) {
            peersComplete = false;
            problems << missing(program);
            // A peer with too few starts stays out of the medians but is named in the note.
            continue;
        }
        const double ms = median(program, &Start::ms);
        const double kib = median(program, &Start::peakKiB);
        peerTimes << QStringLiteral("%1 %2").arg(program.name, Table::ms(ms));
        const double exposeKiB = median(program, &Start::exposeKiB);
        peerMemory << QStringLiteral("%1 %2").arg(program.name, Table::kib(kib));
        peerExposeMemory << QStringLiteral("%1 %2").arg(program.name, Table::kib(exposeKiB));
        smallestAtExpose = smallestAtExpose == 0 ? exposeKiB : std::min(smallestAtExpose, exposeKiB);
        fastest = fastest == 0 ? ms : std::min(fastest, ms);
        smallest = smallest == 0 ? kib : std::min(smallest, kib);
    }
    const double ourMs = median(ours, &Start::ms);
    const double ourKiB = median(ours, &Start::peakKiB);
    const QString note
        = problems.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(problems.join(QStringLiteral("; ")));
    // Half the fastest peer is the bar: at 400 ms for that peer, ours may take up to 200 ms. If a
    // peer is missing, the verdict is no, whatever the ratio shows.
    table.add({figure, QStringLiteral("median %1").arg(Table::ms(ourMs)),
        QStringLiteral("peers, medians: %1%2").arg(peerTimes.join(QStringLiteral(", ")), note),
        QStringLiteral("<= 0.5x the fastest peer (is %1)").arg(Table::ratio(ourMs / fastest)),
        peersComplete && ourMs <= 0.5 * fastest});
    table.add({QStringLiteral("peak RSS (VmHWM) once the window is drawn"), Table::kib(ourKiB),
        QStringLiteral("peers, medians: %1%2").arg(peerMemory.join(QStringLiteral(", ")), note),
        QStringLiteral("below every peer (is %1 of the smallest)").arg(Table::ratio(ourKiB / smallest)),
        peersComplete && ourKiB < smallest});
    const double ourExposeKiB = median(ours, &Start::exposeKiB);
    // For information only: no verdict is attached.
    table.add({QStringLiteral("peak RSS at first expose, before drawing"), Table::kib(ourExposeKiB),
        QStringLiteral("peers, medians: %1%2").arg(peerExposeMemory.join(QStringLiteral(", ")), note),
        QStringLiteral("none (is %1 of the smallest)").arg(Table::ratio(ourExposeKiB / smallestAtExpose)),
        std::nullopt});

    // Against the same window without the tool behind it.
    const bool floorComplete = complete(ours) && complete(floor);
    // Peers play no part from here on, so these rows can be met on a machine where none is
    // installed.
    const double timeRatio = ourMs / median(floor, &Start::ms);
    const double memoryRatio = ourKiB / median(floor, &Start::peakKiB);
    table.add({QStringLiteral("start-up to first expose, against the same window"),
        QStringLiteral("median %1").arg(Table::ms(ourMs)),
        QStringLiteral("floor_window (the twenty controls alone): median %1").arg(Table::ms(median(floor, &Start::ms))),
        QStringLiteral("<= 1.05x (is %1)").arg(Table::ratio(timeRatio)), floorComplete && timeRatio <= 1.05});
    table.add({QStringLiteral("peak RSS once drawn, against the same window"), Table::kib(ourKiB),
        QStringLiteral("floor_window: %1").arg(Table::kib(median(floor, &Start::peakKiB))),
        QStringLiteral("<= 1.05x (is %1)").arg(Table::ratio(memoryRatio)), floorComplete && memoryRatio <= 1.05});

    table.add({QStringLiteral("start-up and peak RSS of a one-label window"),
        QStringLiteral("median %1, %2").arg(Table::ms(ourMs), Table::kib(ourKiB)),
        QStringLiteral("bare_window (one label with the title): median %1, %2")
            .arg(Table::ms(median(bare, &Start::ms)), Table::kib(median(bare, &Start::peakKiB))),
        QStringLiteral("none (%1 in time, %2 in memory)")
            .arg(Table::ratio(ourMs / median(bare, &Start::ms)), Table::ratio(ourKiB / median(bare, &Start::peakKiB))),
        std::nullopt});
    // Counts misses over all programs, the unmeasured first starts included.
    if (m_missed)
        std::printf("start-up: %d starts repeated, their first expose came before the watch\n", m_missed);
}
