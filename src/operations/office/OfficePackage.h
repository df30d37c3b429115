#pragma once

// What the office family writes from Office packages: the run's word on damaged parts, files and
// packages written to their end, and text made fit for their XML. The packages themselves are
// read by the office-text engine.

#include "framework/OperationError.h"
#include "framework/Results.h"
#include "officetext/OfficePackage.h"

#include <QByteArray>
#include <QFile>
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

// Writes one file of an output folder to its end: every write checked, a failure thrown as
// writeFailed naming the file, nothing left open. With `package`, what is written counts against
// its output budget.
class OfficeFileWriter {
public:
    explicit OfficeFileWriter(const QString& path, const OfficePackage* package = nullptr);
    void write(const char* bytes, qint64 count);
    void write(const QByteArray& bytes) { write(bytes.constData(), bytes.size()); }
    void close();

private:
    [[noreturn]] void fail();
    QFile m_file;
    const OfficePackage* m_package;
};

// Text as XML character data or an attribute value. Characters XML can't hold become U+FFFD, or,
// in worksheet cells, "_xHHHH_" as spreadsheets write them; there a CR is kept as a reference (a
// reader would turn it into a line feed), and text that already reads as such an escape keeps
// its "_" as "_x005F_".
enum class XmlUnfit { replace, spreadsheetEscape };
QString officeXmlText(QStringView text, XmlUnfit unfit);
// The same appended to `out` as UTF-8.
void appendOfficeXmlText(QByteArray& out, QStringView text, XmlUnfit unfit);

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
