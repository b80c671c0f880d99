// Frame building and reply decoding, per second.
#include "Frame.h"
#include "Reception.h"
#include "Reply.h"

#include <benchmark/benchmark.h>

static void setFrame(benchmark::State &state)
{
    const QString address = QStringLiteral("17");
    const QString code = QStringLiteral("3");
    for (auto _ : state)
        benchmark::DoNotOptimize(Frame::setFrame(address, code));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(setFrame);

static void readFrame(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(Frame::readFrame());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(readFrame);

// What the window does with one reply: take it into the box, decode both fields.
static void decodeReply(benchmark::State &state)
{
    const QByteArray reply = QByteArray::fromHex("17 33");
    for (auto _ : state) {
        const QString box = Reception::appended(QString(), reply);
        benchmark::DoNotOptimize(Reply::addressText(box.at(0)));
        benchmark::DoNotOptimize(Reply::settingsText(Reply::baudField(box)));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(decodeReply);

BENCHMARK_MAIN();
