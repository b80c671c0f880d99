#include "CliHelp.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace {
bool wide(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x1100 && u <= 0x115F) || (u >= 0x2E80 && u <= 0xA4CF) || (u >= 0xAC00 && u <= 0xD7A3)
        || (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFE30 && u <= 0xFE4F) || (u >= 0xFF00 && u <= 0xFF60)
        || (u >= 0xFFE0 && u <= 0xFFE6);
}

bool closing(QChar c)
{
    return QStringView(u"，。、；：？！）」』】》〉").contains(c);
}

bool opening(QChar c)
{
    return QStringView(u"（「『【《〈").contains(c);
}

// Between two characters that are not spaces: a line may end after a CJK character or
// start with one.
bool breakBetween(QChar before, QChar after)
{
    return (wide(before) || wide(after)) && !closing(after) && !opening(before);
}

// The parser breaks a long description at a space and drops the space; between two CJK
// characters there was none to drop.
QString joined(const QString &text, const QString &more)
{
    if (text.isEmpty() || more.isEmpty() || (wide(text.back()) && wide(more.front())))
        return text + more;
    return text + u' ' + more;
}
}

qsizetype CliHelp::columns(QStringView text)
{
    qsizetype width = 0;
    for (const QChar c : text)
        width += wide(c) ? 2 : 1;
    return width;
}

QStringList CliHelp::wrap(const QString &text, qsizetype width)
{
    // An address such as rfc2217://主机:端口 stays whole: from its scheme to the next space.
    QList<bool> inAddress(text.size(), false);
    for (qsizetype at = text.indexOf(u"://"); at >= 0; at = text.indexOf(u"://", at + 1)) {
        qsizetype start = at;
        while (start > 0 && text.at(start - 1).isLetterOrNumber() && text.at(start - 1).unicode() < 0x80)
            --start;
        qsizetype end = text.indexOf(u' ', at);
        if (end < 0)
            end = text.size();
        std::fill(inAddress.begin() + start, inAddress.begin() + end, true);
    }
    QStringList lines;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = -1;
        qsizetype next = -1;
        qsizetype used = 0;
        qsizetype i = start;
        for (; i < text.size(); ++i) {
            used += columns(QStringView(text).mid(i, 1));
            if (used > width)
                break;
            // At the text's end the rest fits: taken whole below.
            if (i + 1 == text.size())
                continue;
            if (text.at(i + 1) == u' ') {
                end = i + 1;
                next = i + 2;
            } else if (text.at(i) != u' ' && !inAddress.at(i) && breakBetween(text.at(i), text.at(i + 1))) {
                end = next = i + 1;
            }
        }
        if (i == text.size())
            end = next = i;
        else if (end < 0)
            // A word wider than the line: cut where it is full.
            end = next = std::max(i, start + 1);
        lines << text.mid(start, end - start);
        start = next;
    }
    return lines;
}

// An option or argument line is "  NAMES  DESCRIPTION", a wrapped description's next line
// starts with spaces only (so its names are empty); the names never hold two spaces in a row.
QString CliHelp::layout(const QString &help)
{
    const QString gap = QStringLiteral("  ");
    const auto entry = [&](const QString &line) -> std::optional<std::pair<QString, QString>> {
        const qsizetype split = line.indexOf(gap, gap.size());
        if (!line.startsWith(gap) || split < 0)
            return std::nullopt;
        return std::pair{line.mid(gap.size(), split - gap.size()).trimmed(), line.mid(split).trimmed()};
    };
    struct Block
    {
        bool entry = false;
        QString names;
        QString text;
    };
    QList<Block> blocks;
    qsizetype width = 0;
    for (const QString &line : help.split(u'\n')) {
        const auto names = entry(line);
        if (names && names->first.isEmpty() && !blocks.isEmpty() && blocks.last().entry) {
            blocks.last().text = joined(blocks.last().text, names->second);
        } else if (names) {
            blocks.append({true, names->first, names->second});
            width = std::max(width, columns(names->first));
        } else {
            blocks.append({false, {}, line});
        }
    }
    QStringList lines;
    for (const Block &block : std::as_const(blocks)) {
        if (!block.entry) {
            lines << (block.text.isEmpty() ? QStringList{QString()} : wrap(block.text, Width));
            continue;
        }
        const QString head = gap + block.names + QString(width - columns(block.names), u' ') + gap;
        const QString indent(columns(head), u' ');
        const QStringList wrapped = wrap(block.text, Width - columns(head));
        for (qsizetype i = 0; i < wrapped.size(); ++i)
            lines << (i == 0 ? head : indent) + wrapped.at(i);
    }
    return lines.join(u'\n');
}
