/*
 * Filters a widget's drag and drop events so that only local files are taken, and passes each
 * accepted drop to a handler. While the drag moves, the event filter answers with the effect a
 * drop would have; on the drop it stores the paths, calls the handler, which may change the
 * effect, and reports the result to the source. The paths are held only for that call.
 */
#include "FileDropTarget.h"

#include <QAbstractScrollArea>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace tarvolin {

// The widget becomes the parent and so deletes the target with itself.
FileDropTarget::FileDropTarget(QWidget* widget, DropHandler onDrop)
    : QObject(widget), widget_(widget), onDrop_(std::move(onDrop)) {
    // A drop on a scroll bar goes up to the area; the viewport takes its own.
    QWidget* const viewport = qobject_cast<QAbstractScrollArea*>(widget)
                                  ? static_cast<QAbstractScrollArea*>(widget)->viewport()
                                  : nullptr;
    for (QWidget* w : {widget, viewport}) {
        if (w) {
            w->setAcceptDrops(true);
            w->installEventFilter(this);
        }
    }
}

// With Ctrl held and a source that allows only a move, the wanted copy is refused and the loop
// settles on the move.
Qt::DropAction FileDropTarget::ChooseEffect(Qt::DropActions allowed, Qt::KeyboardModifiers shift) {
    const bool ctrl = shift.testFlag(Qt::ControlModifier);
    const Qt::DropAction wanted = ctrl && shift.testFlag(Qt::ShiftModifier) ? Qt::LinkAction
                                  : ctrl                                    ? Qt::CopyAction
                                                                            : Qt::MoveAction;
    if (allowed.testFlag(wanted))
        return wanted;
    for (const Qt::DropAction effect : {Qt::CopyAction, Qt::MoveAction, Qt::LinkAction})
        if (allowed.testFlag(effect))
            return effect;
    return Qt::IgnoreAction;
}

// All or nothing: a single URL that is not a local file makes the whole list empty, which refuses
// the drop.
QStringList FileDropTarget::DroppedFiles(const QDropEvent& event) {
    QStringList files;
    const QMimeData* data = event.mimeData();
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile())
            return {};
        files.append(url.toLocalFile());
    }
    return files;
}

bool FileDropTarget::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both.
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto& drag = static_cast<QDragMoveEvent&>(*event);
        const Qt::DropAction effect = DroppedFiles(drag).isEmpty()
                                          ? Qt::IgnoreAction
                                          : ChooseEffect(drag.possibleActions(), drag.modifiers());
        drag.setDropAction(effect);
        drag.setAccepted(effect != Qt::IgnoreAction);
        return true;
    }
    // The widget never saw the drag enter, so it is not told of the leave either.
    case QEvent::DragLeave:
        return true;
    case QEvent::Drop: {
        auto& drop = static_cast<QDropEvent&>(*event);
        files_ = DroppedFiles(drop);
        Qt::DropAction effect = files_.isEmpty()
                                    ? Qt::IgnoreAction
                                    : ChooseEffect(drop.possibleActions(), drop.modifiers());
        // The handler runs only with at least one file in Files(). The point is mapped because the
        // event may come from the viewport, whose origin can differ from the widget's.
        if (effect != Qt::IgnoreAction)
            onDrop_(*this, drop.modifiers(),
                    static_cast<QWidget*>(watched)->mapTo(widget_, drop.position().toPoint()),
                    effect);
        files_.clear();
        // Set after the handler, so that its change of effect reaches the source.
        drop.setDropAction(effect);
        drop.setAccepted(effect != Qt::IgnoreAction);
        return true;
    }
    default:
        return false;
    }
}

} // namespace tarvolin
