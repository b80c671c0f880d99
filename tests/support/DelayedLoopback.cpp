/*
 * Puts the calling thread into a network namespace of its own and holds back every packet sent
 * over its loopback. The constructor's four steps each need the one before; the first to fail sets
 * m_error, and no thread starts. Otherwise pass() runs in m_thread, reading packet ids from
 * m_queue and answering each with a verdict once its delay is over, until the destructor sets
 * m_stop. Only the calling thread, and the threads and processes it starts afterwards, are in the
 * new namespace.
 */
#include "DelayedLoopback.h"

#include <QByteArray>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/netfilter.h>
#include <linux/netfilter/nfnetlink.h>
#include <linux/netfilter/nfnetlink_queue.h>
#include <linux/netlink.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

// The queue the iptables rule hands lo's packets to; one per namespace, so any will do.
constexpr quint16 QueueNumber = 0;
// How often the passing thread looks whether it is to stop, when nothing is held.
constexpr int IdleMs = 20;

// Reads errno, so it has to be called before any other system call can change it.
QString systemError(const char *what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

// One netfilter-queue message: the netlink header, the netfilter one, one attribute.
std::vector<char> message(quint16 type, quint16 flags, quint16 attribute, const void *value, size_t size)
{
    const size_t attributeAt = NLMSG_HDRLEN + NLMSG_ALIGN(sizeof(nfgenmsg));
    const size_t length = attributeAt + NLA_HDRLEN + size;
    // The buffer is rounded up to netlink's alignment and zero-filled, while the lengths in the
    // headers leave the padding out: a 5-byte value gives 16 + 4 + 4 + 5 = 29 bytes in a buffer of
    // 32.
    std::vector<char> bytes(NLMSG_ALIGN(length));
    auto *header = reinterpret_cast<nlmsghdr *>(bytes.data());
    header->nlmsg_len = quint32(length);
    // The high byte selects the netfilter subsystem, the low byte the message within it.
    header->nlmsg_type = quint16((NFNL_SUBSYS_QUEUE << 8) | type);
    header->nlmsg_flags = quint16(NLM_F_REQUEST | flags);
    auto *family = reinterpret_cast<nfgenmsg *>(bytes.data() + NLMSG_HDRLEN);
    family->nfgen_family = AF_UNSPEC;
    family->version = NFNETLINK_V0;
    family->res_id = htons(QueueNumber);
    auto *attributeHeader = reinterpret_cast<nlattr *>(bytes.data() + attributeAt);
    attributeHeader->nla_len = quint16(NLA_HDRLEN + size);
    attributeHeader->nla_type = attribute;
    std::memcpy(bytes.data() + attributeAt + NLA_HDRLEN, value, size);
    return bytes;
}

bool sendToKernel(int socket, const std::vector<char> &bytes)
{
    // The port id stays zero, which addresses the kernel.
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    return ::sendto(socket, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr *>(&kernel), sizeof kernel)
        == ssize_t(bytes.size());
}

// The ids of the packets queued in what one receive brought.
std::vector<quint32> queuedIds(const char *bytes, ssize_t size)
{
    std::vector<quint32> ids;
    // NLMSG_NEXT subtracts each message's length from this, so it must be a variable of its own.
    int left = int(size);
    const auto *header = reinterpret_cast<const nlmsghdr *>(bytes);
    for (; NLMSG_OK(header, left); header = NLMSG_NEXT(header, left)) {
        if (header->nlmsg_type != ((NFNL_SUBSYS_QUEUE << 8) | NFQNL_MSG_PACKET))
            continue;
        const char *end = reinterpret_cast<const char *>(header) + header->nlmsg_len;
        const char *at = reinterpret_cast<const char *>(NLMSG_DATA(header)) + NLMSG_ALIGN(sizeof(nfgenmsg));
        while (at + NLA_HDRLEN <= end) {
            const auto *attribute = reinterpret_cast<const nlattr *>(at);
            // A length shorter than the header, such as 0, would keep the loop at the same place.
            if (attribute->nla_len < NLA_HDRLEN)
                break;
            if ((attribute->nla_type & NLA_TYPE_MASK) == NFQA_PACKET_HDR
                && attribute->nla_len >= NLA_HDRLEN + sizeof(nfqnl_msg_packet_hdr)) {
                nfqnl_msg_packet_hdr packet;
                // Copied out rather than read in place, so the payload's alignment does not
                // matter.
                std::memcpy(&packet, at + NLA_HDRLEN, sizeof packet);
                ids.push_back(ntohl(packet.packet_id));
            }
            // Attributes start on 4-byte boundaries: one of 11 bytes is followed by a byte of
            // padding, so the step is 12.
            at += NLA_ALIGN(attribute->nla_len);
        }
    }
    return ids;
}

// Writes a whole short text into a /proc file.
bool writeFile(const char *path, const QByteArray &text)
{
    const int file = ::open(path, O_WRONLY | O_CLOEXEC);
    // One write for the whole text, since the kernel takes an id map in a single write only.
    const bool written = file >= 0 && ::write(file, text.constData(), size_t(text.size())) == text.size();
    if (file >= 0)
        ::close(file);
    return written;
}
}

DelayedLoopback::DelayedLoopback(int oneWayMs)
    : m_delayMs(oneWayMs)
{
    if (enter() && bringUpLoopback() && bindQueue() && queueLoopback())
        m_thread = std::thread([this] { pass(); });
}

DelayedLoopback::~DelayedLoopback()
{
    // The thread waits at most IdleMs at a time, so it soon sees the flag. It must be joined
    // before the socket is closed, because its last act is to send verdicts through it.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_queue >= 0)
        ::close(m_queue);
}

bool DelayedLoopback::enter()
{
    // Read before unshare: in a new user namespace without id maps, both calls would return the
    // overflow id instead.
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (uid == 0) {
        if (::unshare(CLONE_NEWNET) == 0)
            return true;
        m_error = systemError("no network namespace of its own (unshare)");
        return false;
    }
    // Root in the user namespace, the user outside it: what iptables and the queue need.
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
        m_error = systemError("no user and network namespace of its own (unshare)");
        return false;
    }
    // An unprivileged process may write gid_map only after setgroups is denied, hence this order.
    // A map such as "0 1000 1" makes outside id 1000 appear as 0 inside, for one id.
    if (!writeFile("/proc/self/setgroups", "deny")
        || !writeFile("/proc/self/uid_map", "0 " + QByteArray::number(uid) + " 1")
        || !writeFile("/proc/self/gid_map", "0 " + QByteArray::number(gid) + " 1")) {
        m_error = systemError("the user namespace's ids cannot be mapped");
        return false;
    }
    return true;
}

// A new namespace's lo is down.
bool DelayedLoopback::bringUpLoopback()
{
    const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    // The flags are read first so that adding IFF_UP keeps those already set.
    const bool up = socket >= 0 && ::ioctl(socket, SIOCGIFFLAGS, &request) == 0
        && (request.ifr_flags |= IFF_UP, ::ioctl(socket, SIOCSIFFLAGS, &request) == 0);
    // The error text is made before close(), which could change errno.
    if (!up)
        m_error = systemError("lo cannot be brought up");
    if (socket >= 0)
        ::close(socket);
    return up;
}

// Binds the queue, asking only for each packet's header: its id is all a verdict needs.
bool DelayedLoopback::bindQueue()
{
    m_queue = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_NETFILTER);
    sockaddr_nl self{};
    self.nl_family = AF_NETLINK;
    if (m_queue < 0 || ::bind(m_queue, reinterpret_cast<const sockaddr *>(&self), sizeof self) != 0) {
        m_error = systemError("no netfilter netlink socket here");
        return false;
    }
    nfqnl_msg_config_cmd bind{};
    bind.command = NFQNL_CFG_CMD_BIND;
    nfqnl_msg_config_params params{};
    params.copy_mode = NFQNL_COPY_META;
    // The bind comes first, as the parameters apply to a queue already bound. NLM_F_ACK makes the
    // kernel answer each request, so success can be told from silence.
    for (const auto &request : {message(NFQNL_MSG_CONFIG, NLM_F_ACK, NFQA_CFG_CMD, &bind, sizeof bind),
             message(NFQNL_MSG_CONFIG, NLM_F_ACK, NFQA_CFG_PARAMS, &params, sizeof params)}) {
        char answer[512];
        const ssize_t got = sendToKernel(m_queue, request) ? ::recv(m_queue, answer, sizeof answer, 0) : -1;
        const auto *header = reinterpret_cast<const nlmsghdr *>(answer);
        if (got < ssize_t(NLMSG_HDRLEN + sizeof(nlmsgerr)) || header->nlmsg_type != NLMSG_ERROR) {
            m_error = systemError("the netfilter queue gave no answer");
            return false;
        }
        // The acknowledgement is itself an NLMSG_ERROR message: 0 means success, otherwise it
        // holds a negated errno, turned round here for systemError().
        if (const int error = reinterpret_cast<const nlmsgerr *>(NLMSG_DATA(header))->error; error != 0) {
            errno = -error;
            m_error = systemError("no netfilter queue here (nfnetlink_queue)");
            return false;
        }
    }
    return true;
}

// iptables, run in this namespace, hands it every packet leaving through lo.
bool DelayedLoopback::queueLoopback()
{
    const QByteArray queue = QByteArray::number(QueueNumber);
    // A packet over lo passes OUTPUT once, whichever end sent it, so one rule delays both
    // directions: with 50 ms each way, a request and its reply take at least 100 ms. The -w option
    // waits for the xtables lock instead of failing.
    const char *arguments[]
        = {"iptables", "-w", "-A", "OUTPUT", "-o", "lo", "-j", "NFQUEUE", "--queue-num", queue.constData(), nullptr};
    const pid_t child = ::fork();
    // An exec call returns only when it fails, so the child gets to exit code 127 only if neither
    // path could be run; the parent reads that as not installed.
    if (child == 0) {
        // A user's PATH on Debian has no sbin folder.
        ::execvp(arguments[0], const_cast<char *const *>(arguments));
        ::execv("/usr/sbin/iptables", const_cast<char *const *>(arguments));
        ::_exit(127);
    }
    int status = -1;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        m_error = WIFEXITED(status) && WEXITSTATUS(status) == 127
            ? QStringLiteral("iptables is not installed")
            : QStringLiteral("iptables cannot hand lo's packets to a queue here (status %1)").arg(status);
        return false;
    }
    return true;
}

// Each packet goes on m_delayMs after it was queued, in the order queued; at the end
// whatever is held goes on at once, so that nothing waits for a queue nobody reads.
void DelayedLoopback::pass()
{
    // The delay is the same for every packet, so due times never decrease from front to back and
    // the front is the next to go.
    std::deque<std::pair<Clock::time_point, quint32>> held;
    const auto let = [this](quint32 id) {
        const nfqnl_msg_verdict_hdr verdict{htonl(NF_ACCEPT), htonl(id)};
        // Sent without NLM_F_ACK, so accepted verdicts put no answers among the packets to be
        // read.
        sendToKernel(m_queue, message(NFQNL_MSG_VERDICT, 0, NFQA_VERDICT_HDR, &verdict, sizeof verdict));
    };
    std::vector<char> buffer(65536);
    while (!m_stop) {
        int waitMs = IdleMs;
        if (!held.empty()) {
            // Rounded up, because 0.4 ms cut down to 0 would make poll() return at once and the
            // loop spin until the packet is due. The wait is also capped: with 35 ms left it lasts
            // 20, then m_stop is looked at again.
            const auto due = std::chrono::ceil<std::chrono::milliseconds>(held.front().first - Clock::now());
            waitMs = std::clamp(int(due.count()), 0, IdleMs);
        }
        pollfd queue{m_queue, POLLIN, 0};
        if (::poll(&queue, 1, waitMs) > 0) {
            // Empties the socket without blocking, so that reading cannot hold back packets that
            // are already due.
            for (ssize_t got; (got = ::recv(m_queue, buffer.data(), buffer.size(), MSG_DONTWAIT)) > 0;) {
                for (const quint32 id : queuedIds(buffer.data(), got))
                    held.emplace_back(Clock::now() + std::chrono::milliseconds(m_delayMs), id);
            }
        }
        for (const auto now = Clock::now(); !held.empty() && held.front().first <= now; held.pop_front())
            let(held.front().second);
    }
    for (; !held.empty(); held.pop_front())
        let(held.front().second);
}
