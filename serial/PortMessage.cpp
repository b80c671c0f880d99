#include "PortMessage.h"

#include "PortMap.h"

// Off Windows "COM1" says nothing about the device file, so the path goes with it.
QString PortMessage::portName(const SerialControl &port)
{
    QString device = port.devicePath();
    if (port.hasDeviceOverride())
        return device;
    QString com = PortMap::nameFor(port.CommPort());
    if (device == com)
        return com;
    return QStringLiteral("%1（%2）").arg(com, device);
}

QString PortMessage::openFailed(const SerialControl &port)
{
    const QString variable = PortMap::variableFor(port.CommPort());
    QString cause;
    switch (port.openFailure()) {
    case SerialControl::OpenFailure::NoDevice:
        if (port.hasDeviceOverride())
            cause = QStringLiteral("设备不存在。请检查设备路径以及转换器是否已连接。");
        else if (port.deviceMapped())
            cause = QStringLiteral("设备不存在。该设备由环境变量 %1 指定，请检查转换器是否已连接、变量是否正确。")
                        .arg(variable);
        else
            cause = QStringLiteral("设备不存在。可用环境变量 %1 指定该串口对应的设备，例如 %1=%2。")
                        .arg(variable, PortMap::exampleDevice());
        break;
    case SerialControl::OpenFailure::NoPermission:
#ifdef Q_OS_LINUX
        cause = QStringLiteral(
            "没有访问权限。请将当前用户加入 dialout 组（sudo usermod -aG dialout $USER），然后重新登录。");
#else
        cause = QStringLiteral("没有访问权限。");
#endif
        break;
    case SerialControl::OpenFailure::InUse: cause = QStringLiteral("串口正被其他程序占用。请关闭该程序后再试。"); break;
    case SerialControl::OpenFailure::None:
    case SerialControl::OpenFailure::NotSerial:
    case SerialControl::OpenFailure::Other: cause = QStringLiteral("系统报告：%1").arg(port.failureText()); break;
    }
    return QStringLiteral("无法打开串口 %1。\n%2").arg(portName(port), cause);
}

QString PortMessage::lost(const SerialControl &port)
{
    return QStringLiteral("串口 %1 已断开，已将其关闭。\n请检查连接后重新打开串口。").arg(portName(port));
}
