// Any text as line settings: parsed or refused, and what parses reads back the same.
#include "LineSettings.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto settings = LineSettings::parse(text);
    if (!settings)
        return 0;
    if (settings->baud < 1 || settings->dataBits < 5 || settings->dataBits > 8)
        std::abort();
    if (LineSettings::parse(settings->toString()) != settings)
        std::abort();
    return 0;
}
