// Starts the real program on an X display (Xvfb, through ctest), takes
// screenshots of its window and checks the layout's colours at known points,
// before and after a click on a panel's label, and the window's place. With
// TARVOLIN_WINDOW_MANAGER set (to openbox) that window manager runs first and
// frames the window. Needs xdotool for the click, xwininfo and xprop for the
// window's geometry.
#include "FlatControls.h"
#include "Unit1.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>

using namespace tarvolin;

class WindowScreenshotTest : public QObject {
    Q_OBJECT

    QProcess windowManager_;
    QProcess program_;
    QRect window_;   // the client area, on the screen
    QMargins frame_; // what the window manager adds around it

    // Runs an X tool; false when it failed.
    static bool Run(const QString& program, const QStringList& arguments,
                    QString* output = nullptr) {
        QProcess tool;
        tool.start(program, arguments);
        if (!tool.waitForFinished(20000) || tool.exitStatus() != QProcess::NormalExit ||
            tool.exitCode() != 0)
            return false;
        if (output)
            *output = QString::fromUtf8(tool.readAllStandardOutput());
        return true;
    }

    QImage Grab() {
        return QGuiApplication::primaryScreen()
            ->grabWindow(0, window_.x(), window_.y(), window_.width(), window_.height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }

    // Waits until the point shows the colour, so that painting may lag.
    QColor ColourAt(QPoint point, const QColor& expected) {
        QColor seen;
        const QDeadlineTimer deadline(10000);
        do {
            seen = Grab().pixelColor(point);
            if (seen == expected)
                break;
            QTest::qWait(100);
        } while (!deadline.hasExpired());
        return seen;
    }

    void CheckColours(const QList<QPair<QPoint, QColor>>& points) {
        for (const auto& [point, colour] : points) {
            const QColor seen = ColourAt(point, colour);
            QVERIFY2(seen == colour, qPrintable(QString("at %1,%2: %3 instead of %4")
                                                    .arg(point.x())
                                                    .arg(point.y())
                                                    .arg(seen.name(), colour.name())));
        }
    }

private slots:
    void initTestCase() {
        const QString manager = qEnvironmentVariable("TARVOLIN_WINDOW_MANAGER");
        if (!manager.isEmpty()) {
            windowManager_.start(manager, {});
            QVERIFY(windowManager_.waitForStarted());
            // Ready once it names itself on the root window.
            QTRY_VERIFY_WITH_TIMEOUT(
                Run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}) &&
                    [] {
                        QString out;
                        Run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}, &out);
                        return out.contains("window id");
                    }(),
                10000);
        }
        program_.start(TARVOLIN_PROGRAM, {});
        QVERIFY(program_.waitForStarted());
        QString ids;
        QVERIFY2(
            Run("xdotool", {"search", "--sync", "--onlyvisible", "--name", "^Tarvolin $"}, &ids),
            "the window did not show");
        const QString id = ids.split('\n', Qt::SkipEmptyParts).value(0);
        // The place settles once the window manager has framed the window.
        QTest::qWait(1000);
        QString info;
        QVERIFY(Run("xwininfo", {"-id", id}, &info));
        const auto value = [&](const char* key) {
            return QRegularExpression(QString("%1:\\s*(-?\\d+)").arg(key))
                .match(info)
                .captured(1)
                .toInt();
        };
        window_ = QRect(value("Absolute upper-left X"), value("Absolute upper-left Y"),
                        value("Width"), value("Height"));
        QCOMPARE(window_.size(), QSize(TForm1::kClientWidth, TForm1::kClientHeight));
        QString extents;
        Run("xprop", {"-id", id, "_NET_FRAME_EXTENTS"}, &extents);
        const auto numbers = QRegularExpression("= (\\d+), (\\d+), (\\d+), (\\d+)").match(extents);
        if (numbers.hasMatch())
            frame_ = QMargins(numbers.captured(1).toInt(), numbers.captured(3).toInt(),
                              numbers.captured(2).toInt(), numbers.captured(4).toInt());
        QCOMPARE(!manager.isEmpty(), !frame_.isNull());
    }

    void cleanupTestCase() {
        program_.terminate();
        program_.waitForFinished(10000);
        windowManager_.terminate();
        windowManager_.waitForFinished(10000);
    }

    // Sizes are logical pixels: on a screen of twice the density the window
    // has twice as many.
    void doublesOnADoubleDensityScreen() {
        if (!qEnvironmentVariable("TARVOLIN_WINDOW_MANAGER").isEmpty())
            QSKIP("the window manager would fit the window to the screen");
        QProcess dense;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("QT_ENABLE_HIGHDPI_SCALING");
        environment.insert("QT_FONT_DPI", "192");
        dense.setProcessEnvironment(environment);
        dense.start(TARVOLIN_PROGRAM, {});
        QVERIFY(dense.waitForStarted());
        QString ids, info;
        const bool shown =
            Run("xdotool",
                {"search", "--sync", "--all", "--onlyvisible", "--pid",
                 QString::number(dense.processId()), "--name", "^Tarvolin $"},
                &ids) &&
            Run("xwininfo", {"-id", ids.split('\n', Qt::SkipEmptyParts).value(0)}, &info);
        dense.terminate();
        dense.waitForFinished(10000);
        QVERIFY2(shown, "the window did not show");
        const auto value = [&](const char* key) {
            return QRegularExpression(QString("%1:\\s*(\\d+)").arg(key))
                .match(info)
                .captured(1)
                .toInt();
        };
        QCOMPARE(QSize(value("Width"), value("Height")),
                 QSize(2 * TForm1::kClientWidth, 2 * TForm1::kClientHeight));
    }

    // The outer size, frame included, decides the place.
    void isCentred() {
        const QRect outer = window_.marginsAdded(frame_);
        QCOMPARE(outer.topLeft(), TForm1::CentredPosition(
                                      QGuiApplication::primaryScreen()->geometry(), outer.size()));
    }

    void coloursBeforeAndAfterAnActivation() {
        const QColor grey(128, 128, 128);
        const QColor green(kStripeActive.r, kStripeActive.g, kStripeActive.b);
        CheckColours({
            {{460, 5}, QColor(30, 30, 30)},      // window background
            {{620, 23}, QColor(48, 48, 48)},     // panel butonlar
            {{451, 300}, grey},                  // divider pnl10
            {{400, 540}, QColor(250, 255, 250)}, // editor
            {{780, 105}, grey},                  // stripe pnl2
            {{780, 169}, grey},                  // stripe pnl4
            {{780, 426}, QColor(131, 131, 131)}, // filter stripe pnl8
            {{477, 481}, QColor(75, 60, 10)},    // Reset
            {{557, 481}, QColor(123, 72, 4)},    // Revert
            {{647, 481}, kDisabledButtonFill},   // Process, disabled
            {{472, 476}, QColor(30, 30, 30)},    // Reset's cut corner
        });
        Grab().save("window-before.png");

        // Click on the word "Delete ".
        const QPoint label = window_.topLeft() + QPoint(470 + 9 + 8, 82 + 17 + 6);
        QVERIFY(Run("xdotool", {"mousemove", QString::number(label.x()), QString::number(label.y()),
                                "click", "1"}));
        CheckColours({
            {{780, 105}, green}, // stripe pnl2 lit
            {{780, 169}, grey},  // the others stay
            {{780, 41}, grey},
            {{780, 426}, QColor(131, 131, 131)},
            {{647, 481}, QColor(57, 107, 12)}, // Process, enabled at the next tick
        });
        Grab().save("window-after.png");
    }
};

QTEST_MAIN(WindowScreenshotTest)
#include "WindowScreenshotTest.moc"
