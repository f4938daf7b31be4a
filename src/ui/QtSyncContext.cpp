#include "ui/QtSyncContext.h"

#include <QMetaObject>

TQtSyncContext::TQtSyncContext(QObject* AParent) : QObject(AParent) {
    FPending.SetOnWorkAdded([this] {
        QMetaObject::invokeMethod(
            this, [this] { FPending.ProcessPending(); }, Qt::QueuedConnection);
    });
}

TQtSyncContext::~TQtSyncContext() {
    Shutdown(); // wake-ups still posted are deleted with this object
}
