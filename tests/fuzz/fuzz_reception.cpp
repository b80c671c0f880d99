// Arbitrary bytes from the line, cut into arbitrary receive events, through what the
// window makes of them: the box, its hex tooltip and the decoded reply.
#include "Reception.h"
#include "Reply.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider input(data, size);
    QString box;
    QByteArray all;
    while (input.remaining_bytes() > 0) {
        const std::string event = input.ConsumeRandomLengthString(600);
        const QByteArray bytes(event.data(), qsizetype(event.size()));
        all += bytes;
        box = Reception::appended(box, bytes);
        if (box.size() > Reception::Limit)
            std::abort();
    }
    // The box holds the first bytes of the stream, one character per byte.
    if (box.toLatin1() != all.left(Reception::Limit))
        std::abort();
    const QString hex = Reception::hexOf(box);
    if (!box.isEmpty() && hex.size() != box.size() * 3 - 1)
        std::abort();
    if (!box.isEmpty()) {
        const QString address = Reply::addressText(box.at(0));
        if (address.isEmpty())
            std::abort();
        const int first = box.at(0).unicode();
        if (Reply::isPackedBcd(first) == address.startsWith(QLatin1String("0x")))
            std::abort();
    }
    Reply::settingsText(Reply::baudField(box));
    return 0;
}
