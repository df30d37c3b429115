/*
 * Turns a symbol name into a character that the Material Icons font draws as an icon, and
 * registers that font with Qt. A constant array pairs names with code points. The first lookup
 * copies it into a hash, which then answers both the membership test and the code point query,
 * while the list of names is read straight from the array. A glyph is a code point wrapped in a
 * string, so it shows the intended icon only in text set in the family that fontFamily() returns.
 * An unknown name is no error: it yields a generic glyph.
 */
#include "ui/IconCatalog.h"

#include <QFontDatabase>
#include <QHash>

#include <algorithm>
#include <iterator>

namespace zintu {

namespace {

// One row of the catalog. Both members are plain constants, so the whole array can be constexpr
// and needs no construction at start-up; the QString keys are made from it later, when a lookup or
// a listing asks for them.
struct Entry {
    // A null-terminated UTF-16 literal, which is what lets QString::fromUtf16 be called without a
    // length. Names are compared exactly, case included: "Bell" does not find "bell".
    const char16_t* name;
    // A position in Unicode's private use area (U+E000 to U+F8FF), where a character has no
    // meaning outside the font that defines it. Values may repeat: "archivebox", "archivebox.fill"
    // and "shippingbox" all hold 0xe1a1, so a code point cannot be turned back into one name.
    char32_t codepoint;
};

// Sorted by name. The comment names the Material glyph.
constexpr Entry kEntries[] = {
    {u"app.badge", 0xe5c3},                           // apps
    {u"archivebox", 0xe1a1},                          // inventory_2
    {u"archivebox.fill", 0xe1a1},                     // inventory_2
    {u"arrow.2.squarepath", 0xea18},                  // sync_alt
    {u"arrow.clockwise", 0xe5d5},                     // refresh
    {u"arrow.down.circle", 0xf181},                   // arrow_circle_down
    {u"arrow.down.doc", 0xe2c4},                      // file_download
    {u"arrow.down.document", 0xe2c4},                 // file_download
    {u"arrow.down.right.and.arrow.up.left", 0xe94d},  // compress
    {u"arrow.down.right.square", 0xf1e4},             // south_east
    {u"arrow.left.arrow.right", 0xe8d4},              // swap_horiz
    {u"arrow.right", 0xe5c8},                         // arrow_forward
    {u"arrow.triangle.2.circlepath", 0xe863},         // autorenew
    {u"arrow.turn.down.left", 0xe31b},                // keyboard_return
    {u"arrow.up.arrow.down", 0xe8d5},                 // swap_vert
    {u"arrow.up.arrow.down.circle", 0xe0c3},          // import_export
    {u"arrow.up.bin", 0xe169},                        // unarchive
    {u"arrow.up.bin.fill", 0xe169},                   // unarchive
    {u"arrow.up.circle.fill", 0xf182},                // arrow_circle_up
    {u"arrow.up.left.and.arrow.down.right", 0xf1ce},  // open_in_full
    {u"arrow.uturn.backward", 0xe166},                // undo
    {u"backward.end", 0xe045},                        // skip_previous
    {u"bandage", 0xe3f3},                             // healing
    {u"bell", 0xe7f4},                                // notifications
    {u"bookmark", 0xe866},                            // bookmark
    {u"brain.head.profile", 0xea4a},                  // psychology
    {u"bubble.left.and.bubble.right", 0xe0bf},        // forum
    {u"bubble.left.and.text.bubble.right", 0xe8af},   // question_answer
    {u"calendar", 0xe935},                            // calendar_today
    {u"calendar.badge.plus", 0xe878},                 // event
    {u"camera.aperture", 0xe3af},                     // camera
    {u"camera.filters", 0xe3e3},                      // filter_vintage
    {u"captions.bubble", 0xe01c},                     // closed_caption
    {u"captions.bubble.fill", 0xe01c},                // closed_caption
    {u"character.bubble", 0xe8e2},                    // translate
    {u"character.cursor.ibeam", 0xe262},              // text_fields
    {u"characters", 0xe262},                          // text_fields
    {u"checklist", 0xe6b1},                           // checklist
    {u"checkmark.circle.fill", 0xe86c},               // check_circle
    {u"checkmark.seal", 0xef76},                      // verified
    {u"checkmark.shield", 0xe8e8},                    // verified_user
    {u"chevron.left", 0xe5cb},                        // chevron_left
    {u"chevron.right", 0xe5cc},                       // chevron_right
    {u"circle.lefthalf.filled", 0xeb37},              // contrast
    {u"clock", 0xe8b5},                               // schedule
    {u"clock.arrow.2.circlepath", 0xe889},            // history
    {u"clock.badge", 0xe923},                         // update
    {u"crop", 0xe3be},                                // crop
    {u"cube", 0xe9fe},                                // view_in_ar
    {u"curlybraces", 0xead3},                         // data_object
    {u"dial.low", 0xe429},                            // tune
    {u"doc", 0xe873},                                 // description
    {u"doc.badge.arrow.up", 0xe9fc},                  // upload_file
    {u"doc.badge.plus", 0xe89c},                      // note_add
    {u"doc.on.clipboard", 0xe14f},                    // content_paste
    {u"doc.on.doc", 0xe14d},                          // content_copy
    {u"doc.plaintext", 0xf1c6},                       // text_snippet
    {u"doc.richtext", 0xe415},                        // picture_as_pdf
    {u"doc.text", 0xef42},                            // article
    {u"doc.text.magnifyingglass", 0xe880},            // find_in_page
    {u"doc.viewfinder", 0xe880},                      // find_in_page
    {u"doc.zipper", 0xeb2c},                          // folder_zip
    {u"drop.halffull", 0xe91c},                       // opacity
    {u"ellipsis.circle", 0xe5d4},                     // more_vert
    {u"envelope", 0xe158},                            // mail
    {u"eraser", 0xe53c},                              // layers_clear
    {u"exclamationmark.triangle.fill", 0xe002},       // warning
    {u"eye.slash", 0xe8f5},                           // visibility_off
    {u"eyedropper", 0xe3b8},                          // colorize
    {u"film", 0xe02c},                                // movie
    {u"film.stack", 0xe04a},                          // video_library
    {u"folder", 0xe2c7},                              // folder
    {u"gauge.with.dots.needle.67percent", 0xe9e4},    // speed
    {u"globe", 0xe894},                               // language
    {u"globe.americas", 0xe80b},                      // public
    {u"hammer", 0xe869},                              // build
    {u"hourglass", 0xe88b},                           // hourglass_empty
    {u"info.circle.fill", 0xe88e},                    // info
    {u"key", 0xe0da},                                 // vpn_key
    {u"key.horizontal", 0xe73c},                      // key
    {u"link", 0xe157},                                // link
    {u"link.circle", 0xe178},                         // add_link
    {u"list.bullet", 0xe241},                         // format_list_bulleted
    {u"list.bullet.rectangle", 0xe0ee},               // list_alt
    {u"location", 0xe0c8},                            // location_on
    {u"lock", 0xe897},                                // lock
    {u"lock.doc", 0xe897},                            // lock
    {u"lock.open", 0xe898},                           // lock_open
    {u"lock.shield", 0xe63f},                         // enhanced_encryption
    {u"magnifyingglass", 0xe8b6},                     // search
    {u"map", 0xe55b},                                 // map
    {u"mappin.and.ellipse", 0xe55f},                  // place
    {u"minus.circle.fill", 0xe15c},                   // remove_circle
    {u"music.mic", 0xef5a},                           // mic_external_on
    {u"music.note", 0xe405},                          // music_note
    {u"music.note.list", 0xe03d},                     // queue_music
    {u"network", 0xeb2f},                             // lan
    {u"number", 0xe9ef},                              // tag
    {u"number.square", 0xf045},                       // pin
    {u"paintpalette", 0xe40a},                        // palette
    {u"pencil.tip", 0xe3c9},                          // edit
    {u"percent", 0xeb58},                             // percent
    {u"person", 0xe7fd},                              // person
    {u"person.2", 0xe7fb},                            // people
    {u"person.and.background.dotted", 0xef66},        // person_remove
    {u"person.crop.circle", 0xe853},                  // account_circle
    {u"person.crop.circle.badge.xmark", 0xf007},      // face_retouching_off
    {u"person.crop.rectangle.stack", 0xe0ba},         // contacts
    {u"person.crop.square", 0xe851},                  // account_box
    {u"photo", 0xe3f4},                               // image
    {u"photo.on.rectangle", 0xe413},                  // photo_library
    {u"photo.on.rectangle.angled", 0xe3b6},           // collections
    {u"photo.stack", 0xe413},                         // photo_library
    {u"pip", 0xe8aa},                                 // picture_in_picture
    {u"play.circle.fill", 0xe038},                    // play_circle_filled
    {u"plus", 0xe145},                                // add
    {u"plusminus", 0xe3ca},                           // exposure
    {u"qrcode", 0xe00a},                              // qr_code_2
    {u"qrcode.viewfinder", 0xf206},                   // qr_code_scanner
    {u"questionmark.app", 0xe887},                    // help
    {u"questionmark.circle", 0xe8fd},                 // help_outline
    {u"rectangle.compress.vertical", 0xe94d},         // compress
    {u"rectangle.dashed", 0xef52},                    // highlight_alt
    {u"rectangle.grid.3x2", 0xe8f0},                  // view_module
    {u"rectangle.on.rectangle", 0xe3e0},              // filter_none
    {u"rectangle.on.rectangle.angled", 0xe3b9},       // compare
    {u"rectangle.portrait", 0xe3c5},                  // crop_portrait
    {u"rectangle.split.2x1", 0xe949},                 // vertical_split
    {u"rectangle.split.2x2", 0xe9b0},                 // grid_view
    {u"rectangle.stack", 0xe53b},                     // layers
    {u"rectangle.stack.badge.plus", 0xe02e},          // library_add
    {u"repeat", 0xe040},                              // repeat
    {u"rotate.left", 0xe419},                         // rotate_left
    {u"rotate.right", 0xe41a},                        // rotate_right
    {u"ruler", 0xe41c},                               // straighten
    {u"scissors", 0xe14e},                            // content_cut
    {u"scribble", 0xe155},                            // gesture
    {u"seal", 0xe982},                                // approval
    {u"shippingbox", 0xe1a1},                         // inventory_2
    {u"signature", 0xe746},                           // draw
    {u"slider.horizontal.3", 0xe429},                 // tune
    {u"sparkles", 0xe65f},                            // auto_awesome
    {u"speaker.2", 0xe04d},                           // volume_down
    {u"speaker.slash", 0xe04f},                       // volume_off
    {u"speaker.wave.2", 0xe050},                      // volume_up
    {u"speaker.wave.3", 0xe050},                      // volume_up
    {u"speedometer", 0xe9e4},                         // speed
    {u"square.and.arrow.down", 0xf090},               // download
    {u"square.and.arrow.up", 0xe6b8},                 // ios_share
    {u"square.and.pencil", 0xe745},                   // edit_note
    {u"square.dashed", 0xe3c2},                       // crop_free
    {u"square.grid.3x3", 0xe3ec},                     // grid_on
    {u"square.righthalf.filled", 0xe3e9},             // gradient
    {u"square.stack.3d.down.right", 0xe53b},          // layers
    {u"stop.circle.fill", 0xef71},                    // stop_circle
    {u"sun.max", 0xe430},                             // wb_sunny
    {u"symbols", 0xe574},                             // category
    {u"tablecells", 0xe265},                          // table_chart
    {u"tablecells.badge.ellipsis", 0xe3ec},           // grid_on
    {u"tag", 0xf05b},                                 // sell
    {u"text.alignleft", 0xe236},                      // format_align_left
    {u"text.append", 0xea20},                         // post_add
    {u"text.bubble", 0xe0b7},                         // chat
    {u"text.justify", 0xe235},                        // format_align_justify
    {u"text.viewfinder", 0xe5fa},                     // document_scanner
    {u"textformat", 0xe165},                          // text_format
    {u"textformat.123", 0xeb8d},                      // 123
    {u"textformat.abc.dottedunderline", 0xeb94},      // abc
    {u"theatermasks", 0xea66},                        // theater_comedy
    {u"timelapse", 0xe422},                           // timelapse
    {u"timer", 0xe425},                               // timer
    {u"translate", 0xe8e2},                           // translate
    {u"trash", 0xe872},                               // delete
    {u"tray.and.arrow.down", 0xe168},                 // move_to_inbox
    {u"wand.and.rays", 0xe664},                       // auto_fix_normal
    {u"wand.and.stars", 0xe663},                      // auto_fix_high
    {u"waveform", 0xe1b8},                            // graphic_eq
    {u"waveform.badge.mic", 0xe91f},                  // record_voice_over
    {u"waveform.path", 0xe1b8},                       // graphic_eq
    {u"wrench.and.screwdriver", 0xf10b},              // handyman
    {u"xmark", 0xe5cd},                               // close
    {u"xmark.circle", 0xe5c9},                        // cancel
    {u"xmark.octagon.fill", 0xe160},                  // report
    // Longer than the others' column: kept apart so that their comments stay aligned.
    {u"chevron.left.forwardslash.chevron.right", 0xe86f},  // code
    {u"square.and.arrow.up.trianglebadge.exclamationmark", 0xe428},
};

// Returned for names that are not in the table. The entry "doc" has the same value, so a result of
// 0xe873 does not prove that a name was missing; contains() tells the two cases apart.
constexpr char32_t kFallback = 0xe873;  // description

// The hash behind contains() and codepoint(). It is built on the first call and then kept until
// the program ends, so later calls cost one hash lookup and the returned reference stays valid.
// C++ guarantees that the initialisation of a local static runs once, even if two threads arrive
// together, and afterwards the map is only read.
const QHash<QString, char32_t>& table() {
    static const QHash<QString, char32_t> map = [] {
        QHash<QString, char32_t> m;
        // Lookup does not depend on the order of the array, so the long names at its end are found
        // like the others. Order matters only for a name listed twice: insert() replaces the
        // earlier value, so the last row would win here while symbolNames() would still list both.
        for (const Entry& e : kEntries) m.insert(QString::fromUtf16(e.name), e.codepoint);
        return m;
    }();
    return map;
}

}  // namespace

// The lambda runs once and its result is kept, a failed load included: if the font file is absent
// at the first call, installing it later has no effect until the program restarts. Qt's font
// database needs a QGuiApplication, so the first call must come after the application object
// exists.
QString IconCatalog::fontFamily() {
    static const QString family = [] {
        // Registers the file for this process only. The id is not kept after the lambda, so
        // nothing here unregisters the font and it remains available as long as the application
        // runs.
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(
            "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"));
        // addApplicationFont() reports failure as -1, and valid ids start at 0, hence the test for
        // >= 0. A failed load becomes an empty list, so the next line handles it together with a
        // file that yields no family.
        const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
        // The name comes from the font file itself where possible, since text must ask for exactly
        // the family the font declares. The fixed name is the fallback for a failed load; it still
        // finds the font if the system has one installed under that name.
        return families.isEmpty() ? QStringLiteral("Material Icons") : families.first();
    }();
    return family;
}

// The one query that shows whether a name is really known, because codepoint() and glyph() hide a
// miss behind the fallback.
bool IconCatalog::contains(const QString& symbolName) { return table().contains(symbolName); }

// Gives a usable value for every input, the empty string included: "bell" gives 0xe7f4, while a
// name without a row gives kFallback. value() does not insert the missing name, so the shared
// table stays unchanged.
char32_t IconCatalog::codepoint(const QString& symbolName) { return table().value(symbolName, kFallback); }

// Goes through codepoint(), so an unknown name gives the document glyph and the result is never
// empty. For "plus" it is a string holding the single character U+E145.
QString IconCatalog::glyph(const QString& symbolName) {
    const char32_t cp = codepoint(symbolName);
    // The length of 1 is required: cp is a single variable with no terminating zero after it, and
    // without a length fromUcs4() would read on through memory in search of one.
    return QString::fromUcs4(&cp, 1);
}

// Reads the array rather than the hash, because QHash has no defined order; the names come out in
// the order the rows are written, with the two long ones last. The list is built anew on each
// call, so a caller that needs it often should keep its copy.
QStringList IconCatalog::symbolNames() {
    QStringList names;
    for (const Entry& e : kEntries) names.append(QString::fromUtf16(e.name));
    return names;
}

}  // namespace zintu
