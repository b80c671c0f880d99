/*
 * Words what the operator is told about a port: why it would not open, how its number is mapped,
 * and that an open line was lost. openFailed() chooses a cause by the port's OpenFailure, leaves
 * the longer cases to noPermission(), inUse(), mapping() and adapters(), and puts the port's name
 * in front. No state is kept here: mappings, adapters and lock files are asked for when the text
 * is made, so it describes the system at that moment, which can be later than the failure.
 */
#include "PortMessage.h"

#include "DeviceAccess.h"
#include "PortMap.h"
#include "PortUrl.h"
#include "SerialDevices.h"

#include <QStringList>

// Off Windows "COM1" says nothing about the device file, so the path goes with it.
QString PortMessage::portName(const SerialControl &port)
{
    return portName(port, port.devicePath());
}

// Takes the device separately so that lost() can name the one that was opened rather than the one
// the port leads to now.
QString PortMessage::portName(const SerialControl &port, const QString &device)
{
    QString com = PortMap::nameFor(port.CommPort());
    // An unmapped port on Windows has its own COM name as device, and "COM1（COM1）" would say
    // nothing more.
    if (device == com)
        return com;
    // Both values go in with one arg() call: a percent sign in a device path is then not taken for
    // a place marker, as it could be in a chain of calls.
    return QStringLiteral("%1（%2）").arg(com, device);
}

// The causes of a failed connection name the host and port as the operator wrote them.
QString PortMessage::openFailed(const SerialControl &port)
{
    // A local device path gives no url, and host and number stay empty; only the causes of a
    // network connection use them.
    const auto url = PortUrl::parse(port.devicePath());
    const QString host = url ? url->host : QString();
    const QString number = url ? QString::number(url->port) : QString();
    QString cause;
    switch (port.openFailure()) {
    case SerialControl::OpenFailure::NoDevice:
        // The source is asked for again here. A mapped port whose variable is no longer set falls
        // to the next branch, which names the settings file.
        if (port.deviceMapped() && PortMap::sourceOf(port.CommPort()) == PortMap::Source::Variable)
            cause = QStringLiteral("设备不存在。该设备由环境变量 %1 指定，请检查转换器是否已连接、变量是否正确。")
                        .arg(PortMap::variableFor(port.CommPort()));
        else if (port.deviceMapped())
            cause = QStringLiteral("设备不存在。该设备由设置文件 %1 指定，请检查转换器是否已连接、映射是否正确"
                                   "（param7316-cli ports 可列出映射）。")
                        .arg(PortMap::settingsFile());
        else
            cause = QStringLiteral("设备不存在。%1").arg(mapping(port.CommPort()));
        break;
    case SerialControl::OpenFailure::NoPermission:
#ifdef Q_OS_UNIX
        // The system's text goes along for the case where nothing could be learned of the node.
        cause = noPermission(DeviceAccess::permission(port.devicePath()), port.failureText());
#else
        cause = QStringLiteral("没有访问权限。");
#endif
        break;
    case SerialControl::OpenFailure::InUse: cause = inUse(port.devicePath()); break;
    case SerialControl::OpenFailure::NoUart:
        // The word passed on, "也", only shows when no adapter is plugged in: it joins that
        // sentence to the one before, no serial port here and no adapter either.
        cause = QStringLiteral("这里没有串口：%1 只是系统预留的设备名，后面没有串口芯片（UART）。\n%2")
                    .arg(SerialDevices::placeholderOf(port.devicePath()), adapters(QStringLiteral("也")));
        break;
    case SerialControl::OpenFailure::None:
    case SerialControl::OpenFailure::NotSerial:
    // These have no advice of their own, so the system's text is passed on as it is.
    case SerialControl::OpenFailure::Other: cause = QStringLiteral("系统报告：%1").arg(port.failureText()); break;
    case SerialControl::OpenFailure::BadAddress:
        cause = QStringLiteral("网络串口地址无效。应写作 rfc2217://主机:端口 或 tcp://主机:端口，"
                               "IPv6 地址写在方括号中，例如 rfc2217://[::1]:4001。");
        break;
    case SerialControl::OpenFailure::Refused:
        cause = QStringLiteral(
            "主机 %1 拒绝了端口 %2 上的连接。请检查串口服务器（如 ser2net）是否在运行、端口号是否正确。")
                    .arg(host, number);
        break;
    case SerialControl::OpenFailure::UnknownHost:
        cause = QStringLiteral("找不到主机 %1（端口 %2）。请检查主机名是否正确、名称解析（DNS）是否可用。")
                    .arg(host, number);
        break;
    case SerialControl::OpenFailure::Unreachable:
        cause = QStringLiteral("无法到达主机 %1（端口 %2）：网络不可达。请检查网络连接和路由。").arg(host, number);
        break;
    case SerialControl::OpenFailure::TimedOut:
        // The first arg() call fills %1 and %2 and leaves %3 for the second. The limit is in
        // milliseconds and the division drops a remainder: 5500 would be told as 5 seconds.
        cause = QStringLiteral(
            "连接主机 %1 的端口 %2 超时（%3 秒内无应答）。请检查主机是否开机、地址是否正确、防火墙是否放行该端口。")
                    .arg(host, number)
                    .arg(PortUrl::ConnectLimitMs / 1000);
        break;
    case SerialControl::OpenFailure::Closed:
        cause = QStringLiteral(
            "主机 %1（端口 %2）上的串口服务器接受连接后立即关闭了它。请检查该端口是否已被其他客户端占用、"
            "服务器的配置是否正确。")
                    .arg(host, number);
        break;
    case SerialControl::OpenFailure::NoNetworkModule:
        cause = QStringLiteral("本程序的网络串口模块缺失或无法加载，不能打开网络串口（本地串口不受影响）。"
                               "请重新安装本程序。\n系统报告：%1")
                    .arg(port.failureText());
        break;
    }
    // The cause may carry paths and system texts with percent signs, so it is filled in together
    // with the name and not scanned again.
    return QStringLiteral("无法打开串口 %1。\n%2").arg(portName(port), cause);
}

// Each adapter with the ports that stand for it; one past COM8 is told as having none.
QString PortMessage::adapters(const QString &also)
{
    QStringList found;
    for (const PortMap::Adapter &adapter : PortMap::adapters()) {
        QStringList names;
        for (const int port : adapter.ports)
            names << PortMap::nameFor(port);
        // An adapter that two ports lead to is told once, as "COM3、COM5（/dev/ttyUSB0）".
        found << (names.isEmpty() ? QStringLiteral("%1（没有 COM 号）").arg(adapter.device)
                                  : QStringLiteral("%1（%2）").arg(names.join(u'、'), adapter.device));
    }
    // Only this sentence uses the caller's leading word; with an adapter found it is dropped.
    if (found.isEmpty())
        return also + QStringLiteral("没有连接 USB 转换器。连接后，它将占用第一个没有串口芯片的 COM 号。");
    return QStringLiteral("已连接的 USB 转换器：%1。").arg(found.join(u'、'));
}

// Which of the node's classes refused the user decides the advice: joining a group
// helps only where the group may read and write it.
QString PortMessage::noPermission(const DeviceAccess::Permission &access, const QString &systemText)
{
    // Used where the mode itself explains the refusal or contradicts it; the two group cases need
    // only the node and its group.
    const QString node = QStringLiteral("%1 的所有者为 %2，用户组为 %3，权限为 %4")
                             .arg(access.node, access.owner, access.group, access.mode);
    switch (access.refusal) {
    case DeviceAccess::Refusal::JoinGroup:
        return QStringLiteral("没有访问权限：%1 属于用户组 %2，当前用户不在该组中。请将当前用户加入该组"
                              "（sudo usermod -aG %2 $USER），然后重新登录。")
            .arg(access.node, access.group);
    case DeviceAccess::Refusal::LogInAgain:
        return QStringLiteral("没有访问权限：%1 属于用户组 %2。当前用户已加入该组，但这次登录开始于加入之前，"
                              "还没有该组的权限。请注销后重新登录（或重新启动计算机）。")
            .arg(access.node, access.group);
    case DeviceAccess::Refusal::NotOpenToTheUser:
        // Without a serial group on this system there is none to name in a udev rule or a chgrp
        // command, so the advice stops at asking the administrator.
        if (access.serialGroup.isEmpty())
            return QStringLiteral("没有访问权限：%1，不向当前用户所在的任何用户组开放，加入用户组也无济于事。"
                                  "请联系管理员为当前用户开放它的读写权限。")
                .arg(node);
        return QStringLiteral("没有访问权限：%1，不向当前用户所在的任何用户组开放（没有 udev 规则的系统上，"
                              "重新插拔的转换器就是这样），加入用户组也无济于事。请联系管理员用 udev 规则把它交给 %2 "
                              "组并允许该组读写（临时办法：sudo chgrp %2 %3 && sudo chmod 0660 %3）。")
            .arg(node, access.serialGroup, access.node);
    case DeviceAccess::Refusal::RefusedAnyway:
        return QStringLiteral(
            "没有访问权限：%1，按权限当前用户可以读写，系统仍拒绝访问（可能是访问控制列表或安全策略）。"
            "请联系管理员检查（getfacl %2）。")
            .arg(node, access.node);
    // Leaves the switch for the general text below, which claims nothing about owner, group or
    // mode.
    case DeviceAccess::Refusal::Unknown: break;
    }
    return QStringLiteral("没有访问权限。系统报告：%1").arg(systemText);
}

// A lock file whose process has ended holds the port for good where this user may not
// remove it (the lock folder is shared by all users and sticky): who can, is said.
QString PortMessage::inUse(const QString &device)
{
    // Looked up after the open has failed, so the file may be gone by now; then no process can be
    // named and the general advice stands.
    const std::optional<DeviceAccess::Lock> lock = DeviceAccess::lock(device);
    if (!lock)
        return QStringLiteral("串口正被其他程序占用。请关闭该程序后再试。");
    // The number is turned into text because the arg() call that fills several places at once
    // takes strings only. Both the running and the ended process are named with this.
    const QString process = lock->program.isEmpty()
        ? QStringLiteral("进程 %1").arg(lock->pid)
        : QStringLiteral("进程 %1（%2）").arg(QString::number(lock->pid), lock->program);
    // Closing a program helps only while it runs, so this is settled before any text about a file
    // left behind.
    if (lock->running)
        return QStringLiteral("串口正被其他程序占用：%1持有它的锁文件 %2。请关闭该程序后再试。")
            .arg(process, lock->path);
    // The second text has a third value, the file's owner, who could also remove it. Its %3 stands
    // before %2 in the sentence; the numbers, not the positions, decide which value goes where.
    QString text = lock->ownedByThisUser
        ? QStringLiteral("串口被遗留的锁文件锁住：锁文件 %1 属于%2，该进程已经结束，但当前用户无法删除它。"
                         "请联系管理员删除它（sudo rm %1）。")
              .arg(lock->path, process)
        : QStringLiteral("串口被遗留的锁文件锁住：锁文件 %1 属于用户 %3 的%2，该进程已经结束；这个文件属于另一个用户，"
                         "当前用户无权删除它。请让 %3 或管理员删除它（sudo rm %1）。")
              .arg(lock->path, process, lock->owner);
    // Reached only for a lock left behind by an ended process, where a restart spares the user the
    // administrator.
    if (lock->clearedAtStart)
        text += QStringLiteral("重新启动计算机也会清除它。");
    return text;
}

// Empty when the file's mappings are in use, which includes a file that does not exist; mapping()
// relies on that to add no line.
QString PortMessage::settingsProblem()
{
    const QString file = PortMap::settingsFile();
    switch (PortMap::settingsStatus()) {
    case QSettings::NoError: return {};
    case QSettings::AccessError:
        return QStringLiteral("设置文件 %1 无法读取（权限不足，或它不是文件），其中的串口映射未被使用。").arg(file);
    case QSettings::FormatError:
        return QStringLiteral("设置文件 %1 格式有误（应为 INI 格式），其中的串口映射未被使用。").arg(file);
    }
    return {};
}

QString PortMessage::mapping(int port)
{
    const QString name = PortMap::nameFor(port);
    // The order of precedence is settled in sourceOf(); the first two sources return at once, and
    // only a port on the system's own device gets the advice on how to map it.
    switch (PortMap::sourceOf(port)) {
    case PortMap::Source::Variable:
        return QStringLiteral("由环境变量 %1 指定（它优先于设置文件）。").arg(PortMap::variableFor(port));
    case PortMap::Source::File:
        return QStringLiteral("由设置文件 %1 指定；可用命令 param7316-cli ports --map %2=设备 更改，"
                              "param7316-cli ports --unmap %2 取消。")
            .arg(PortMap::settingsFile(), name);
    case PortMap::Source::System: break;
    }
#ifdef Q_OS_LINUX
    // The adapters plugged in, by the numbers they have: one without a number is the
    // device worth mapping; with none, no device is made up for the example.
    QString device = QStringLiteral("设备");
    // With /dev/ttyUSB0 standing for COM3 and /dev/ttyUSB1 for no port, the example command names
    // /dev/ttyUSB1. If each adapter has a number, the placeholder word stays.
    for (const PortMap::Adapter &adapter : PortMap::adapters()) {
        if (adapter.ports.isEmpty()) {
            device = adapter.device;
            break;
        }
    }
    QString text = adapters() + u'\n';
#else
    const QString device = PortMap::exampleDevice();
    QString text;
#endif
    text += QStringLiteral("可用命令 param7316-cli ports --map %1=%2 指定该串口对应的设备（写入设置文件 %3），"
                           "或设置环境变量 %4。")
                .arg(name, device, PortMap::settingsFile(), PortMap::variableFor(port));
    // A settings file that cannot be used yields no devices, so its ports count as the system's
    // and end up here; without this line the operator would not learn why a mapping has no effect.
    if (const QString problem = settingsProblem(); !problem.isEmpty())
        text += u'\n' + problem;
    return text;
}

// Names the device that was lost, not the one the COM number leads to now.
QString PortMessage::lost(const SerialControl &port)
{
    const QString device = port.openedDevicePath();
    // Goes by the opened path too: a port remapped from a server to a local adapter while open
    // still gets the advice about the network.
    if (PortUrl::isNetwork(device))
        return QStringLiteral("串口 %1 的网络连接已断开，已将其关闭。\n请检查串口服务器和网络后重新打开串口。")
            .arg(portName(port, device));
    return QStringLiteral("串口 %1 已断开，已将其关闭。\n请检查连接后重新打开串口。").arg(portName(port, device));
}
