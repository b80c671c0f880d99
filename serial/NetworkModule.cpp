#include "NetworkModule.h"

#include "Transport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QStringList>

namespace {
// Loaded once and never unloaded: the transports' code stays as long as the program.
NetworkModule::Create load(QString *error)
{
    const QString programDir = QCoreApplication::applicationDirPath();
    QStringList candidates{QDir(programDir).filePath(QStringLiteral(NETWORK_MODULE_FILE))};
    const QString installed
        = QDir::cleanPath(programDir + QStringLiteral("/" NETWORK_MODULE_DIR "/" NETWORK_MODULE_FILE));
    if (!candidates.contains(installed))
        candidates.append(installed);
    for (const QString &candidate : candidates) {
        if (!QFileInfo::exists(candidate))
            continue;
        // Every symbol resolved now: a module that does not fit fails here, not later.
        QLibrary library(candidate);
        library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
        if (!library.load()) {
            *error = library.errorString();
            return nullptr;
        }
        const auto create = reinterpret_cast<NetworkModule::Create>(library.resolve(NetworkModule::EntryPoint));
        if (!create)
            *error = library.errorString();
        return create;
    }
    *error = QStringLiteral("%1: not found").arg(candidates.join(QStringLiteral(", ")));
    return nullptr;
}
}

std::unique_ptr<Transport> NetworkModule::create(PortUrl::Scheme scheme, QString *error)
{
    // A module that failed is looked for again at the next opening: it may have been put back.
    static Create create = nullptr;
    if (!create)
        create = load(error);
    if (!create)
        return nullptr;
    return std::unique_ptr<Transport>(create(int(scheme)));
}
