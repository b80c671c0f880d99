// A hostile serial server's byte stream, cut into arbitrary segments, through the
// Telnet codec and the client's answers: the same data and events however it is cut,
// never more data than bytes, a bounded subnegotiation, a bounded number of answers,
// and our own escaped data read back unchanged.
#include "TelnetCodec.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider input(data, size);
    TelnetCodec::Decoder whole;
    TelnetCodec::Decoder pieces;
    TelnetCodec::Negotiation negotiation = TelnetCodec::clientNegotiation();
    TelnetCodec::start(negotiation, {TelnetCodec::ComPortOption, TelnetCodec::Binary}, {TelnetCodec::Binary});
    QByteArray stream;
    QByteArray cutData;
    QList<TelnetCodec::Event> cutEvents;
    qsizetype answered = 0;
    while (input.remaining_bytes() > 0) {
        const std::string segment = input.ConsumeRandomLengthString(600);
        const QByteArray bytes(segment.data(), qsizetype(segment.size()));
        stream += bytes;
        const TelnetCodec::Decoded decoded = TelnetCodec::decode(pieces, bytes);
        if (decoded.data.size() > bytes.size() || pieces.sub.size() > TelnetCodec::MaxSubnegotiation)
            std::abort();
        for (const TelnetCodec::Event &event : decoded.events) {
            if (event.at < 0 || event.at > decoded.data.size() || event.payload.size() > TelnetCodec::MaxSubnegotiation)
                std::abort();
            answered += TelnetCodec::answer(negotiation, event).size();
            cutEvents.append(event);
            cutEvents.last().at += cutData.size();
        }
        cutData += decoded.data;
    }
    if (answered > 2 * 256 * TelnetCodec::MaxAnswersPerOption * 3)
        std::abort();
    const TelnetCodec::Decoded once = TelnetCodec::decode(whole, stream);
    if (once.data != cutData || once.events != cutEvents)
        std::abort();

    TelnetCodec::Decoder ours;
    const TelnetCodec::Decoded back = TelnetCodec::decode(ours, TelnetCodec::escape(stream));
    if (back.data != stream || !back.events.isEmpty())
        std::abort();
    return 0;
}
