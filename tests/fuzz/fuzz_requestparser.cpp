// Any byte stream, cut anywhere, into the simulated device: the same requests however
// it is cut, each a well-formed frame, and a bounded buffer.
#include "AddressList.h"
#include "Frame.h"
#include "RequestParser.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>

// Gives one parser the whole stream and a second parser the same stream in two pieces, then checks
// that both found the same frames and that each frame can be rebuilt from its parsed fields; any
// mismatch aborts, which the fuzzer records as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const size_t cut = input.ConsumeIntegral<size_t>();
    const std::string rest = input.ConsumeRemainingBytesAsString();
    const QByteArray stream(rest.data(), qsizetype(rest.size()));

    RequestParser whole;
    const QList<RequestParser::Request> once = whole.feed(stream);
    RequestParser pieces;
    // The remainder runs from 0 to the stream's size, so either piece may be empty: with 5 bytes,
    // a cut of 13 gives 13 % 6 = 1.
    const qsizetype at = stream.isEmpty() ? 0 : qsizetype(cut % size_t(stream.size() + 1));
    QList<RequestParser::Request> twice = pieces.feed(stream.left(at));
    twice += pieces.feed(stream.mid(at));
    // Equal counts are settled here, before the loop below indexes both lists with one index.
    if (once.size() != twice.size() || whole.pending() > 14 || pieces.pending() > 14)
        std::abort();
    for (qsizetype i = 0; i < once.size(); ++i) {
        const auto &request = once[i];
        if (request.frame != twice[i].frame)
            std::abort();
        const QByteArray expected = request.kind == RequestParser::Request::Kind::Read
            ? Frame::readFrame()
            : Frame::setFrame(AddressList::text(request.address), QString(QChar(request.baudCode)));
        if (request.frame != expected)
            std::abort();
    }
    return 0;
}
