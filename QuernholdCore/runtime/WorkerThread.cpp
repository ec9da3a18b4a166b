/*
 * Queues functions to an object that lives on its own thread, whose event loop runs them in turn;
 * destruction ends the loop and waits for the thread.
 */
#include "WorkerThread.h"

#include <QMetaObject>

WorkerThread::WorkerThread(const QString &name) : thread_(new QThread), context_(new QObject)
{
    thread_->setObjectName(name);
    context_->moveToThread(thread_);
    QObject::connect(thread_, &QThread::finished, context_, &QObject::deleteLater);
    thread_->start();
}

WorkerThread::~WorkerThread()
{
    thread_->quit();
    thread_->wait();
    delete thread_;
}

void WorkerThread::post(std::function<void()> fn)
{
    QMetaObject::invokeMethod(context_, std::move(fn), Qt::QueuedConnection);
}
