/*
 * Stores the settings before openLine() or applyLineSettings() runs, so implementations can read
 * them through lineSettings().
 */
#include "Transport.h"

Transport::Failure Transport::open(const QString &device, const LineSettings &settings)
{
    m_lineSettings = settings;
    return openLine(device);
}

void Transport::setLineSettings(const LineSettings &settings)
{
    m_lineSettings = settings;
    if (isOpen())
        applyLineSettings();
}
