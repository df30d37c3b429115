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
