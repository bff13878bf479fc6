// The window as the UI tests drive it: its timer stopped (the tests tick by
// hand), error boxes caught as their texts, shown and active. A test class
// derives from it beside QObject.
#pragma once

#include "Unit1.h"

#include <QStringList>
#include <QTest>
#include <QTimer>

#include <memory>

namespace tarvolin {

class WindowFixture {
protected:
    std::unique_ptr<TForm1> form_;
    QStringList errors_; // the texts of the error boxes shown

    // A window of its own, not shown, its error boxes caught in errors_.
    std::unique_ptr<TForm1> MakeForm(TextEncoding encoding = TextEncoding{1252}) {
        auto form = std::make_unique<TForm1>(nullptr, encoding);
        form->Timer1->stop();
        form->SetErrorBoxShower([this](const QString& text) { errors_ << text; });
        return form;
    }
    // Makes form_ and shows it; false when it did not become the active window.
    [[nodiscard]] bool ShowForm(TextEncoding encoding = TextEncoding{1252}) {
        form_ = MakeForm(encoding);
        errors_.clear();
        form_->show();
        return QTest::qWaitForWindowActive(form_.get());
    }

    template <class T = QWidget> T* Control(const QString& name) {
        T* widget = form_->findChild<T*>(name);
        if (!widget)
            qFatal("no control %s", qPrintable(name));
        return widget;
    }
};

} // namespace tarvolin
