#include "CliRun.h"
#include "DeviceAccess.h"
#include "FakeSerialControl.h"
#include "FakeSysRoot.h"
#include "Form1.h"
#include "FormDriver.h"
#include "PickList.h"
#include "ProgramRun.h"
#include "PtyDevice.h"
#include "SerialControl.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QSerialPortInfo>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace CliTexts;

// What the window and param7316-cli tell a technician about the adapters and about a
// port that does not open: the kernel driver and the adapter's own strings from sysfs,
// advice on a refused node that fits its owner, group and mode and the user's groups, a
// lock file left by a process that has ended, and hints that name the adapters present.
class TestPortAdvice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void hardwareFromSysfs_data();
    void hardwareFromSysfs();
    void systemsPortList();
    void mappingHints_data();
    void mappingHints();
    void refusedNode_data();
    void refusedNode();
    void staleLockFile_data();
    void staleLockFile();
    void lockFileNames_data();
    void lockFileNames();

private:
    // Runs param7316-cli (or the window's driver program) as the user nobody, with the
    // groups given, as a login that began with them has them.
    static ProgramRun::Result asNobody(const QString &program, const QStringList &arguments, gid_t gid,
        const QList<gid_t> &groups, const QByteArray &input = {});
    // Empty when nobody can run the programs of this build; else why not (a folder on
    // the way closed to others, as a scratch clone in a private temporary folder is).
    static QString nobodyCannotRun();
    // The window's message on opening COM1 mapped to the device, as nobody.
    static QString windowMessage(const QString &device, gid_t gid, const QList<gid_t> &groups);

    std::unique_ptr<QTemporaryDir> m_config;
};

namespace {
constexpr uid_t Nobody = 65534;
constexpr gid_t NoGroup = 65534;
// A user other than nobody whose lock file nobody may not remove.
constexpr uid_t Daemon = 1;

gid_t groupId(const char *name)
{
    const group *entry = ::getgrnam(name);
    return entry ? entry->gr_gid : gid_t(-1);
}

// The tty's kind decides where the kernel hangs it and which driver it is bound to.
enum class Kind { UsbSerial, Acm, Pnp, SerialBase, Platform };
}
Q_DECLARE_METATYPE(Kind)

// Qt takes the user's settings folder once per process.
void TestPortAdvice::initTestCase()
{
    m_config = std::make_unique<QTemporaryDir>();
    QVERIFY(m_config->isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config->path()));
}

void TestPortAdvice::init()
{
    for (int port = 1; port <= 8; ++port)
        qunsetenv(qPrintable(QStringLiteral("PARAM7316_COM%1").arg(port)));
}

void TestPortAdvice::hardwareFromSysfs_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("tty");
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("module");
    // idVendor, idProduct, product, manufacturer, as the USB device's folder has them.
    QTest::addColumn<QStringList>("usb");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("chinese");
    const QString ftdi = QStringLiteral("ftdi_sio");
    QTest::newRow("FT232R on ftdi_sio") << Kind::UsbSerial << "ttyUSB0" << ftdi << ftdi
                                        << QStringList{"0403", "6001", "FT232R USB UART", "FTDI"}
                                        << "FT232R USB UART, FTDI, 0403:6001, driver ftdi_sio"
                                        << "FT232R USB UART, FTDI, 0403:6001, 驱动 ftdi_sio";
    // The usb-serial driver is ch341-uart; its module, as lsmod names it, ch341.
    QTest::newRow("CH340 on ch341") << Kind::UsbSerial << "ttyUSB0"
                                    << "ch341-uart"
                                    << "ch341" << QStringList{"1a86", "7523", "USB Serial", ""}
                                    << "USB Serial, 1a86:7523, driver ch341"
                                    << "USB Serial, 1a86:7523, 驱动 ch341";
    QTest::newRow("CP2102 on cp210x") << Kind::UsbSerial << "ttyUSB0"
                                      << "cp210x"
                                      << "cp210x"
                                      << QStringList{"10c4", "ea60", "CP2102 USB to UART Bridge Controller",
                                             "Silicon Labs"}
                                      << "CP2102 USB to UART Bridge Controller, Silicon Labs, 10c4:ea60, driver cp210x"
                                      << "CP2102 USB to UART Bridge Controller, Silicon Labs, 10c4:ea60, 驱动 cp210x";
    QTest::newRow("PL2303 on pl2303") << Kind::UsbSerial << "ttyUSB0"
                                      << "pl2303"
                                      << "pl2303"
                                      << QStringList{"067b", "2303", "USB-Serial Controller",
                                             "Prolific Technology Inc."}
                                      << "USB-Serial Controller, Prolific Technology Inc., 067b:2303, driver pl2303"
                                      << "USB-Serial Controller, Prolific Technology Inc., 067b:2303, 驱动 pl2303";
    QTest::newRow("CH343 on cdc_acm") << Kind::Acm << "ttyACM0"
                                      << "cdc_acm"
                                      << "cdc_acm" << QStringList{"1a86", "55d3", "USB Single Serial", ""}
                                      << "USB Single Serial, 1a86:55d3, driver cdc_acm"
                                      << "USB Single Serial, 1a86:55d3, 驱动 cdc_acm";
    // An on-board UART as ACPI describes it (PNP0501), Linux 6.1: bound to the 8250's
    // pnp driver, built in.
    QTest::newRow("16550 on the pnp bus") << Kind::Pnp << "ttyS0"
                                          << "serial"
                                          << "" << QStringList{} << "driver serial"
                                          << "驱动 serial";
    // Since Linux 6.5 the tty hangs from the serial core's port and controller.
    QTest::newRow("16550 under serial-base (Linux 6.5 on)") << Kind::SerialBase << "ttyS0"
                                                            << "serial"
                                                            << "" << QStringList{} << "driver serial"
                                                            << "驱动 serial";
    QTest::newRow("16550 on the 8250's platform device") << Kind::Platform << "ttyS0"
                                                         << "serial8250"
                                                         << "" << QStringList{} << "driver serial8250"
                                                         << "驱动 serial8250";
}

// Without a udev database, all that is known of an adapter is in sysfs: `ports` and the
// COM list's tooltip show it, with the kernel driver, for COM1.
void TestPortAdvice::hardwareFromSysfs()
{
    QFETCH(Kind, kind);
    QFETCH(QString, tty);
    QFETCH(QString, driver);
    QFETCH(QString, module);
    QFETCH(QStringList, usb);
    QFETCH(QString, english);
    QFETCH(QString, chinese);
    FakeSysRoot root;
    QVERIFY(root.isValid());
    QTemporaryFile node;
    QVERIFY(node.open());
    const QString usbDevice = QStringLiteral("pci0000:00/0000:00:14.0/usb1/1-1");
    const QString interface = usbDevice + QStringLiteral("/1-1:1.0");
    switch (kind) {
    case Kind::UsbSerial:
        QVERIFY(root.addTtyAt(tty, interface + u'/' + tty, node.fileName()));
        QVERIFY(root.addDriver(interface + u'/' + tty, QStringLiteral("usb-serial"), driver, module));
        QVERIFY(root.addDriver(interface, QStringLiteral("usb"), module, {}));
        break;
    case Kind::Acm:
        QVERIFY(root.addTtyAt(tty, interface, node.fileName()));
        QVERIFY(root.addDriver(interface, QStringLiteral("usb"), driver, module));
        break;
    case Kind::Pnp:
        QVERIFY(root.addTtyAt(tty, QStringLiteral("pnp0/00:01"), node.fileName()));
        QVERIFY(root.addDriver(QStringLiteral("pnp0/00:01"), QStringLiteral("pnp"), driver));
        break;
    case Kind::SerialBase:
        QVERIFY(root.addTtyAt(tty, QStringLiteral("pnp0/00:00/00:00:0/00:00:0.0"), node.fileName()));
        QVERIFY(root.addDriver(
            QStringLiteral("pnp0/00:00/00:00:0/00:00:0.0"), QStringLiteral("serial-base"), QStringLiteral("port")));
        QVERIFY(root.addDriver(
            QStringLiteral("pnp0/00:00/00:00:0"), QStringLiteral("serial-base"), QStringLiteral("ctrl")));
        QVERIFY(root.addDriver(QStringLiteral("pnp0/00:00"), QStringLiteral("pnp"), driver));
        break;
    case Kind::Platform:
        QVERIFY(root.addTtyAt(tty, QStringLiteral("platform/serial8250"), node.fileName()));
        QVERIFY(root.addDriver(QStringLiteral("platform/serial8250"), QStringLiteral("platform"), driver));
        break;
    }
    if (tty.startsWith(QLatin1String("ttyS")))
        QVERIFY(root.addAttribute(QStringLiteral("../class/tty/") + tty, QStringLiteral("type"), "4"));
    if (!usb.isEmpty()) {
        QVERIFY(root.addAttribute(usbDevice, QStringLiteral("idVendor"), usb.at(0).toLatin1()));
        QVERIFY(root.addAttribute(usbDevice, QStringLiteral("idProduct"), usb.at(1).toLatin1()));
        QVERIFY(root.addAttribute(usbDevice, QStringLiteral("product"), usb.at(2).toUtf8()));
        if (!usb.at(3).isEmpty())
            QVERIFY(root.addAttribute(usbDevice, QStringLiteral("manufacturer"), usb.at(3).toUtf8()));
    }
    const QString device = root.device(tty);

    const CliRun::Result ports = CliRun::run({"ports"}, English);
    QCOMPARE(ports.status, 0);
    const QString line = QStringLiteral("\n  COM1 -> %1: present (%2)\n").arg(device, english);
    QVERIFY2(ports.out.contains(line), qPrintable(ports.out));

    FakeSerialControl *control = new FakeSerialControl;
    Form1 form(control);
    form.show();
    form.Combo2->showPopup();
    form.Combo2->hidePopup();
    QCOMPARE(form.Combo2->itemData(0, Qt::ToolTipRole).toString().section(u'\n', 0, 0),
        QStringLiteral("COM1 → %1 (%2)").arg(device, chinese));
    // Named by a link (udev's by-id name, a rule's link), the device is found the same.
    QTemporaryDir links;
    QVERIFY(links.isValid());
    const QString byId = links.filePath(QStringLiteral("usb-adapter-if00-port0"));
    QVERIFY(QFile::link(tty, root.path() + QStringLiteral("/dev/serial-") + tty));
    QVERIFY(QFile::link(root.path() + QStringLiteral("/dev/serial-") + tty, byId));
    qputenv("PARAM7316_COM2", QFile::encodeName(byId));
    form.Combo2->showPopup();
    form.Combo2->hidePopup();
    qunsetenv("PARAM7316_COM2");
    QCOMPARE(form.Combo2->itemData(1, Qt::ToolTipRole).toString().section(u'\n', 0, 0),
        QStringLiteral("COM2 → %1 (%2)").arg(byId, chinese));
}

// The serial ports the system lists head `ports`, one line each, with what it tells of
// them; with none, that none was found.
void TestPortAdvice::systemsPortList()
{
    const CliRun::Result ports = CliRun::run({"ports"}, English);
    QCOMPARE(ports.status, 0);
    const QStringList lines = ports.out.section(QStringLiteral("\nsettings file: "), 0, 0).split(u'\n');
    QCOMPARE(lines.value(0), QStringLiteral("serial ports:"));
    const QList<QSerialPortInfo> listed = QSerialPortInfo::availablePorts();
    if (listed.isEmpty())
        QCOMPARE(lines.mid(1), QStringList{QStringLiteral("  (none found)")});
    QCOMPARE(lines.size() - 1, std::max(qsizetype(1), listed.size()));
    const CliRun::Result json = CliRun::run({"ports", "--json"}, English);
    const QJsonArray found = QJsonDocument::fromJson(json.out.toUtf8()).object().value("ports").toArray();
    QCOMPARE(found.size(), listed.size());
    for (qsizetype index = 0; index < listed.size(); ++index) {
        const QString line = lines.value(index + 1);
        QVERIFY2(line.startsWith(QStringLiteral("  ") + listed.at(index).systemLocation()), qPrintable(line));
        QVERIFY2(line.contains(listed.at(index).description()), qPrintable(line));
        QCOMPARE(found.at(index).toObject().value("path").toString(), listed.at(index).systemLocation());
    }
}

void TestPortAdvice::mappingHints_data()
{
    QTest::addColumn<int>("uarts");
    QTest::addColumn<bool>("adapter");
    QTest::addColumn<QString>("chinese");
    QTest::addColumn<QString>("english");
    const QString mapChinese
        = QStringLiteral("\n可用命令 param7316-cli ports --map COM5=%1 指定该串口对应的设备（写入设置文件 "
                         "SETTINGS），或设置环境变量 PARAM7316_COM5。");
    const QString mapEnglish = QStringLiteral("\nparam7316-cli ports --map COM5=%1 maps COM5 to %2 (in SETTINGS); the "
                                              "environment variable PARAM7316_COM5 can name it too.");
    // The 8250's four placeholders, nothing plugged in.
    QTest::newRow("no adapter plugged in")
        << 0 << false
        << QStringLiteral("没有连接 USB 转换器。连接后，它将占用第一个没有串口芯片的 COM 号。") + mapChinese.arg("设备")
        << QStringLiteral("No USB adapter is connected either; one connected takes the first COM number without a "
                          "UART. param7316-cli ports lists the serial ports.")
            + mapEnglish.arg("DEVICE", "a device");
    QTest::newRow("an adapter with its own number, COM1")
        << 0 << true << QStringLiteral("已连接的 USB 转换器：COM1（ADAPTER）。") + mapChinese.arg("设备")
        << QStringLiteral("USB adapters connected: COM1 (ADAPTER). param7316-cli ports lists the serial ports.")
            + mapEnglish.arg("DEVICE", "a device");
    // Eight UARTs leave the adapter no number: it is the one to map.
    QTest::newRow("an adapter past COM8")
        << 8 << true << QStringLiteral("已连接的 USB 转换器：ADAPTER（没有 COM 号）。") + mapChinese.arg("ADAPTER")
        << QStringLiteral("USB adapters connected: ADAPTER, no COM number. param7316-cli ports lists the serial ports.")
            + mapEnglish.arg("ADAPTER", "another device");
}

// COM5 with nothing behind it: the window's message, its tooltip and the CLI name the
// adapters present, or say that none is, and never a made-up /dev/ttyUSB0.
void TestPortAdvice::mappingHints()
{
    QFETCH(int, uarts);
    QFETCH(bool, adapter);
    QFETCH(QString, chinese);
    QFETCH(QString, english);
    FakeSysRoot root;
    QVERIFY(root.isValid());
    for (int index = 0; index < 8; ++index) {
        if (index < 4 || index < uarts)
            QVERIFY(root.addUart(index, index < uarts ? 4 : 0));
    }
    // COM5's own node is gone (ttyS4 without a node): nothing is behind it.
    QFile::remove(root.device(QStringLiteral("ttyS4")));
    QTemporaryFile node;
    QVERIFY(node.open());
    if (adapter)
        QVERIFY(root.addAdapter(QStringLiteral("ttyUSB0"), node.fileName()));
    const QString settings = m_config->filePath(QStringLiteral("param7316/param7316.ini"));
    for (QString *text : {&chinese, &english})
        text->replace(QStringLiteral("ADAPTER"), root.device(QStringLiteral("ttyUSB0")))
            .replace(QStringLiteral("SETTINGS"), settings);

    Form1 form(new SerialControl);
    QStringList messages;
    form.setMessageBox([&messages](const QString &text) { messages << text; });
    form.show();
    form.Combo2->showPopup();
    form.Combo2->hidePopup();
    const QString tooltip = form.Combo2->itemData(4, Qt::ToolTipRole).toString();
    QVERIFY2(tooltip == QStringLiteral("COM5 → %1 (不存在)\n").arg(root.device(QStringLiteral("ttyS4"))) + chinese,
        qPrintable(tooltip));
    FormDriver::pick(form.Combo2, QStringLiteral("COM5"));
    form.Command1->click();
    QCOMPARE(messages,
        QStringList{QStringLiteral("无法打开串口 COM5（%1）。\n设备不存在。").arg(root.device(QStringLiteral("ttyS4")))
            + chinese});

    const CliRun::Result read = CliRun::run({"read", "--port", "COM5"}, English);
    QCOMPARE(read.status, 3);
    QVERIFY2(read.err.endsWith(u'\n' + english), qPrintable(read.err));
}

// The node's owner, group and mode against nobody's groups. Root passes every check,
// so the program that opens runs as nobody; only root can give a node to another owner.
void TestPortAdvice::refusedNode_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<int>("mode");
    // The login's groups; nobody's own, nogroup, is the user database's.
    QTest::addColumn<QString>("login");
    // A group the login has beside it, and whether an access control list refuses nobody
    // (on a file: a pseudo-terminal takes no list), or empty and false.
    QTest::addColumn<QString>("supplementary");
    QTest::addColumn<bool>("acl");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("chinese");
    QTest::newRow("not in the node's group")
        << "dialout" << 0660 << "nogroup"
        << "" << false
        << "NODE belongs to the group dialout, which the user is not in: add the user to it (sudo usermod -aG "
           "dialout $USER), then log in again."
        << "没有访问权限：NODE 属于用户组 dialout，当前用户不在该组中。请将当前用户加入该组（sudo usermod -aG dialout "
           "$USER），然后重新登录。";
    QTest::newRow("in the group, not in this login's groups")
        << "nogroup" << 0660 << "dialout"
        << "" << false
        << "NODE belongs to the group nogroup; the user is in it, but this login began before that and does not have "
           "it yet: log out and in again (or restart the computer)."
        << "没有访问权限：NODE 属于用户组 nogroup。当前用户已加入该组，但这次登录开始于加入之前，还没有该组的权限。"
           "请注销后重新登录（或重新启动计算机）。";
    const QString english = QStringLiteral(
        "NODE is owner root, group %1, mode %2: open to no group of this user (as an adapter replugged on a system "
        "without udev rules is), so joining a group does not help. Ask an administrator to give it to the group "
        "dialout with read and write for the group by a udev rule (for now: sudo chgrp dialout NODE && sudo chmod "
        "0660 NODE).");
    const QString chinese = QStringLiteral(
        "没有访问权限：NODE 的所有者为 root，用户组为 %1，权限为 %2，不向当前用户所在的任何用户组开放（没有 udev "
        "规则的系统上，重新插拔的转换器就是这样），加入用户组也无济于事。请联系管理员用 udev 规则把它交给 dialout "
        "组并允许该组读写（临时办法：sudo chgrp dialout NODE && sudo chmod 0660 NODE）。");
    QTest::newRow("root:root 0600, a replug without udev rules")
        << "root" << 0600 << "nogroup"
        << "" << false << english.arg("root", "0600 (crw-------)") << chinese.arg("root", "0600 (crw-------)");
    // Nobody is told to join root's group.
    QTest::newRow("root's group, open to it")
        << "root" << 0660 << "nogroup"
        << "" << false << english.arg("root", "0660 (crw-rw----)") << chinese.arg("root", "0660 (crw-rw----)");
    QTest::newRow("in the group already, which may only read")
        << "nogroup" << 0640 << "nogroup"
        << "" << false << english.arg("nogroup", "0640 (crw-r-----)") << chinese.arg("nogroup", "0640 (crw-r-----)");
    QTest::newRow("a member by a supplementary group, refused by an access control list")
        << "dialout" << 0660 << "nogroup"
        << "dialout" << true
        << "NODE is owner root, group dialout, mode 0660 (-rw-rw----), which lets this user read and write it, yet "
           "the system refused (an access control list or a security policy): ask an administrator to check it "
           "(getfacl NODE)."
        << "没有访问权限：NODE 的所有者为 root，用户组为 dialout，权限为 0660 (-rw-rw----)，按权限当前用户可以读写，"
           "系统仍拒绝访问（可能是访问控制列表或安全策略）。请联系管理员检查（getfacl NODE）。";
    QTest::newRow("open to everyone, refused by an access control list")
        << "root" << 0666 << "nogroup"
        << "" << true
        << "NODE is owner root, group root, mode 0666 (-rw-rw-rw-), which lets this user read and write it, yet the "
           "system refused (an access control list or a security policy): ask an administrator to check it (getfacl "
           "NODE)."
        << "没有访问权限：NODE 的所有者为 root，用户组为 root，权限为 0666 (-rw-rw-rw-)，按权限当前用户可以读写，"
           "系统仍拒绝访问（可能是访问控制列表或安全策略）。请联系管理员检查（getfacl NODE）。";
    // The positive controls: the same nodes open for a member of a group they are open to.
    QTest::newRow("open to the login's group") << "nogroup" << 0660 << "nogroup"
                                               << "" << false << ""
                                               << "";
    QTest::newRow("open to a supplementary group") << "dialout" << 0660 << "nogroup"
                                                   << "dialout" << false << ""
                                                   << "";
}

void TestPortAdvice::refusedNode()
{
    QFETCH(QString, group);
    QFETCH(int, mode);
    QFETCH(QString, login);
    QFETCH(QString, supplementary);
    QFETCH(bool, acl);
    QFETCH(QString, english);
    QFETCH(QString, chinese);
    if (::geteuid() != 0)
        QSKIP("only root can give a node to root and another group; the opening runs as nobody then");
    const gid_t nodeGroup = groupId(group.toLatin1().constData());
    const gid_t loginGroup = groupId(login.toLatin1().constData());
    if (nodeGroup == gid_t(-1) || loginGroup == gid_t(-1) || ::getpwuid(Nobody) == nullptr)
        QSKIP("the groups dialout and nogroup and the user nobody are Debian's; this system lacks one");
    if (const QString why = nobodyCannotRun(); !why.isEmpty())
        QSKIP(qPrintable(why));
    PtyDevice line;
    QVERIFY(line.isValid());
    // nobody reaches the link to the pseudo-terminal through the test's folder.
    QVERIFY(::chmod(QFile::encodeName(QFileInfo(line.slavePath()).path()).constData(), 0755) == 0);
    QList<gid_t> groups;
    if (!supplementary.isEmpty())
        groups << groupId(supplementary.toLatin1().constData());
    QTemporaryDir files;
    QVERIFY(files.isValid());
    QVERIFY(::chmod(QFile::encodeName(files.path()).constData(), 0755) == 0);
    const QString file = files.filePath(QStringLiteral("listed"));
    QVERIFY(QFile(file).open(QIODevice::WriteOnly));
    const QByteArray pty = acl ? QFile::encodeName(file) : QFile::encodeName(line.ptyPath());
    QVERIFY(::chown(pty.constData(), 0, nodeGroup) == 0);
    QVERIFY(::chmod(pty.constData(), mode_t(mode)) == 0);
    if (acl) {
        struct Entry
        {
            quint16 tag;
            quint16 perm;
            quint32 id;
        };
        // Linux's posix_acl_xattr layout, version 2: the owner, the group (and the mask)
        // and the others as the mode has them, the user nobody nothing.
        const quint32 version = 2;
        const auto bits = [mode](int shift) { return quint16((unsigned(mode) >> shift) & 7); };
        const Entry entries[] = {
            {0x01, bits(6), ~0U}, {0x02, 0, Nobody}, {0x04, bits(3), ~0U}, {0x10, bits(3), ~0U}, {0x20, bits(0), ~0U}};
        QByteArray list(reinterpret_cast<const char *>(&version), sizeof version);
        list.append(reinterpret_cast<const char *>(entries), sizeof entries);
        if (::setxattr(pty.constData(), "system.posix_acl_access", list.constData(), size_t(list.size()), 0) != 0)
            QSKIP(qPrintable(QStringLiteral("no access control lists on %1: %2").arg(file, qt_error_string(errno))));
    }
    const QString node = acl ? file : line.slavePath();
    english.replace(QStringLiteral("NODE"), node);
    chinese.replace(QStringLiteral("NODE"), node);

    const ProgramRun::Result read = asNobody(CliRun::program(), {"read", "--port", node, "--json"}, loginGroup, groups);
    const QJsonObject result = QJsonDocument::fromJson(read.out.toUtf8()).object();
    if (english.isEmpty()) {
        QVERIFY2(result.value("error").toString() != u"no-permission", qPrintable(read.out));
        return;
    }
    QCOMPARE(result.value("error").toString(), QStringLiteral("no-permission"));
    QVERIFY2(result.value("message").toString().endsWith(u'\n' + english), qPrintable(read.out));
    QCOMPARE(
        windowMessage(node, loginGroup, groups), QStringLiteral("无法打开串口 COM1（%1）。\n").arg(node) + chinese);
}

void TestPortAdvice::staleLockFile_data()
{
    QTest::addColumn<bool>("othersFile");
    QTest::addColumn<bool>("running");
    QTest::newRow("another user's, which nobody may not remove") << true << false;
    // The positive control: Qt takes a lock file of nobody's own ended process away.
    QTest::newRow("nobody's own, which Qt removes") << false << false;
    // This test's own process holds it, as a program of another user's that runs would.
    QTest::newRow("held by a process that runs") << true << true;
}

// A lock file of a process that has ended, in the sticky lock folder: Qt cannot remove
// another user's, and the line stays "in use" for as long as it lies there.
void TestPortAdvice::staleLockFile()
{
    QFETCH(bool, othersFile);
    QFETCH(bool, running);
    if (::geteuid() != 0)
        QSKIP("only root can leave a lock file of another user's; the opening runs as nobody then");
    if (::getpwuid(Nobody) == nullptr || ::getpwuid(Daemon) == nullptr)
        QSKIP("the users nobody and daemon are Debian's; this system lacks one");
    if (const QString why = nobodyCannotRun(); !why.isEmpty())
        QSKIP(qPrintable(why));
    PtyDevice line;
    QVERIFY(line.isValid());
    QVERIFY(::chmod(QFile::encodeName(QFileInfo(line.slavePath()).path()).constData(), 0755) == 0);
    QVERIFY(::chmod(QFile::encodeName(line.ptyPath()).constData(), 0666) == 0);
    const QString node = line.slavePath();
    // Qt's name for the lock: the path's slashes as underscores, in /var/lock.
    const QString lockPath = QStringLiteral("/var/lock/LCK..") + QString(node).replace(u'/', u'_');
    const auto removeLock = qScopeGuard([&] { QFile::remove(lockPath); });
    // A process that has ended: an id that no process has, from the top of the range,
    // which the kernel gives last (a process that ended may stay a zombie where the
    // first process of a container reaps none).
    QFile maximum(QStringLiteral("/proc/sys/kernel/pid_max"));
    QVERIFY(maximum.open(QIODevice::ReadOnly));
    qint64 endedPid = maximum.readAll().trimmed().toLongLong() - 1;
    while (endedPid > 1 && (::kill(pid_t(endedPid), 0) == 0 || errno != ESRCH))
        --endedPid;
    QVERIFY(endedPid > 1);
    // Qt takes a holder that runs under another program's name for an id given again.
    const qint64 pid = running ? QCoreApplication::applicationPid() : endedPid;
    const QString program
        = running ? QFileInfo(QCoreApplication::applicationFilePath()).fileName() : QStringLiteral("param7316-cli");
    {
        QFile lock(lockPath);
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write(
            QByteArray::number(pid) + '\n' + program.toUtf8() + '\n' + QSysInfo::machineHostName().toUtf8() + '\n');
    }
    QVERIFY(::chown(QFile::encodeName(lockPath).constData(), othersFile ? Daemon : Nobody, NoGroup) == 0);

    const ProgramRun::Result read = asNobody(CliRun::program(), {"read", "--port", node, "--json"}, NoGroup, {});
    const QJsonObject result = QJsonDocument::fromJson(read.out.toUtf8()).object();
    if (!othersFile) {
        QVERIFY2(result.value("error").toString() != u"port-in-use", qPrintable(read.out));
        return;
    }
    if (running) {
        QCOMPARE(result.value("message").toString(),
            QStringLiteral("cannot open serial port %1: in use by another program (Permission error while locking the "
                           "device)\nprocess %2 (%3) holds its lock file %4: close that program and try again.")
                .arg(node, QString::number(pid), program, lockPath));
        QCOMPARE(windowMessage(node, NoGroup, {}),
            QStringLiteral("无法打开串口 COM1（%1）。\n串口正被其他程序占用：进程 %2（%3）持有它的锁文件 %4。"
                           "请关闭该程序后再试。")
                .arg(node, QString::number(pid), program, lockPath));
        return;
    }
    const bool clearedAtStart = QFileInfo(QStringLiteral("/var/lock")).canonicalFilePath().startsWith(u"/run/");
    const QString restart = clearedAtStart ? QStringLiteral(" Restarting the computer removes it too.") : QString();
    QCOMPARE(result.value("error").toString(), QStringLiteral("port-in-use"));
    QCOMPARE(result.value("message").toString(),
        QStringLiteral("cannot open serial port %1: locked by a lock file that a process which has ended left behind "
                       "(Permission error while locking the device)\nThe lock file %2 belongs to process %3 "
                       "(param7316-cli) of the user daemon, which no longer runs; the file is another user's, so this "
                       "user may not remove it: ask daemon or an administrator to remove it (sudo rm %2).%4")
            .arg(node, lockPath, QString::number(endedPid), restart));
    QCOMPARE(windowMessage(node, NoGroup, {}),
        QStringLiteral("无法打开串口 COM1（%1）。\n串口被遗留的锁文件锁住：锁文件 %2 属于用户 daemon 的进程 %3"
                       "（param7316-cli），该进程已经结束；这个文件属于另一个用户，当前用户无权删除它。请让 daemon "
                       "或管理员删除它（sudo rm %2）。%4")
            .arg(node, lockPath, QString::number(endedPid),
                clearedAtStart ? QStringLiteral("重新启动计算机也会清除它。") : QString()));
}

// The lock file is looked for where Qt's serial port puts it: named after the path
// opened, without /dev/, its slashes as underscores, in /var/lock where that can be
// written.
void TestPortAdvice::lockFileNames_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("lock");
    QTest::newRow("an adapter") << "/dev/ttyUSB0"
                                << "/var/lock/LCK..ttyUSB0";
    QTest::newRow("udev's by-id name") << "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0"
                                       << "/var/lock/LCK..serial_by-id_usb-FTDI_FT232R-if00-port0";
    QTest::newRow("a path outside /dev") << "/tmp/sim/line"
                                         << "/var/lock/LCK.._tmp_sim_line";
}

void TestPortAdvice::lockFileNames()
{
    QFETCH(QString, device);
    QFETCH(QString, lock);
    const QFileInfo folder(QStringLiteral("/var/lock"));
    if (!folder.isReadable() || !folder.isWritable())
        QSKIP("/var/lock cannot be written here, and Qt looks for lock files elsewhere then");
    QCOMPARE(DeviceAccess::lockPath(device), lock);
}

ProgramRun::Result TestPortAdvice::asNobody(const QString &program, const QStringList &arguments, gid_t gid,
    const QList<gid_t> &groups, const QByteArray &input)
{
    QProcessEnvironment environment = ProgramRun::withLocale(English);
    environment.insert(QStringLiteral("HOME"), QStringLiteral("/nonexistent"));
    const std::vector<gid_t> list(groups.begin(), groups.end());
    ProgramRun run(program, arguments, environment, [gid, list] {
        if (::setgroups(list.size(), list.data()) != 0 || ::setgid(gid) != 0 || ::setuid(Nobody) != 0)
            ::_exit(125);
    });
    if (!input.isEmpty())
        run.write(input);
    run.closeInput();
    run.waitForFinished();
    return run.result();
}

QString TestPortAdvice::nobodyCannotRun()
{
    for (const QString &program : {CliRun::program(), QStringLiteral(VM_WINDOW_PATH)}) {
        if (::access(QFile::encodeName(program).constData(), X_OK) != 0)
            return QStringLiteral("%1 is not there").arg(program);
        const ProgramRun::Result run = asNobody(
            QStringLiteral("/bin/sh"), {"-c", "test -x \"$1\" && test -r \"$1\"", "sh", program}, NoGroup, {});
        if (run.status != 0)
            return QStringLiteral("the user nobody cannot run %1 (a folder on the way is closed to others): run "
                                  "this from a checkout others can read")
                .arg(program);
    }
    return {};
}

QString TestPortAdvice::windowMessage(const QString &device, gid_t gid, const QList<gid_t> &groups)
{
    qputenv("PARAM7316_COM1", QFile::encodeName(device));
    const ProgramRun::Result window = asNobody(QStringLiteral(VM_WINDOW_PATH), {}, gid, groups, "open\nquit\n");
    qunsetenv("PARAM7316_COM1");
    for (const QString &line : window.out.split(u'\n')) {
        if (line.startsWith(QLatin1String("message ")))
            return line.section(u' ', 2).replace(u'|', u'\n');
    }
    return window.out + window.err;
}

QTEST_MAIN(TestPortAdvice)
#include "tst_portadvice.moc"
