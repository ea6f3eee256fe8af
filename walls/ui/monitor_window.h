// SPDX-License-Identifier: GPL-3.0-or-later
// A monitor window of the customized wall editor: the push button that stands
// for one placed receiver on the canvas (window 20000 + k, text = StationID).
// It is painted as a rounded rectangle: white with black text, dark grey with
// black text while it is the selected monitor, light grey with grey text when
// the receiver has no device record. The StationID is broken into lines
// character by character where the width runs out and centred; when those
// lines do not fit the height, ".." and the StationID's last digit are drawn.
#pragma once

#include <QColor>
#include <QFontMetrics>
#include <QPushButton>
#include <QStringList>
#include <cstdint>
#include <functional>

namespace jyt::ui {

inline const QColor kMonitorFill{255, 255, 255};
inline const QColor kMonitorSelectedFill{169, 169, 169};
inline const QColor kMonitorAbsentFill{211, 211, 211};
inline const QColor kMonitorText{0, 0, 0};
inline const QColor kMonitorAbsentText{169, 169, 169};

// The lines drawn for a StationID text in a w x h rectangle.
QStringList MonitorLabelLines(const QFontMetrics& fm, const QString& text, int w, int h);

class MonitorWindow : public QPushButton {
    Q_OBJECT
public:
    // id is 20000 + k; selected() tells whether it is the selected monitor.
    MonitorWindow(int id, uint32_t stationId, std::function<bool()> selected, QWidget* page);
    int Id() const { return id_; }
    uint32_t StationId() const { return stationId_; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    int id_;
    uint32_t stationId_;
    std::function<bool()> selected_;
};

}  // namespace jyt::ui
