#pragma once

#include <QByteArray>
#include <QString>

namespace zintu {

class OperationContext;

// Prints a local HTML page to PDF with the web engine, on the GUI thread while the caller (a
// worker thread) waits: one page 612 pt wide and as tall as the content (Letter pages beyond
// 14,400 pt). JavaScript is off and only the page itself may be loaded: nothing from the network,
// no other file. At most two pages print at once. Throws OperationError engineFailed ("render")
// when the page does not load, the engine's process ends, 30 seconds pass or no PDF comes back;
// CancellationError when the run is cancelled.
QByteArray printPageToPDF(const QString& htmlPath, const OperationContext& context);

}  // namespace zintu
