// Controls of the window and its dialogs set as a user sets them: a field is
// entered and its text typed over (pasted where it holds a tab, which no key
// types there), a list's item typed, a box or a panel clicked.
#pragma once

#include "FlatControls.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>

namespace tarvolin {

inline void TypeText(QWidget* widget, const QString& text) {
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key(c.toUpper().unicode()), QString(c),
                            Qt::NoModifier);
}

// A box or a panel is clicked whatever the value.
inline void SetAsUser(QWidget* control, const QString& value) {
    if (auto* field = qobject_cast<FlatEdit*>(control)) {
        QTest::mouseClick(field, Qt::LeftButton);
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        if (value.isEmpty()) {
            QTest::keyClick(field, Qt::Key_Backspace);
        } else if (value.contains('\t')) {
            QApplication::clipboard()->setText(value);
            QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        } else {
            TypeText(field, value);
        }
        QCOMPARE(field->text(), value);
    } else if (auto* list = qobject_cast<FlatComboBox*>(control)) {
        list->setFocus(Qt::TabFocusReason);
        TypeText(list, value);
        QCOMPARE(list->currentText(), value);
    } else if (auto* box = qobject_cast<FlatCheckBox*>(control)) {
        QTest::mouseClick(box, Qt::LeftButton);
    } else {
        QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(2, 2)); // clear of any child
    }
}

} // namespace tarvolin
