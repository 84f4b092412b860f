#pragma once
// Where a control is, as assistive technology is told: Qt's accessibility bridge reports places
// and sizes in Qt's device-independent units, which a magnifier or a screen reader that points
// by them takes for the screen's pixels. On a scaled screen (a scale factor, or a font dpi that
// Qt turns into one) every widget's reading is wrapped so that it reports the screen's pixels.

#include <QAccessible>
#include <QRect>

class QWidget;

namespace tamblewick {

// Once, after the application object is made. Readings already made stay as they are.
void reportScreenPixelsToAssistiveTechnology();

// A place on the screen, in Qt's units, on the window of `within`, as assistive technology is to
// be told it: in the screen's pixels once the wrapping is on; for readings that are not widgets'.
QRect placeForAssistiveTechnology(const QRect& units, const QWidget& within);

// Installs a factory of accessible readings of our own ahead of Qt's, the screen-pixel wrapping
// still ahead of it; every factory of the program goes in through here.
void installAccessibleFactory(QAccessible::InterfaceFactory factory);

} // namespace tamblewick
