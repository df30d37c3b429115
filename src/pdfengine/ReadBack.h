#pragma once

// The writer's check of what it wrote, kept inside the PDF engine: its sources alone include this.

#include <QString>

#include <cstddef>
#include <string>
#include <vector>

namespace zintu::pdf {

enum class Readback { sound, damaged, undecodable };

struct ReadbackResult {
    Readback verdict = Readback::sound;
    QString detail;  // for diagnosis
    int page = 0;    // the page (from 1) whose content does not decode
};

// Opens the written file strictly (a file that needs its cross-reference table rebuilt was not
// written whole) and checks what every reader needs: the trailer, the catalog, a page tree that
// leads to every page written, and page content that decodes (unless `contentChecked`). Image and
// font data stay unread.
ReadbackResult readBack(const QString& path, size_t expectedPages, const std::string& password,
                        bool contentChecked);
// The same check of a whole file's bytes, not yet written (`name` for diagnosis).
ReadbackResult readBack(const std::vector<unsigned char>& bytes, const QString& name, size_t expectedPages,
                        const std::string& password, bool contentChecked);

}  // namespace zintu::pdf
