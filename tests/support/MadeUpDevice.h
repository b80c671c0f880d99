#pragma once

#include <QString>

// Device paths that name nothing, this process's own. While Qt's serial port opens a
// device it holds a lock file named after the device in /run/lock, so two copies of the
// suite trying one made-up name at once would find it "in use".
class MadeUpDevice
{
public:
    // "/dev/param7316-NAME-PID".
    static QString path(const QString &name);
};
