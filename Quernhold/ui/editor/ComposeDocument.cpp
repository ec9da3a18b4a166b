#include "ui/editor/ComposeDocument.h"

#include <QFont>

ComposeDocument::ComposeDocument(QObject *parent) : QTextDocument(parent)
{
    // The base font: the system font at 14 (logical pixels, times the zoom
    // where it is drawn). Runs carry only weight and slant, never a family or
    // size, so every run follows it.
    QFont base = defaultFont();
    base.setPixelSize(14);
    setDefaultFont(base);
    setUndoRedoEnabled(true);
}

QVariant ComposeDocument::loadResource(int type, const QUrl &name)
{
    Q_UNUSED(type);
    Q_UNUSED(name);
    return {};
}
