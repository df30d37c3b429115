#pragma once

#include "platform/JsonParse.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace zintu::texttools {

// Pretty: two spaces per level, "key" : value, one member or element per line. Compact: no added
// white space. "/" is never escaped. Sorted keys compare without case, digit runs by their value.
// Walks the document with its own stack, never by recursion. Numbers are written as `numbers`, the
// parsed document they come from, says they were written, when it is given.
std::string writeJson(const OrderedJson& value, bool pretty, bool sortKeys,
                      const ParsedJson<OrderedJson>* numbers = nullptr);

// The key order of writeJson: "a" < "a9" < "a10" < "B".
bool jsonKeyLess(std::string_view a, std::string_view b);

// A scalar as plain text: a string as it is (no quotes), whole numbers below 2^53 without a decimal
// point, other numbers as `numbers` says they were written, true, false and null; an array or
// object as compact JSON.
std::string jsonPlainText(const OrderedJson& value, const ParsedJson<OrderedJson>* numbers = nullptr);

}  // namespace zintu::texttools
