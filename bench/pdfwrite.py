"""The PDF writer the bench scripts share: objects numbered from 1 in the order given, a classic
cross-reference table and a trailer naming the catalog."""


def write_pdf(path, objects, root=1, header=b"%PDF-1.7\n"):
    with open(path, "wb") as f:
        f.write(header)
        offsets = []
        for number, body in enumerate(objects, 1):
            offsets.append(f.tell())
            f.write(b"%d 0 obj\n" % number + body + b"\nendobj\n")
        xref = f.tell()
        f.write(b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1))
        f.write(b"".join(b"%010d 00000 n \n" % offset for offset in offsets))
        f.write(b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, root, xref))


def write_pages_pdf(path, contents, font=b"Helvetica"):
    """Letter pages, one per content stream in `contents` (bytes, or (bytes, extra stream keys)),
    drawing with /F1, a base-14 `font` in WinAnsiEncoding."""
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", None,
               b"<< /Type /Font /Subtype /Type1 /BaseFont /%s /Encoding /WinAnsiEncoding >>" % font]
    kids = []
    for content in contents:
        data, keys = content if isinstance(content, tuple) else (content, b"")
        page = len(objects) + 1
        kids.append(b"%d 0 R" % page)
        objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                       b"/Resources << /Font << /F1 3 0 R >> >> /Contents %d 0 R >>" % (page + 1))
        objects.append(b"<< /Length %d%s >>\nstream\n%s\nendstream" % (len(data), keys, data))
    objects[1] = b"<< /Type /Pages /Kids [" + b" ".join(kids) + b"] /Count %d >>" % len(kids)
    write_pdf(path, objects, header=b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")


def write_text_pdf(path, count, compress=False):
    """`count` Letter pages of 50 lines of text each in a base-14 font, each page's content stored
    plain or, with `compress`, Flate-compressed as most writers store it."""
    import zlib

    def pages():
        for n in range(count):
            lines = b"".join(b"BT /F1 10 Tf 50 %d Td (Page %d line %d: the quick brown fox jumps over the lazy dog) Tj ET\n"
                             % (760 - 14 * i, n + 1, i) for i in range(50))
            yield (zlib.compress(lines), b" /Filter /FlateDecode") if compress else lines

    write_pages_pdf(path, pages())
