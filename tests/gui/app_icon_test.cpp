// SPDX-License-Identifier: GPL-3.0-or-later
// The program's icon: the window icon in the resources and the hicolor files
// that icon-gen draws for the desktop, each of the size its folder names.
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QTest>

class AppIconTest : public QObject {
    Q_OBJECT
private slots:
    void windowIconAndHicolorFiles() {
        const QString id = QStringLiteral(JYT_APP_ID);
        const QString drawn = QStringLiteral(JYT_BINARY_DIR "/tools/icon-gen/icons/");
        for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
            const QString name = QStringLiteral("%1x%1/%2.png").arg(size).arg(id);
            const QImage file(drawn + name);
            QVERIFY2(!file.isNull(), qPrintable(name));
            QCOMPARE(file.size(), QSize(size, size));
            // Transparent corners, an opaque tile in the middle.
            QCOMPARE(qAlpha(file.pixel(0, 0)), 0);
            QCOMPARE(qAlpha(file.pixel(size / 2, size / 2)), 255);
            QCOMPARE(QImage(QStringLiteral(":/icons/") + name), file);
        }
        QFile svg(drawn + id + QStringLiteral(".svg"));
        QVERIFY(svg.open(QIODevice::ReadOnly));
        QVERIFY(svg.readAll().contains("viewBox=\"0 0 256 256\""));
    }
};

QTEST_MAIN(AppIconTest)
#include "app_icon_test.moc"
