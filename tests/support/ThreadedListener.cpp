/*
 * Runs a TCP server in its own thread, where one context object owns the server and lets the
 * constructor and destructor run code.
 */
#include "ThreadedListener.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

ThreadedListener::ThreadedListener(Serve serve)
{
    m_thread.start();
    m_context = new QObject;
    m_context->moveToThread(&m_thread);
    // Blocks until listen() has been tried, so the port is settled when the constructor returns.
    QMetaObject::invokeMethod(
        m_context,
        [this, serve = std::move(serve)] {
            auto *server = new QTcpServer(m_context);
            QObject::connect(server, &QTcpServer::newConnection, server, [server, serve] {
                while (QTcpSocket *client = server->nextPendingConnection())
                    serve(client, server);
            });
            if (server->listen(QHostAddress::LocalHost))
                m_port = server->serverPort();
        },
        Qt::BlockingQueuedConnection);
}

ThreadedListener::~ThreadedListener()
{
    const auto remove = [this] { delete m_context; };
    // Deleted while the thread's event loop still runs, hence before quit().
    QMetaObject::invokeMethod(m_context, remove, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}
