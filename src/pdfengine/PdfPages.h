#pragma once

// Reading a document's pages for the page organizer, and writing a chosen list of them, in a
// chosen order and with chosen rotations, as a new PDF. Pages go over as PDF objects (content,
// fonts, annotations, links between kept pages), never as pictures.

#include "framework/OperationContext.h"
#include "framework/OutputWriter.h"
#include "pdfengine/PdfDocument.h"

#include <QString>

#include <sys/types.h>
#include <compare>
#include <optional>
#include <vector>

namespace zintu::pdf {

// Which file a path named when it was read, and in what state: a file replaced or rewritten
// since then no longer matches.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    qint64 modifiedSeconds = 0;
    qint64 modifiedNanoseconds = 0;
    bool operator==(const FileStamp&) const = default;
};
std::optional<FileStamp> stampOf(const QString& path);

// A page's rotation as viewers apply it: the /Rotate value turned into 0, 90, 180 or 270; a value
// that is not a multiple of 90 counts as 0.
int normalizedRotation(long long rotate);

struct PageListing {
    OpenStatus status = OpenStatus::unreadable;
    bool damagedTree = false;
    std::vector<int> rotations;   // one per page, what each page's /Rotate makes it
    std::vector<bool> oversized;  // one per page: it draws an image past kMaxDrawnImagePixels
    FileStamp stamp;              // the file as it was read
};

// Reads the document's page tree. Never throws.
PageListing listPages(const QString& path);

struct PageEdit {
    int index = 0;     // zero-based, in the document as read
    int rotation = 0;  // the rotation the copy is to have: 0, 90, 180 or 270
};

// Copies `pages` of the document at `path`, in this order and each with its rotation, into a new
// document and writes it through `writer` (read back before it may take its name). `expected`
// is the file as the pages were chosen from: a file changed since then is refused, since its
// page numbers may no longer be the ones chosen. Pages that cannot be copied are left out; when
// none is left, or on any failure, throws OperationError (CancellationError when `context` is
// cancelled) and `writer` holds nothing anyone will see.
void writePageCopies(const QString& path, const std::optional<FileStamp>& expected,
                     const std::vector<PageEdit>& pages, OutputWriter& writer,
                     const OperationContext& context);

}  // namespace zintu::pdf
