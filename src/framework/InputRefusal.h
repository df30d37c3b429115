#pragma once

#include "framework/InputRule.h"

namespace zintu {

// Why the data part of `rule` refuses these inputs, as a sentence a person reads after the
// refusal of an operation titled `title`: the count it takes, or the first input that does not
// fit ("report.pdf isn't a video."). Empty when the data admits them.
QString whyRefused(const Accepts& rule, const InputList& inputs, const QString& title);

}  // namespace zintu
