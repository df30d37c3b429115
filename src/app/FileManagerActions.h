#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace zintu {

// "Open in Zintu" in the person's file managers, each running `zintu open` with the selected
// items: the Files (Nautilus) Python extension, or a Files script where the extension module is
// missing; a Dolphin service menu; a Nemo action; a Thunar custom action in uca.xml and a Thunar
// "Send To" entry. Both print the paths they wrote or removed; running them again changes nothing.
int installFileManagerActions();
int uninstallFileManagerActions();

// Thunar's uca.xml with this program's action put in (replacing an earlier one of ours, found by
// its unique id) or taken out, every other action left as it was, byte for byte.
QByteArray withThunarAction(const QByteArray& ucaXml, const QByteArray& action);
QByteArray withoutThunarAction(const QByteArray& ucaXml);

// A file-manager file from its template, with the program's path filled in.
QByteArray fileManagerFile(const QString& templateName, const QString& program);

}  // namespace zintu
