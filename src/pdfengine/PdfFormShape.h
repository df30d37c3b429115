#pragma once

// The shape of a document's interactive form as a reader that builds every field of it sees it
// (poppler, which fills forms and draws their widgets): how deep and how often its fields are
// nested, whether a field's parents come back round to it, how many fields and widgets it has and
// how much of the form such a reader reads again for them. Measured through qpdf without building
// the form: each field is walked once, without recursion.

#include <qpdf/QPDF.hh>

#include <QtGlobal>

#include <vector>

namespace zintu::pdf {

// Form fields nested deeper than this are refused. Real forms nest a handful of levels (those a
// form designer lays out, the deepest kind, about ten), while poppler spends time on a field tree
// that grows faster than the square of its depth: seconds at a thousand levels, minutes at a few
// thousand.
inline constexpr int kMaxFormFieldDepth = 32;

// The fields and widgets a form may have to be filled. Poppler looks each widget of the form up
// among all of them, so filling takes time that grows with the square of their number: a few
// seconds at ten thousand, minutes at fifty thousand. Real forms have hundreds, a few thousand at
// most.
inline constexpr qint64 kMaxFormFieldsAndWidgets = 10'000;

// What poppler may read again of the fields above a form's fields, in bytes, all fields together.
// It reads a field's parents anew for every value the field inherits from them, and copies a list
// of choices into each widget below it: a field of thousands of widgets, or many widgets under a
// long list of choices, costs the square of its size in time and the product in memory. 16 MiB
// is some seconds' work: a field of about 1,400 widgets, or 100 widgets under 10,000 choices.
inline constexpr qint64 kMaxFormInheritedBytes = qint64(16) << 20;

// How often poppler may look a widget up among the form's as buttons are turned on: where a page
// has widgets outside the form's tree, it looks each widget of that page up among all of the
// form's every time it turns a button of the page on. A billion lookups is a few seconds.
inline constexpr qint64 kMaxFormButtonLookups = 1'000'000'000;

struct FormShape {
    bool tooDeep = false;  // a field more than kMaxFormFieldDepth levels down the /Kids or up a /Parent chain
    bool repeated = false;        // fields listed under several parents so often that walking every
                                  // place they are listed would take many times their number
    bool looped = false;          // a /Parent chain that comes back on itself
    qint64 fieldsAndWidgets = 0;  // distinct field and widget dictionaries
    qint64 inheritedBytes = 0;    // the fields above each field, as written, summed over the fields
    // The widgets looked up should every button on a page with widgets outside the form be turned on.
    qint64 buttonLookups = 0;

    // Whether poppler builds the form, as it does to draw a page, at a cost that follows its size.
    // It breaks loops as it builds.
    bool drawable() const { return !tooDeep && !repeated && inheritedBytes <= kMaxFormInheritedBytes; }
    // Whether it also fills it at such a cost: it names each field by walking its parents, without
    // end in a loop, and sets each widget.
    bool fillable() const {
        return drawable() && !looped && fieldsAndWidgets <= kMaxFormFieldsAndWidgets &&
               buttonLookups <= kMaxFormButtonLookups;
    }
};

// The shape of the form of `pdf`, whose pages are `pages`: the tree under the form's /Fields and
// the widgets of the pages outside it, whose names are read up their /Parent chains all the same.
// A document without a form has the shape of an empty one. Stops measuring once the form can no
// longer be drawn.
FormShape formShapeOf(QPDF& pdf, const std::vector<QPDFObjectHandle>& pages);

}  // namespace zintu::pdf
