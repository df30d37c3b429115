// Kept apart from the header: the moc that reads the suites (and the headers they include) takes
// the script's text for code.

#include "OfficeFixtures.h"

namespace zintu::testing {

QString hostileDocx(const QString& path, const QString& kind) {
    python(R"(import struct, sys, zlib
path, kind = sys.argv[1], sys.argv[2]
W = b'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
def doc(body, prolog=b""):
    return prolog + b"<w:document " + W + b"><w:body>" + body + b"</w:body></w:document>"
def para(text):
    return b"<w:p><w:r><w:t>" + text + b"</w:t></w:r></w:p>"
# Entries as (name, bytes); an alias repeats an earlier entry's name-free data under a new name.
aliases = []
if kind == "inflates":
    data = doc(para(b"a" * (10 << 20)))
elif kind == "overlapping":
    data = doc(para(b"shared"))
    aliases = ["word/styles.xml", "word/settings.xml"]
elif kind == "laughs":
    ents = b'<!ENTITY l0 "lol">' + b"".join(
        b'<!ENTITY l%d "%s">' % (i, b"&l%d;" % (i - 1) * 10) for i in range(1, 10))
    data = doc(para(b"&l9;"), b"<!DOCTYPE w [" + ents + b"]>")
elif kind == "external":
    data = doc(para(b"&h;"), b'<!DOCTYPE w [<!ENTITY h SYSTEM "file:///etc/hostname">]>')
elif kind == "deep":
    data = doc(b"<w:p>" * 100000 + b"<w:r><w:t>deep</w:t></w:r>" + b"</w:p>" * 100000)
packed = zlib.compressobj(9, zlib.DEFLATED, -15)
packed = packed.compress(data) + packed.flush()
crc = zlib.crc32(data)
name = b"word/document.xml"
local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, 0, 0, crc, len(packed), len(data), len(name), 0)
body = local + name + packed
central = b""
for n in [name] + [a.encode() for a in aliases]:
    central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 8, 0, 0, crc, len(packed),
                           len(data), len(n), 0, 0, 0, 0, 0, 0) + n
count = 1 + len(aliases)
end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, len(central), len(body), 0)
open(path, "wb").write(body + central + end)
)",
           {path, kind});
    return path;
}

}  // namespace zintu::testing
