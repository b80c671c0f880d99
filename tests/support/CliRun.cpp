/*
 * Runs the command-line program to its end, singly or several at once. atOnce() goes over its
 * calls twice: the first pass prepares each call's paths and simulator, puts them in place of the
 * placeholders and starts the program, and the second waits for the runs in call order. It then
 * turns the real paths in the output back into placeholders, so that expected texts need not know
 * them.
 */
#include "CliRun.h"

#include "MadeUpDevice.h"
#include "SimProcess.h"

#include <QFile>
#include <QTemporaryDir>

#include <utility>
#include <vector>

QString CliRun::program()
{
    return QStringLiteral(CLI_PATH);
}

CliRun::Result CliRun::run(const QStringList &arguments, const QStringList &locale)
{
    return ProgramRun::finished(program(), arguments, ProgramRun::withLocale(locale));
}

std::unique_ptr<ProgramRun> CliRun::start(const QStringList &arguments, const QStringList &locale)
{
    return std::make_unique<ProgramRun>(program(), arguments, ProgramRun::withLocale(locale));
}

QList<CliRun::Result> CliRun::atOnce(const QList<Call> &calls)
{
    // Declared first and so destroyed last: the runs go before the simulators, and the folder with
    // its links outlives both.
    QTemporaryDir dir;
    std::vector<std::unique_ptr<SimProcess>> sims;
    std::vector<std::unique_ptr<ProgramRun>> runs;
    // Each call's placeholders and what they stand for.
    QList<QList<std::pair<QString, QString>>> stands;
    for (const Call &call : calls) {
        const qsizetype index = stands.size();
        const QString null = dir.filePath(QStringLiteral("null-%1").arg(index));
        if (!QFile::link(QStringLiteral("/dev/null"), null))
            return {};
        stands.append({{QStringLiteral("RECORD"), dir.filePath(QStringLiteral("record-%1.csv").arg(index))},
            {QStringLiteral("NOWHERE"), MadeUpDevice::path(QStringLiteral("no-such-device-%1").arg(index))},
            {QStringLiteral("DEVNULL"), null}});
        // Without a simulator no DEVICE pair is added, so that word would reach the program as it
        // stands.
        if (call.simulator != QStringList{"-"}) {
            sims.push_back(std::make_unique<SimProcess>(call.simulator));
            if (!sims.back()->isReady())
                return {};
            stands.last().append({QStringLiteral("DEVICE"), sims.back()->device()});
        }
        QStringList arguments = call.arguments;
        // Replaces inside each argument too, so a placeholder may be part of a longer one.
        for (const auto &[placeholder, value] : std::as_const(stands.last()))
            arguments.replaceInStrings(placeholder, value);
        runs.push_back(start(arguments, call.locale));
        runs.back()->write(call.input);
        runs.back()->closeInput();
    }
    QList<Result> results;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        // All runs are already under way, so waiting for the first holds up none of the others.
        runs[i]->waitForFinished();
        Result result = runs[i]->result();
        for (const auto &[placeholder, value] : std::as_const(stands[qsizetype(i)])) {
            result.out.replace(value, placeholder);
            result.err.replace(value, placeholder);
        }
        results << result;
    }
    return results;
}
