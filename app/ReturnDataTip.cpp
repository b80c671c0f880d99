/*
 * Starts from the hex of the whole box and appends up to two lines from the parsed reading, echo
 * first, then idle bytes.
 */
#include "ReturnDataTip.h"

#include "Heard.h"
#include "Hex.h"
#include "Reception.h"

QString ReturnDataTip::text(const QString &shown, const Heard &heard)
{
    QString tip = Reception::hexOf(shown);
    // Tested first, because an altered echo may hold bytes too and would otherwise be shown as a
    // normal one.
    if (heard.echo == Heard::Echo::Altered)
        tip += QStringLiteral("\n请求的回显被改动：%1（线路上可能有另一台设备同时在发送，不作解码）")
                   .arg(Hex::text(heard.echoed));
    else if (!heard.echoed.isEmpty())
        tip += QStringLiteral("\n请求的回显：%1（本机发出的请求，不是设备的应答，不作解码）")
                   .arg(Hex::text(heard.echoed));
    if (!heard.idle.isEmpty())
        tip += QStringLiteral("\n应答前的空闲线路字节：%1（不作解码；请检查总线的偏置电阻和终端电阻）")
                   .arg(Hex::text(heard.idle));
    return tip;
}
