#pragma once

#include "framework/InputFile.h"

#include <QString>
#include <QStringList>

namespace zintu {

// True when every input's lower-cased extension is one of `extensions` (given in lower case);
// stops at the first that is not. True for an empty list: callers test for one first.
bool allExtensionsIn(const InputList& inputs, const QStringList& extensions);

// The extensions the plain-text converters take: txt, csv, tsv, json, xml, html, md, markdown,
// log, srt, vtt, yaml, yml.
const QStringList& textFileExtensions();
// Every input has one of textFileExtensions(); true for an empty list.
bool hasTextFileExtensions(const InputList& inputs);

}  // namespace zintu
