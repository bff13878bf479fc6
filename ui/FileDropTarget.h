// Takes files dragged from the desktop onto a widget and refuses every other
// drop (text included), in place of a drop-target component of the platform.
#pragma once

#include <QObject>
#include <QPoint>
#include <QStringList>

#include <functional>

class QDropEvent;
class QWidget;

namespace tarvolin {

class FileDropTarget : public QObject {
    Q_OBJECT
public:
    // Receives the drop: the target (whose Files() are the dropped files),
    // the keys held, the drop point in the widget's coordinates, and the
    // effect, which it may change; Qt::IgnoreAction reports to the source of
    // the drag that nothing was done.
    using DropHandler = std::function<void(FileDropTarget& target, Qt::KeyboardModifiers shift,
                                           QPoint point, Qt::DropAction& effect)>;

    // Registers on widget; on a scroll area, also on its viewport, so that
    // the whole area takes drops, its scroll bars included.
    FileDropTarget(QWidget* widget, DropHandler onDrop);

    // The effect a drop offers: a link with Ctrl and Shift held, a copy with
    // Ctrl alone, otherwise a move, each where the source allows it, else the
    // first the source allows of copy, move and link.
    static Qt::DropAction ChooseEffect(Qt::DropActions allowed, Qt::KeyboardModifiers shift);

    // The local paths of the files being dropped.
    const QStringList& Files() const { return files_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static QStringList DroppedFiles(const QDropEvent& event);

    QWidget* widget_;
    DropHandler onDrop_;
    QStringList files_;
};

} // namespace tarvolin
