#pragma once

// What the office family writes from Office packages: the run's word on damaged parts, packages
// written to their end, and text made fit for their XML. The packages themselves are
// read by the office-text engine.

#include "framework/Operation.h"
#include "framework/OperationError.h"
#include "framework/Results.h"
#include "officetext/OfficePackage.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

#include <memory>

namespace zintu {

class OutputWriter;

class OperationContext;
class SpillFile;

// The summary of a run whose files had damaged parts: the runner's (else "Created <outputs>.") and
// "1 part couldn't be read whole: word/document.xml.", then the run's notes.
void summarizeDamagedParts(OperationResult& result, const QList<FileFailure>& damaged,
                           const QStringList& notes);

// An operation of the family that reads Office packages (`Base`: its kind of operation). A file
// whose package had damaged parts keeps what was read and names each part it could not read whole
// (made()), and the run ends with summarizeDamagedParts' summary.
template <class Base>
class OfficePackageOperation : public Base {
protected:
    // The file's result: `path`, with the parts of `package` found damaged left out.
    static FileResult made(const QString& path, const OfficePackage& package) {
        FileResult result = OutputFile::primary(path);
        result.leftOut = package.damage();
        return result;
    }
    void summarize(OperationResult& result, const QList<FileFailure>& leftOut,
                   const QStringList& notes) const override {
        summarizeDamagedParts(result, leftOut, notes);
    }
};

// Text as XML character data or an attribute value. Characters XML can't hold become U+FFFD, or,
// in worksheet cells, "_xHHHH_" as spreadsheets write them; there a CR is kept as a reference (a
// reader would turn it into a line feed), and text that already reads as such an escape keeps
// its "_" as "_x005F_".
enum class XmlUnfit { replace, spreadsheetEscape };
QString officeXmlText(QStringView text, XmlUnfit unfit);
// The same appended to `out` as UTF-8.
void appendOfficeXmlText(QByteArray& out, QStringView text, XmlUnfit unfit);
// The text of a worksheet cell as read (UTF-8), its "_xHHHH_" escapes turned back into the
// characters they stand for, as spreadsheets read them and as XmlUnfit::spreadsheetEscape writes
// them: "_x005F_" is the "_" of text that reads as an escape, two escapes of a surrogate pair are
// the one character, and an escape of a lone surrogate is U+FFFD.
void decodeSpreadsheetEscapes(QByteArray& utf8);

// One part of a package being written: its bytes, or the spill that holds them.
struct OfficePart {
    QString name;
    QByteArray bytes;
    const SpillFile* spill = nullptr;
};
extern const char kXmlDeclaration[];

// Writes a package's parts in order as a ZIP into `output`'s temporary (entries 0644, dated now);
// any failure is writeFailed naming the output. A part may be streamed, one at a time: deflated as its
// bytes are made, never held whole or stored anywhere first. Until finish() returns nothing is
// complete.
class OfficePackageWriter {
public:
    OfficePackageWriter(OutputWriter& output, const OperationContext& context);
    ~OfficePackageWriter();
    OfficePackageWriter(const OfficePackageWriter&) = delete;
    OfficePackageWriter& operator=(const OfficePackageWriter&) = delete;

    // A cancelled run stops between pieces of a spilled part.
    void add(const OfficePart& part);
    // Opens a part whose bytes follow through append(), at a deflate `level` chosen for its size.
    void beginPart(const QString& name, int level = 6);
    void append(const QByteArray& bytes);
    void endPart();
    void finish();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// Writes the parts in order through an OfficePackageWriter.
void writeOfficePackage(OutputWriter& output, const QList<OfficePart>& parts,
                        const OperationContext& context);

}  // namespace zintu
