#pragma once

#include <QString>
#include <QStringList>

namespace zintu {

// The extensions the plain-text converters take: txt, csv, tsv, json, xml, html, md, markdown,
// log, srt, vtt, yaml, yml.
const QStringList& textFileExtensions();

}  // namespace zintu
