// Any UTF-16 text, lone surrogates included, as the address of a set frame.
#include "Frame.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text(reinterpret_cast<const QChar *>(data), qsizetype(size / 2));
    const QChar check = Frame::CheckChar(text);
    if (check.unicode() < 32 || check.unicode() > 127)
        std::abort();
    // The expected check, worked out separately: "aa" sums to 194, masked to 66 and kept; empty
    // text sums to 0 and gives 32.
    int sum = 0;
    for (QChar c : text)
        sum += c.unicode() & 0x7F;
    sum &= 0x7F;
    if (check.unicode() != (sum <= 32 ? sum + 32 : sum))
        std::abort();

    // The 12 extra bytes are 5 before the text, 5 after it, one not compared here and the closing
    // one.
    const QByteArray frame = Frame::setFrame(text, u"3");
    if (frame.size() != text.size() + 12 || frame.front() != '>' || frame.back() != '<' || !frame.startsWith(">FFTO")
        || frame.mid(text.size() + 5, 5) != "30301")
        std::abort();
    return 0;
}
