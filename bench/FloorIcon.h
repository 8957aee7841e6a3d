// The icon the bare tray programs (bench/TrayFloorMain.cpp, bench/WindowFloorMain.cpp) dock: a plain
// 18×18 black square, nothing for the icon itself to cost.

#pragma once

#include <QIcon>
#include <QPixmap>

inline QIcon floorIcon() {
    QPixmap pixmap(18, 18);
    pixmap.fill(Qt::black);
    return QIcon(pixmap);
}
