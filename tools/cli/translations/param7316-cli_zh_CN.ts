<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en">
<context>
    <name>Cli</name>
    <message>
        <location filename="../Cli.cpp" line="39"/>
        <source>%1 or %2</source>
        <translation>%1 或 %2</translation>
    </message>
    <message>
        <location filename="../Cli.cpp" line="39"/>
        <location filename="../Cli.cpp" line="52"/>
        <source>, </source>
        <comment>between the names of a list</comment>
        <translation>、</translation>
    </message>
    <message>
        <location filename="../Cli.cpp" line="52"/>
        <source>%1 and %2</source>
        <translation>%1 和 %2</translation>
    </message>
    <message>
        <location filename="../Cli.cpp" line="68"/>
        <source>Read and set the address and speed of a 7316 device, or commission a row of them.</source>
        <translation>读出和设置 7316 设备的地址与波特率，或依次调试一批设备。</translation>
    </message>
    <message>
        <location filename="../Cli.cpp" line="69"/>
        <source>Written into a pipe or a file, text and JSON are UTF-8.</source>
        <translation>写入管道或文件时，文本和 JSON 均为 UTF-8 编码。</translation>
    </message>
    <message>
        <location filename="../Cli.cpp" line="70"/>
        <source>command</source>
        <comment>the name of the positional argument in the usage line</comment>
        <translation>命令</translation>
    </message>
    <message>
        <location filename="../Cli.cpp" line="71"/>
        <source>Print one JSON object.</source>
        <translation>输出一个 JSON 对象。</translation>
    </message>
    <message>
        <location filename="../Cli.cpp" line="73"/>
        <source>Print each frame sent and received, in hex, on standard error.</source>
        <translation>在标准错误输出上以十六进制显示收发的每一帧。</translation>
    </message>
    <message>
        <location filename="../Cli.cpp" line="74"/>
        <source>Show this help.</source>
        <translation>显示本帮助。</translation>
    </message>
    <message>
        <location filename="../Cli.cpp" line="76"/>
        <source>COM1-COM8 (mapped as in the window), a device path, rfc2217://HOST:PORT or tcp://HOST:PORT.</source>
        <translation>COM1-COM8（与窗口程序的映射相同）、设备路径、rfc2217://主机:端口 或 tcp://主机:端口。</translation>
    </message>
    <message>
        <location filename="../Cli.cpp" line="79"/>
        <source>The host&apos;s line settings; commission also takes auto, its default: the six in turn.</source>
        <translation>上位机的串口参数；commission 还接受 auto（其默认值），即依次尝试六种波特率。</translation>
    </message>
    <message>
        <location filename="../Cli.cpp" line="80"/>
        <source>SETTINGS</source>
        <comment>the value of --line in the help</comment>
        <translation>串口参数</translation>
    </message>
    <message>
        <location filename="../Cli.cpp" line="81"/>
        <source>set, commission: the new speed, 2400-115200.</source>
        <translation>set、commission：新的波特率，2400-115200。</translation>
    </message>
    <message>
        <location filename="../Cli.cpp" line="82"/>
        <source>RATE</source>
        <comment>the value of --baud in the help</comment>
        <translation>波特率</translation>
    </message>
    <message>
        <location filename="../Cli.cpp" line="99"/>
        <source>give one command: %1</source>
        <translation>请给出一个命令：%1</translation>
    </message>
    <message>
        <location filename="../Cli.cpp" line="103"/>
        <source>unknown command: %1</source>
        <translation>未知命令：%1</translation>
    </message>
    <message>
        <location filename="../Cli.cpp" line="106"/>
        <source>%1 does not take --%2 (%3: %4)</source>
        <comment>a command, an option, then who takes it</comment>
        <translation>%1 不接受 --%2（%3：%4）</translation>
    </message>
    <message>
        <location filename="../Cli.cpp" line="107"/>
        <source>taken by</source>
        <comment>followed by the commands that take an option</comment>
        <translation>接受该选项的命令</translation>
    </message>
    <message>
        <location filename="../Cli.cpp" line="118"/>
        <source>--line: not line settings: %1</source>
        <translation>--line：不是有效的串口参数：%1</translation>
    </message>
    <message>
        <location filename="../Cli.cpp" line="131"/>
        <source>--line: 1.5 stop bits: this system&apos;s serial driver offers only 1 or 2 (they can be set over rfc2217://)</source>
        <translation>--line：1.5 个停止位：本系统的串口驱动只支持 1 或 2 个停止位（通过 rfc2217:// 可以设置）</translation>
    </message>
</context>
<context>
    <name>CliOutput</name>
    <message>
        <location filename="../CliOutput.cpp" line="138"/>
        <source>Try param7316-cli --help for the commands and options.</source>
        <translation>运行 param7316-cli --help 可查看命令和选项。</translation>
    </message>
    <message>
        <location filename="../CliOutput.cpp" line="168"/>
        <source>sent %1</source>
        <translation>发送 %1</translation>
    </message>
    <message>
        <location filename="../CliOutput.cpp" line="174"/>
        <source>received nothing</source>
        <translation>未收到数据</translation>
    </message>
    <message>
        <location filename="../CliOutput.cpp" line="174"/>
        <source>received %1</source>
        <translation>收到 %1</translation>
    </message>
    <message>
        <location filename="../CliOutput.cpp" line="182"/>
        <source>the request came back altered: %1</source>
        <translation>请求的回显被改动：%1</translation>
    </message>
    <message>
        <location filename="../CliOutput.cpp" line="184"/>
        <source>taken out, the line&apos;s echo of the request: %1</source>
        <translation>已去除线路对请求的回显：%1</translation>
    </message>
    <message>
        <location filename="../CliOutput.cpp" line="186"/>
        <source>skipped, idle-line bytes before the reply: %1</source>
        <translation>已跳过应答前的空闲线路字节：%1</translation>
    </message>
    <message numerus="yes">
        <location filename="../CliOutput.cpp" line="198"/>
        <source>%1 ... (%n bytes in all)</source>
        <comment>the first bytes in hex, then the count</comment>
        <translation>
            <numerusform>%1 ……（共 %n 字节）</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>CliPort</name>
    <message>
        <location filename="../CliPort.cpp" line="34"/>
        <source>--port: not rfc2217://HOST:PORT or tcp://HOST:PORT: %1</source>
        <translation>--port：不是 rfc2217://主机:端口 或 tcp://主机:端口：%1</translation>
    </message>
    <message>
        <location filename="../CliPort.cpp" line="39"/>
        <source>--port takes COM1 to COM8, a device path, rfc2217://HOST:PORT or tcp://HOST:PORT, not %1</source>
        <translation>--port 应为 COM1 至 COM8、设备路径、rfc2217://主机:端口 或 tcp://主机:端口，而不是 %1</translation>
    </message>
    <message>
        <location filename="../CliPort.cpp" line="78"/>
        <location filename="../CliPort.cpp" line="203"/>
        <source>%1 (%2)</source>
        <comment>a COM name and the device behind it</comment>
        <translation>%1（%2）</translation>
    </message>
    <message>
        <location filename="../CliPort.cpp" line="88"/>
        <source>no such device</source>
        <translation>设备不存在</translation>
    </message>
    <message>
        <location filename="../CliPort.cpp" line="89"/>
        <source>no permission</source>
        <translation>没有访问权限</translation>
    </message>
    <message>
        <location filename="../CliPort.cpp" line="92"/>
        <source>locked by a lock file that a process which has ended left behind</source>
        <translation>被一个已结束的进程遗留的锁文件锁住</translation>
    </message>
    <message>
        <location filename="../CliPort.cpp" line="94"/>
        <source>in use by another program</source>
        <translation>正被其他程序占用</translation>
    </message>
    <message>
        <location filename="../CliPort.cpp" line="96"/>
        <source>not a serial device</source>
        <translation>不是串口设备</translation>
    </message>
    <message>
        <location filename="../CliPort.cpp" line="97"/>
        <source>no serial port is there</source>
        <translation>这里没有串口</translation>
    </message>
    <message>
        <location filename="../CliPort.cpp" line="99"/>
        <source>the system refused to open it</source>
        <translation>系统拒绝打开</translation>
    </message>
    <message>
        <location filename="../CliPort.cpp" line="100"/>
        <source>not a network port address</source>
        <translation>网络串口地址无效</translation>
    </message>
    <message>
        <location filename="../CliPort.cpp" line="102"/>
        <source>host %1 refused the connection on port %2</source>
        <translation>主机 %1 拒绝了端口 %2 上的连接</translation>
    </message>
    <message>
        <location filename="../CliPort.cpp" line="104"/>
        <source>unknown host %1 (port %2)</source>
        <translation>找不到主机 %1（端口 %2）</translation>
    </message>
    <message>
        <location filename="../CliPort.cpp" line="106"/>
        <source>host %1 (port %2) is unreachable: no route over the network</source>
        <translation>无法到达主机 %1（端口 %2）：网络不可达</translation>
    </message>
    <message>
        <location filename="../CliPort.cpp" line="109"/>
        <source>connecting to host %1, port %2 timed out (no answer within %3 s)</source>
        <translation>连接主机 %1 的端口 %2 超时（%3 秒内无应答）</translation>
    </message>
    <message>
        <location filename="../CliPort.cpp" line="114"/>
        <source>the serial server on host %1, port %2 closed the connection at once</source>
        <translation>主机 %1 端口 %2 上的串口服务器立即关闭了连接</translation>
    </message>
    <message>
        <location filename="../CliPort.cpp" line="117"/>
        <source>the network ports&apos; module of param7316 is missing or cannot be loaded</source>
        <translation>param7316 的网络串口模块缺失或无法加载</translation>
    </message>
    <message>
        <location filename="../CliPort.cpp" line="120"/>
        <source>cannot open serial port %1: %2 (%3)</source>
        <comment>the port, the cause, the system&apos;s own text</comment>
        <translation>无法打开串口 %1：%2（%3）</translation>
    </message>
    <message>
        <location filename="../CliPort.cpp" line="153"/>
        <source>Check the device path and that the adapter is connected.</source>
        <translation>请检查设备路径以及转换器是否已连接。</translation>
    </message>
    <message>
        <location filename="../CliPort.cpp" line="156"/>
        <source>%1 names this device: check that the adapter is connected and the variable is right.</source>
        <translation>该设备由环境变量 %1 指定，请检查转换器是否已连接、变量是否正确。</translation>
    </message>
    <message>
        <location filename="../CliPort.cpp" line="159"/>
        <source>The settings file %1 names this device: check that the adapter is connected and the mapping is right (param7316-cli ports lists it).</source>
        <translation>该设备由设置文件 %1 指定，请检查转换器是否已连接、映射是否正确（param7316-cli ports 可列出映射）。</translation>
    </message>
    <message>
        <location filename="../CliPort.cpp" line="202"/>
        <source>%1, no COM number</source>
        <comment>an adapter that no COM name stands for</comment>
        <translation>%1，没有 COM 号</translation>
    </message>
    <message>
        <location filename="../CliPort.cpp" line="217"/>
        <source>param7316-cli ports --map %1=%2 maps %1 to another device (in %3); the environment variable %4 can name it too.</source>
        <translation>可用命令 param7316-cli ports --map %1=%2 将 %1 映射到其他设备（写入 %3），也可用环境变量 %4 指定。</translation>
    </message>
    <message>
        <location filename="../CliPort.cpp" line="226"/>
        <source>param7316-cli ports --map %1=DEVICE maps %1 to a device (in %2); the environment variable %3 can name it too.</source>
        <translation>可用命令 param7316-cli ports --map %1=设备 将 %1 映射到一个设备（写入 %2），也可用环境变量 %3 指定。</translation>
    </message>
    <message>
        <location filename="../CliPort.cpp" line="271"/>
        <source>Close the program that holds it and try again.</source>
        <translation>请关闭占用该串口的程序后再试。</translation>
    </message>
    <message>
        <location filename="../CliPort.cpp" line="172"/>
        <source>param7316-cli ports lists the serial ports.</source>
        <translation>用 param7316-cli ports 可列出本机的串口。</translation>
    </message>
    <message>
        <location filename="../CliPort.cpp" line="175"/>
        <source>Write rfc2217://HOST:PORT or tcp://HOST:PORT, an IPv6 address in brackets: rfc2217://[::1]:4001.</source>
        <translation>应写作 rfc2217://主机:端口 或 tcp://主机:端口，IPv6 地址写在方括号中，例如 rfc2217://[::1]:4001。</translation>
    </message>
    <message>
        <location filename="../CliPort.cpp" line="177"/>
        <source>Check that the serial server (e.g. ser2net) is running and the port number is right.</source>
        <translation>请检查串口服务器（如 ser2net）是否在运行、端口号是否正确。</translation>
    </message>
    <message>
        <location filename="../CliPort.cpp" line="178"/>
        <source>Check the host name and that name resolution works.</source>
        <translation>请检查主机名是否正确、名称解析（DNS）是否可用。</translation>
    </message>
    <message>
        <location filename="../CliPort.cpp" line="179"/>
        <source>Check the network connection and the routes.</source>
        <translation>请检查网络连接和路由。</translation>
    </message>
    <message>
        <location filename="../CliPort.cpp" line="181"/>
        <source>Check that the host is up, the address is right and a firewall lets the port through.</source>
        <translation>请检查主机是否开机、地址是否正确、防火墙是否放行该端口。</translation>
    </message>
    <message>
        <location filename="../CliPort.cpp" line="183"/>
        <source>Check that no other client holds that port of the server (many take one client at a time) and the server&apos;s configuration.</source>
        <translation>请检查是否有其他客户端占用了服务器的这个端口（许多服务器同时只接受一个客户端），以及服务器的配置。</translation>
    </message>
    <message>
        <location filename="../CliPort.cpp" line="186"/>
        <source>Reinstall param7316; local serial ports work without this module.</source>
        <translation>请重新安装 param7316；本地串口无需此模块即可使用。</translation>
    </message>
    <message>
        <location filename="../CliPort.cpp" line="207"/>
        <source>No USB adapter is connected either; one connected takes the first COM number without a UART. param7316-cli ports lists the serial ports.</source>
        <translation>也没有连接 USB 转换器；连接后，它将占用第一个没有串口芯片的 COM 号。用 param7316-cli ports 可列出本机的串口。</translation>
    </message>
    <message>
        <location filename="../CliPort.cpp" line="209"/>
        <source>USB adapters connected: %1. param7316-cli ports lists the serial ports.</source>
        <translation>已连接的 USB 转换器：%1。用 param7316-cli ports 可列出本机的串口。</translation>
    </message>
    <message>
        <location filename="../CliPort.cpp" line="204"/>
        <location filename="../CliPort.cpp" line="210"/>
        <source>, </source>
        <comment>between the adapters connected</comment>
        <translation>、</translation>
    </message>
    <message>
        <location filename="../CliPort.cpp" line="236"/>
        <source>%1 is owner %2, group %3, mode %4</source>
        <comment>a device node&apos;s owner, group and mode</comment>
        <translation>%1 的所有者为 %2，用户组为 %3，权限为 %4</translation>
    </message>
    <message>
        <location filename="../CliPort.cpp" line="240"/>
        <source>%1 belongs to the group %2, which the user is not in: add the user to it (sudo usermod -aG %2 $USER), then log in again.</source>
        <translation>%1 属于用户组 %2，当前用户不在该组中：请将当前用户加入该组（sudo usermod -aG %2 $USER），然后重新登录。</translation>
    </message>
    <message>
        <location filename="../CliPort.cpp" line="244"/>
        <source>%1 belongs to the group %2; the user is in it, but this login began before that and does not have it yet: log out and in again (or restart the computer).</source>
        <translation>%1 属于用户组 %2；当前用户已加入该组，但这次登录开始于加入之前，还没有该组的权限：请注销后重新登录（或重新启动计算机）。</translation>
    </message>
    <message>
        <location filename="../CliPort.cpp" line="249"/>
        <source>%1: open to no group of this user, so joining a group does not help. Ask an administrator to let this user read and write it.</source>
        <translation>%1：不向当前用户所在的任何用户组开放，加入用户组也无济于事。请联系管理员为当前用户开放它的读写权限。</translation>
    </message>
    <message>
        <location filename="../CliPort.cpp" line="252"/>
        <source>%1: open to no group of this user (as an adapter replugged on a system without udev rules is), so joining a group does not help. Ask an administrator to give it to the group %2 with read and write for the group by a udev rule (for now: sudo chgrp %2 %3 &amp;&amp; sudo chmod 0660 %3).</source>
        <translation>%1：不向当前用户所在的任何用户组开放（没有 udev 规则的系统上，重新插拔的转换器就是这样），加入用户组也无济于事。请联系管理员用 udev 规则把它交给 %2 组并允许该组读写（临时办法：sudo chgrp %2 %3 &amp;&amp; sudo chmod 0660 %3）。</translation>
    </message>
    <message>
        <location filename="../CliPort.cpp" line="257"/>
        <source>%1, which lets this user read and write it, yet the system refused (an access control list or a security policy): ask an administrator to check it (getfacl %2).</source>
        <translation>%1，按权限当前用户可以读写，系统仍拒绝访问（可能是访问控制列表或安全策略）：请联系管理员检查（getfacl %2）。</translation>
    </message>
    <message>
        <location filename="../CliPort.cpp" line="273"/>
        <source>process %1</source>
        <translation>进程 %1</translation>
    </message>
    <message>
        <location filename="../CliPort.cpp" line="274"/>
        <source>process %1 (%2)</source>
        <comment>a process id and its program</comment>
        <translation>进程 %1（%2）</translation>
    </message>
    <message>
        <location filename="../CliPort.cpp" line="276"/>
        <source>%1 holds its lock file %2: close that program and try again.</source>
        <translation>%1持有它的锁文件 %2：请关闭该程序后再试。</translation>
    </message>
    <message>
        <location filename="../CliPort.cpp" line="278"/>
        <source>The lock file %1 belongs to %2, which no longer runs, and this user cannot remove it: ask an administrator to remove it (sudo rm %1).</source>
        <translation>锁文件 %1 属于%2，该进程已经结束，但当前用户无法删除它：请联系管理员删除它（sudo rm %1）。</translation>
    </message>
    <message>
        <location filename="../CliPort.cpp" line="281"/>
        <source>The lock file %1 belongs to %2 of the user %3, which no longer runs; the file is another user&apos;s, so this user may not remove it: ask %3 or an administrator to remove it (sudo rm %1).</source>
        <translation>锁文件 %1 属于用户 %3 的%2，该进程已经结束；这个文件属于另一个用户，当前用户无权删除它：请让 %3 或管理员删除它（sudo rm %1）。</translation>
    </message>
    <message>
        <location filename="../CliPort.cpp" line="285"/>
        <source>Restarting the computer removes it too.</source>
        <translation>重新启动计算机也会清除它。</translation>
    </message>
    <message>
        <location filename="../CliPort.cpp" line="292"/>
        <source>the network connection of serial port %1 dropped and the port has been closed; check the serial server and the network</source>
        <translation>串口 %1 的网络连接已断开，已将其关闭；请检查串口服务器和网络</translation>
    </message>
    <message>
        <location filename="../CliPort.cpp" line="295"/>
        <source>serial port %1 was lost and has been closed; check the connection</source>
        <translation>串口 %1 已断开，已将其关闭；请检查连接</translation>
    </message>
</context>
<context>
    <name>Command</name>
    <message>
        <location filename="../Command.cpp" line="42"/>
        <source>%1 needs --%2</source>
        <comment>a command and the option it needs</comment>
        <translation>%1 需要 --%2</translation>
    </message>
    <message>
        <location filename="../Command.cpp" line="47"/>
        <source>--baud takes 2400, 4800, 9600, 19200, 38400 or 115200</source>
        <translation>--baud 应为 2400、4800、9600、19200、38400 或 115200</translation>
    </message>
    <message>
        <location filename="../Command.cpp" line="52"/>
        <source> (tcp://: the line settings are fixed at the server; change them there, or use rfc2217://)</source>
        <translation>（tcp://：串口参数由服务器固定；请在服务器上修改，或改用 rfc2217://）</translation>
    </message>
    <message>
        <location filename="../Command.cpp" line="57"/>
        <source>no reply</source>
        <translation>无应答</translation>
    </message>
    <message>
        <location filename="../Command.cpp" line="62"/>
        <source>the server kept %1</source>
        <comment>its own speed, not the one asked</comment>
        <translation>服务器仍使用 %1</translation>
    </message>
    <message>
        <location filename="../Command.cpp" line="67"/>
        <source> (rfc2217://: the server does not take line settings from here, its own apply; check the device, its wiring and the server&apos;s settings)</source>
        <translation>（rfc2217://：服务器不接受从这里设置串口参数，使用它自己的设置；请检查设备、接线和服务器的设置）</translation>
    </message>
    <message>
        <location filename="../Command.cpp" line="89"/>
        <source>the request came back altered (%1): another device is talking on the line at the same time?</source>
        <translation>请求的回显被改动（%1）：线路上有另一台设备同时在发送？</translation>
    </message>
    <message>
        <location filename="../Command.cpp" line="96"/>
        <source>the server speaks Telnet (%1), not raw TCP: use rfc2217://</source>
        <translation>该服务器使用 Telnet 协议（%1），不是原始 TCP：请改用 rfc2217://</translation>
    </message>
    <message>
        <location filename="../Command.cpp" line="99"/>
        <source>more than one device on the line? %1 is not one reply</source>
        <translation>线路上不止一台设备？%1 不是单个应答</translation>
    </message>
    <message>
        <location filename="../Command.cpp" line="100"/>
        <source>not a 7316 reply: %1</source>
        <translation>不是 7316 的应答：%1</translation>
    </message>
    <message>
        <location filename="../Command.cpp" line="107"/>
        <source> (only the request&apos;s echo came back: the line works, but no device answered)</source>
        <translation>（只收到请求的回显：线路是通的，但没有设备应答）</translation>
    </message>
    <message>
        <location filename="../Command.cpp" line="121"/>
        <source>address %1, %2</source>
        <translation>地址 %1，%2</translation>
    </message>
</context>
<context>
    <name>CommissionCommand</name>
    <message>
        <location filename="../CommissionCommand.cpp" line="27"/>
        <source>commission: the first address to give, 01-32.</source>
        <translation>commission：要分配的第一个地址，01-32。</translation>
    </message>
    <message>
        <location filename="../CommissionCommand.cpp" line="28"/>
        <source>commission: the last address to give (default 32).</source>
        <translation>commission：要分配的最后一个地址（默认 32）。</translation>
    </message>
    <message>
        <location filename="../CommissionCommand.cpp" line="30"/>
        <source>commission: the CSV record, one row per device set.</source>
        <translation>commission：CSV 记录文件，每设置一台设备记一行。</translation>
    </message>
    <message>
        <location filename="../CommissionCommand.cpp" line="31"/>
        <source>FILE</source>
        <comment>the value of --record in the help</comment>
        <translation>文件</translation>
    </message>
    <message>
        <location filename="../CommissionCommand.cpp" line="32"/>
        <source>commission: go on after the highest address the record confirmed.</source>
        <translation>commission：从记录中已确认的最高地址之后继续。</translation>
    </message>
    <message>
        <location filename="../CommissionCommand.cpp" line="33"/>
        <source>commission: set each device found without asking.</source>
        <translation>commission：找到设备即设置，不再询问。</translation>
    </message>
    <message>
        <location filename="../CommissionCommand.cpp" line="43"/>
        <source>--first takes 01 to 32</source>
        <translation>--first 应为 01 至 32</translation>
    </message>
    <message>
        <location filename="../CommissionCommand.cpp" line="45"/>
        <source>--last takes %1 to 32</source>
        <translation>--last 应为 %1 至 32</translation>
    </message>
    <message>
        <location filename="../CommissionCommand.cpp" line="53"/>
        <source>commission needs --record FILE.csv</source>
        <translation>commission 需要 --record 文件.csv</translation>
    </message>
    <message>
        <location filename="../CommissionCommand.cpp" line="64"/>
        <source>%1 over tcp://: the device would be lost at its new speed, the line staying at %2</source>
        <translation>通过 tcp:// 使用 %1：线路仍为 %2，设备改到新波特率后将无法联系</translation>
    </message>
    <message>
        <location filename="../CommissionCommand.cpp" line="75"/>
        <source>cannot write the record %1: its lock %2 cannot be made</source>
        <translation>无法写入记录 %1：无法创建其锁文件 %2</translation>
    </message>
    <message>
        <location filename="../CommissionCommand.cpp" line="83"/>
        <source> (process %1, %2, on %3)</source>
        <translation>（进程 %1，%2，位于 %3）</translation>
    </message>
    <message>
        <location filename="../CommissionCommand.cpp" line="85"/>
        <source>%1 is in use by another run%2: one run per record</source>
        <translation>%1 正被另一次运行使用%2：每个记录同时只能有一次运行</translation>
    </message>
    <message>
        <location filename="../CommissionCommand.cpp" line="94"/>
        <source>%1 already holds a record: give --resume to go on with it, or another file</source>
        <translation>%1 中已有记录：加 --resume 接着记录，或换一个文件</translation>
    </message>
    <message>
        <location filename="../CommissionCommand.cpp" line="98"/>
        <source>%1 is not a commissioning record: its first line is &quot;%2&quot;</source>
        <translation>%1 不是调试记录：其第一行为“%2”</translation>
    </message>
    <message>
        <location filename="../CommissionCommand.cpp" line="112"/>
        <source>%1: %2 confirmed, the highest address used %3</source>
        <translation>%1：已确认 %2 台，已用的最高地址为 %3</translation>
    </message>
    <message>
        <location filename="../CommissionCommand.cpp" line="115"/>
        <source>no outcome recorded</source>
        <translation>未记录结果</translation>
    </message>
    <message>
        <location filename="../CommissionCommand.cpp" line="116"/>
        <source>no answer after set</source>
        <translation>设置后无应答</translation>
    </message>
    <message>
        <location filename="../CommissionCommand.cpp" line="117"/>
        <source>no 7316 reply after set</source>
        <translation>设置后无 7316 应答</translation>
    </message>
    <message>
        <location filename="../CommissionCommand.cpp" line="118"/>
        <source>%1: set sent, %2 — check that device with `read`; the address is not given again</source>
        <translation>%1：已发送设置，%2——请用 `read` 检查该设备；此地址不再分配</translation>
    </message>
    <message>
        <location filename="../CommissionCommand.cpp" line="102"/>
        <source>cannot read the record %1: %2</source>
        <translation>无法读取记录 %1：%2</translation>
    </message>
    <message>
        <location filename="../CommissionCommand.cpp" line="105"/>
        <source>cannot write the record %1: %2</source>
        <translation>无法写入记录 %1：%2</translation>
    </message>
</context>
<context>
    <name>CommissionReport</name>
    <message>
        <location filename="../CommissionReport.cpp" line="45"/>
        <source>could not write the record %1: %2; nothing was sent to the device, it still holds %3; the run ends here</source>
        <translation>无法写入记录 %1：%2；未向设备发送任何内容，设备仍为 %3；运行到此结束</translation>
    </message>
    <message>
        <location filename="../CommissionReport.cpp" line="63"/>
        <source>mismatch</source>
        <comment>a set&apos;s result as shown</comment>
        <translation>不一致</translation>
    </message>
    <message>
        <location filename="../CommissionReport.cpp" line="64"/>
        <source>no reply at %1</source>
        <translation>在 %1 下无应答</translation>
    </message>
    <message>
        <location filename="../CommissionReport.cpp" line="69"/>
        <source>confirmed</source>
        <comment>a set&apos;s result as shown</comment>
        <translation>已确认</translation>
    </message>
    <message>
        <location filename="../CommissionReport.cpp" line="74"/>
        <source>no answer after set</source>
        <comment>a set&apos;s result as shown</comment>
        <translation>设置后无应答</translation>
    </message>
    <message>
        <location filename="../CommissionReport.cpp" line="90"/>
        <source>%1 %2: %3 -&gt; %4</source>
        <translation>%1 %2：%3 -&gt; %4</translation>
    </message>
    <message>
        <location filename="../CommissionReport.cpp" line="92"/>
        <source>%1 %2: %3 -&gt; %4 (asked for %5)</source>
        <translation>%1 %2：%3 -&gt; %4（要求：%5）</translation>
    </message>
    <message>
        <location filename="../CommissionReport.cpp" line="100"/>
        <source>%1, or still %2 (no answer after the set)</source>
        <translation>%1，或仍为 %2（设置后无应答）</translation>
    </message>
    <message>
        <location filename="../CommissionReport.cpp" line="101"/>
        <source>could not write the record %1: %2; the run ends here. The device holds %3: write it down</source>
        <translation>无法写入记录 %1：%2；运行到此结束。设备现为 %3：请记下</translation>
    </message>
    <message>
        <location filename="../CommissionReport.cpp" line="112"/>
        <source>address %1 may be in use by that device: check it with `read`; it is not given again</source>
        <translation>地址 %1 可能已被该设备使用：请用 `read` 检查；此地址不再分配</translation>
    </message>
    <message>
        <location filename="../CommissionReport.cpp" line="115"/>
        <source>address %1 stays free for the next device</source>
        <translation>地址 %1 留给下一台设备</translation>
    </message>
    <message>
        <location filename="../CommissionReport.cpp" line="127"/>
        <source>skipped: %1</source>
        <translation>已跳过：%1</translation>
    </message>
    <message>
        <location filename="../CommissionReport.cpp" line="140"/>
        <source>; next address %1</source>
        <translation>；下一个地址 %1</translation>
    </message>
    <message>
        <location filename="../CommissionReport.cpp" line="141"/>
        <source>%1 confirmed, %2 mismatched, %3 skipped (%4)%5</source>
        <translation>已确认 %1 台，不一致 %2 台，跳过 %3 台（%4）%5</translation>
    </message>
</context>
<context>
    <name>Commissioning</name>
    <message>
        <location filename="../Commissioning.cpp" line="66"/>
        <source>commissioning on %1: addresses %2 to %3, each at %4; record %5</source>
        <translation>在 %1 上调试：地址 %2 至 %3，每台设为 %4；记录 %5</translation>
    </message>
    <message>
        <location filename="../Commissioning.cpp" line="73"/>
        <source>found at %1: %2</source>
        <translation>在 %1 下找到：%2</translation>
    </message>
    <message>
        <location filename="../Commissioning.cpp" line="79"/>
        <source>this device already has address %1 from the record; connect the next device</source>
        <translation>该设备已按记录分配地址 %1；请连接下一台设备</translation>
    </message>
    <message>
        <location filename="../Commissioning.cpp" line="96"/>
        <source>connect the next device</source>
        <translation>请连接下一台设备</translation>
    </message>
    <message>
        <location filename="../Commissioning.cpp" line="106"/>
        <source>waiting for a device (trying the six speeds)</source>
        <translation>正在等待设备（依次尝试六种波特率）</translation>
    </message>
    <message>
        <location filename="../Commissioning.cpp" line="107"/>
        <source>waiting for a device at %1</source>
        <translation>正在 %1 下等待设备</translation>
    </message>
    <message>
        <location filename="../Commissioning.cpp" line="158"/>
        <source>give it address %1, %2? y: yes, Enter: skip, q: end</source>
        <translation>为其设置地址 %1，%2？y：是，回车：跳过，q：结束</translation>
    </message>
    <message>
        <location filename="../Commissioning.cpp" line="174"/>
        <source>y sets it, Enter skips it, q ends</source>
        <translation>y 设置，回车跳过，q 结束</translation>
    </message>
    <message>
        <location filename="../Commissioning.cpp" line="205"/>
        <source>more than one device on the line? At %1 the reply %2 is no 7316 reply</source>
        <translation>线路上不止一台设备？在 %1 下收到的 %2 不是 7316 的应答</translation>
    </message>
    <message>
        <location filename="../Commissioning.cpp" line="318"/>
        <source>the last address is given</source>
        <translation>最后一个地址已分配</translation>
    </message>
    <message>
        <location filename="../Commissioning.cpp" line="357"/>
        <source>stopped by Ctrl-Break</source>
        <translation>已由 Ctrl-Break 停止</translation>
    </message>
    <message>
        <location filename="../Commissioning.cpp" line="358"/>
        <source>stopped by SIGTERM</source>
        <translation>已由 SIGTERM 停止</translation>
    </message>
    <message>
        <location filename="../Commissioning.cpp" line="359"/>
        <source>stopped by SIGHUP: the terminal went away</source>
        <translation>已由 SIGHUP 停止：终端已断开</translation>
    </message>
    <message>
        <location filename="../Commissioning.cpp" line="360"/>
        <source>stopped: the console was closed</source>
        <translation>已停止：控制台已关闭</translation>
    </message>
    <message>
        <location filename="../Commissioning.cpp" line="362"/>
        <source>stopped by Ctrl-C</source>
        <translation>已按 Ctrl-C 停止</translation>
    </message>
    <message>
        <location filename="../Commissioning.cpp" line="326"/>
        <source>ended with q</source>
        <translation>已按 q 结束</translation>
    </message>
    <message>
        <location filename="../Commissioning.cpp" line="330"/>
        <source>end of input</source>
        <translation>输入结束</translation>
    </message>
    <message>
        <location filename="../Commissioning.cpp" line="335"/>
        <source>the port was lost</source>
        <translation>串口已断开</translation>
    </message>
    <message>
        <location filename="../Commissioning.cpp" line="340"/>
        <source>the record could not be written</source>
        <translation>记录无法写入</translation>
    </message>
</context>
<context>
    <name>LineExchange</name>
    <message>
        <location filename="../LineExchange.cpp" line="101"/>
        <source>%1 came before the reply and was skipped: the bus reads as an idle line there; check its bias and termination</source>
        <translation>应答前的 %1 已跳过：总线在那一刻是空闲线路的电平；请检查总线的偏置电阻和终端电阻</translation>
    </message>
</context>
<context>
    <name>PortsCommand</name>
    <message>
        <location filename="../PortsCommand.cpp" line="46"/>
        <source>network port, not looked up</source>
        <translation>网络串口，未查询</translation>
    </message>
    <message>
        <location filename="../PortsCommand.cpp" line="46"/>
        <source>not a network port address</source>
        <translation>网络串口地址无效</translation>
    </message>
    <message>
        <location filename="../PortsCommand.cpp" line="50"/>
        <source>not present</source>
        <translation>不存在</translation>
    </message>
    <message>
        <location filename="../PortsCommand.cpp" line="55"/>
        <source>present</source>
        <translation>存在</translation>
    </message>
    <message>
        <location filename="../PortsCommand.cpp" line="56"/>
        <source>present (%1)</source>
        <comment>what the system tells of the device</comment>
        <translation>存在（%1）</translation>
    </message>
    <message>
        <location filename="../PortsCommand.cpp" line="57"/>
        <source>, </source>
        <comment>between the details of a device</comment>
        <translation>，</translation>
    </message>
    <message>
        <location filename="../PortsCommand.cpp" line="63"/>
        <source>ports: map one of COM1-COM8 to another device in the settings file, e.g. COM1=%1.</source>
        <translation>ports：在设置文件中将 COM1-COM8 之一映射到其他设备，例如 COM1=%1。</translation>
    </message>
    <message>
        <location filename="../PortsCommand.cpp" line="65"/>
        <source>COMn=DEV</source>
        <comment>the value of --map in the help</comment>
        <translation>串口=设备</translation>
    </message>
    <message>
        <location filename="../PortsCommand.cpp" line="66"/>
        <source>ports: remove a mapping from the settings file.</source>
        <translation>ports：从设置文件中删除一个映射。</translation>
    </message>
    <message>
        <location filename="../PortsCommand.cpp" line="67"/>
        <source>COMn</source>
        <comment>the value of --unmap in the help</comment>
        <translation>串口</translation>
    </message>
    <message>
        <location filename="../PortsCommand.cpp" line="75"/>
        <source>the settings file %1 cannot be read or written (no permission, or not a file)</source>
        <translation>设置文件 %1 无法读写（权限不足，或它不是文件）</translation>
    </message>
    <message>
        <location filename="../PortsCommand.cpp" line="122"/>
        <source>the settings file %1 cannot be written (no permission for it or its folder, or a read-only or full disk); it is left as it was</source>
        <translation>设置文件 %1 无法写入（它或它所在的文件夹没有写权限，或磁盘只读或已满），未作改动</translation>
    </message>
    <message>
        <location filename="../PortsCommand.cpp" line="78"/>
        <source>the settings file %1 is not in the INI format; it is left as it is: correct or remove it</source>
        <translation>设置文件 %1 不是 INI 格式，未作改动：请修正或删除它</translation>
    </message>
    <message>
        <location filename="../PortsCommand.cpp" line="37"/>
        <source>driver %1</source>
        <comment>the kernel driver behind a device</comment>
        <translation>驱动 %1</translation>
    </message>
    <message>
        <location filename="../PortsCommand.cpp" line="89"/>
        <source>give one --map or --unmap at a time</source>
        <translation>一次只能给出一个 --map 或 --unmap</translation>
    </message>
    <message>
        <location filename="../PortsCommand.cpp" line="94"/>
        <source>--map takes COMn=DEVICE, COMn one of COM1-COM8: %1</source>
        <translation>--map 应写作 COMn=设备，COMn 为 COM1-COM8 之一：%1</translation>
    </message>
    <message>
        <location filename="../PortsCommand.cpp" line="97"/>
        <source>--map: not a device: %1; write a device such as %2, rfc2217://HOST:PORT or tcp://HOST:PORT</source>
        <translation>--map：不是设备：%1；应写作设备名如 %2，或 rfc2217://主机:端口、tcp://主机:端口</translation>
    </message>
    <message>
        <location filename="../PortsCommand.cpp" line="105"/>
        <source>--unmap takes one of COM1-COM8: %1</source>
        <translation>--unmap 应为 COM1-COM8 之一：%1</translation>
    </message>
    <message>
        <location filename="../PortsCommand.cpp" line="129"/>
        <source>%1 -&gt; %2 written to %3; the window and param7316-cli use it from the next time %1 is opened.</source>
        <translation>已将 %1 -&gt; %2 写入 %3；窗口和 param7316-cli 下次打开 %1 时即按此映射。</translation>
    </message>
    <message>
        <location filename="../PortsCommand.cpp" line="132"/>
        <source>%1&apos;s mapping to %2 removed from %3; %1 now stands for %4.</source>
        <translation>已从 %3 中删除 %1 到 %2 的映射；%1 现在对应 %4。</translation>
    </message>
    <message>
        <location filename="../PortsCommand.cpp" line="134"/>
        <source>%1 had no mapping in %2; it stands for %3.</source>
        <translation>%2 中没有 %1 的映射；它对应 %3。</translation>
    </message>
    <message>
        <location filename="../PortsCommand.cpp" line="138"/>
        <source>%1 is set and wins over the file: %2 stands for %3 while it is set.</source>
        <translation>环境变量 %1 已设置，优先于设置文件：只要它还在，%2 就对应 %3。</translation>
    </message>
    <message>
        <location filename="../PortsCommand.cpp" line="147"/>
        <source>serial ports:</source>
        <translation>串口：</translation>
    </message>
    <message>
        <location filename="../PortsCommand.cpp" line="159"/>
        <source>(none found)</source>
        <translation>（未找到）</translation>
    </message>
    <message>
        <location filename="../PortsCommand.cpp" line="161"/>
        <source>settings file: %1</source>
        <translation>设置文件：%1</translation>
    </message>
    <message>
        <location filename="../PortsCommand.cpp" line="163"/>
        <source>its mappings are not used: %1</source>
        <translation>其中的映射未被使用：%1</translation>
    </message>
    <message>
        <location filename="../PortsCommand.cpp" line="164"/>
        <source>COM1-COM8:</source>
        <translation>COM1-COM8 对应的设备：</translation>
    </message>
    <message>
        <location filename="../PortsCommand.cpp" line="172"/>
        <source>%1 -&gt; %2 (%3)</source>
        <comment>the variable that names the device</comment>
        <translation>%1 -&gt; %2（由 %3 指定）</translation>
    </message>
    <message>
        <location filename="../PortsCommand.cpp" line="175"/>
        <source>%1 -&gt; %2 (settings file)</source>
        <translation>%1 -&gt; %2（设置文件）</translation>
    </message>
    <message>
        <location filename="../PortsCommand.cpp" line="178"/>
        <source>%1: %2</source>
        <comment>a port and whether its device is there</comment>
        <translation>%1：%2</translation>
    </message>
</context>
<context>
    <name>ReadCommand</name>
    <message>
        <location filename="../ReadCommand.cpp" line="23"/>
        <source>%1, not %2: no reply</source>
        <translation>%1，而不是 %2：无应答</translation>
    </message>
</context>
<context>
    <name>ScanCommand</name>
    <message>
        <location filename="../ScanCommand.cpp" line="27"/>
        <source>the server&apos;s line settings</source>
        <translation>服务器的串口参数</translation>
    </message>
    <message>
        <location filename="../ScanCommand.cpp" line="44"/>
        <source>at %1: %2</source>
        <translation>在 %1 下：%2</translation>
    </message>
    <message>
        <location filename="../ScanCommand.cpp" line="48"/>
        <source>scan: %1 %2</source>
        <translation>扫描：%1 %2</translation>
    </message>
    <message>
        <location filename="../ScanCommand.cpp" line="55"/>
        <source>found at %1: %2</source>
        <translation>在 %1 下找到：%2</translation>
    </message>
    <message>
        <location filename="../ScanCommand.cpp" line="62"/>
        <source>no reply at %1%2</source>
        <translation>在 %1 下无应答%2</translation>
    </message>
    <message>
        <location filename="../ScanCommand.cpp" line="63"/>
        <source>no reply at any of the six speeds</source>
        <translation>六种波特率下均无应答</translation>
    </message>
</context>
<context>
    <name>SetCommand</name>
    <message>
        <location filename="../SetCommand.cpp" line="18"/>
        <source>set: the new address, 01-32.</source>
        <translation>set：新地址，01-32。</translation>
    </message>
    <message>
        <location filename="../SetCommand.cpp" line="27"/>
        <source>--addr takes 01 to 32</source>
        <translation>--addr 应为 01 至 32</translation>
    </message>
    <message>
        <location filename="../SetCommand.cpp" line="53"/>
        <source>%1, not %2: no reply after the set frame</source>
        <translation>%1，而不是 %2：发送设置帧后无应答</translation>
    </message>
    <message>
        <location filename="../SetCommand.cpp" line="55"/>
        <source>no reply at %1 after the set frame</source>
        <translation>发送设置帧后，在 %1 下无应答</translation>
    </message>
    <message>
        <location filename="../SetCommand.cpp" line="59"/>
        <source>at %1 after the set frame: %2</source>
        <translation>发送设置帧后，在 %1 下：%2</translation>
    </message>
    <message>
        <location filename="../SetCommand.cpp" line="64"/>
        <source>mismatch: asked for address %1, %2; the device reports %3</source>
        <translation>不一致：要求地址 %1，%2；设备报告 %3</translation>
    </message>
    <message>
        <location filename="../SetCommand.cpp" line="70"/>
        <source>%1 (confirmed)</source>
        <translation>%1（已确认）</translation>
    </message>
</context>
</TS>
