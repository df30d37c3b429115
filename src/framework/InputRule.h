#pragma once

#include "framework/InputFile.h"
#include "platform/ContentType.h"

#include <QList>
#include <QStringList>

namespace zintu {

// Which inputs an operation takes, as data: the program holds it and answers for an operation
// whose family's code is not loaded.

// One kind of input an operation takes: every criterion given must hold.
struct InputKind {
    // Its content type conforms to one of `types` or is named one of `mimeTypes` (MIME names as
    // ContentType::mimeName gives them); neither given: any type.
    QList<UniformType> types{};
    QStringList mimeTypes{};
    // Its name's extension (OutputNaming::extension), lower-cased, is one of these; given in lower case.
    QStringList extensions{};
    // Its file name ends with one of these, case-insensitively ("SUMS", ".tar.gz"). ".zip" here,
    // unlike "zip" in `extensions`, also takes a file named only ".zip".
    QStringList nameEndings{};

    bool matches(const InputFile& input) const;
};

// What an operation takes: every input is of one of `kinds` (none: any input).
struct Accepts {
    QList<InputKind> kinds{};
    int minimum = 1;      // inputs at least
    int maximum = -1;     // at most; -1: no limit
    bool folders = true;  // false: no input may be a folder
    // The rest of a rule that is not of this form, in the family's own code. Runs only after the
    // data part has admitted the inputs; the program loads the family to ask it.
    bool (*check)(const InputList& inputs) = nullptr;

    // The inputs a run is given: `inputs` without the document packages met inside a handed-in
    // folder that this rule does not take (see setsAside). All of them when no other would be left,
    // so that the refusal names the package.
    InputList taken(const InputList& inputs) const;
    // Whether `input` is a document package met inside a handed-in folder that this rule does not
    // take. A package is one document, so it would refuse (or stop) the run of the whole folder:
    // the rest of the folder runs, and the package is named as not taken.
    bool setsAside(const InputFile& input) const;

    // Both look at the taken inputs only.
    bool admitsByData(const InputList& inputs) const;
    bool admits(const InputList& inputs) const {
        return admitsByData(inputs) && (!check || check(taken(inputs)));
    }
};

}  // namespace zintu
