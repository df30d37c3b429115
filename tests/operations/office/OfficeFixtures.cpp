// Kept apart from the header: the moc that reads the suites (and the headers they include) takes
// the script's text for code.

#include "OfficeFixtures.h"

namespace zintu::testing {

// Writes a DOCX with a single deflated part, word/document.xml, shaped by kind: "inflates" packs
// 10 MiB of one letter into about ten kilobytes, "overlapping" lists the same bytes under three
// names, "laughs" nests entities, "external" points an entity at a local file, and "deep" opens
// 100,000 paragraphs inside one another. The package has no content types or relationships part,
// so a reader has to find the body by its usual name. A kind outside these five leaves data unset,
// and the script stops with a NameError before the file is opened.
QString hostileDocx(const QString& path, const QString& kind) {
    // The zip records are packed by hand so that several names can share one entry. The last field
    // of a central record is the offset of its local header, 0 for the body and both aliases, so
    // three names lead to one piece of data. Window bits of -15 give the raw deflate stream a zip
    // entry holds, while the checksum and full length come from the unpacked data. In "laughs", l0
    // is three letters and the nine entities after it repeat their predecessor ten times, so &l9;
    // stands for three billion characters, declared in about half a kilobyte.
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
    // Handing the path back lets a caller create the file and pass it on in one expression.
    return path;
}

QString embeddedPastTheBudget(const QString& path) {
    // The file is written twice. The first pass has an empty thumbnail and shows how large the
    // package is without padding; the second replaces it with one padded to len(inner) × 3 / 2000
    // bytes, about 4720, which times 1000 is one and a half times the inner size. The padding is
    // random and stored, so it adds its exact length, where repeated bytes would deflate to almost
    // nothing. In the outer package the inner one is deflated, and that keeps the file this small.
    // The assertion stops the script if the budget leaves the range of 1.2 to 1.8 times the inner
    // size.
    python(R"(import io, os, sys, zipfile
path = sys.argv[1]
W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
R = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
def rels(kind, target):
    return ('<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="r1" Type="%s%s" Target="%s"/></Relationships>' % (R, kind, target))
body = '<w:document %s><w:body>%s</w:body></w:document>'
inner = io.BytesIO()
with zipfile.ZipFile(inner, 'w', zipfile.ZIP_STORED) as z:
    z.writestr('_rels/.rels', rels('officeDocument', 'word/document.xml'))
    z.writestr('word/document.xml', body % (W, '<!--' + 'x' * (3 << 20) + '-->'))
inner = inner.getvalue()
def write(pad):
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr('_rels/.rels', rels('officeDocument', 'word/document.xml'))
        z.writestr('word/_rels/document.xml.rels', rels('package', 'embeddings/inner.docx'))
        z.writestr('word/document.xml', body % (W, '<w:p><w:r><w:t>Short body.</w:t></w:r></w:p>'))
        z.writestr('word/embeddings/inner.docx', inner)
        z.writestr('docProps/thumbnail.jpeg', os.urandom(pad), zipfile.ZIP_STORED)
write(0)
write(max(0, len(inner) * 3 // 2000 - os.path.getsize(path)))
budget = os.path.getsize(path) * 1000
assert len(inner) * 1.2 < budget < len(inner) * 1.8, (len(inner), budget)
)",
           {path});
    // The same path as given, for use in the calling expression, as in hostileDocx.
    return path;
}

void packagesPastTheirText(const QString& folder) {
    // One large part is 20 writes of 150,000 six-byte words, 18,000,000 bytes, streamed so that
    // the script doesn't hold it whole; being repetitive, it deflates to a small file. chain(4)
    // puts four wrappers around the large DOCX, five packages in all, and chain(5) makes six
    // around a short one. The wrappers store their content, so nesting adds little size. The bound
    // body is made by replacing the exact tags <w:p> and </w:p> in short, so an attribute added to
    // that paragraph would leave it unwrapped without an error. Relationship targets are relative
    // to word/, which is why the custom XML path starts with "../".
    python(R"(import io, sys, zipfile
folder = sys.argv[1]
W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
R = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
O = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
     'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
     'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
     'xmlns:meta="urn:oasis:names:tc:opendocument:xmlns:meta:1.0"')
def rels(*items):
    return ('<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' +
        ''.join('<Relationship Id="r%d" Type="%s%s" Target="%s"/>' % (i, R, t, target)
                for i, (t, target) in enumerate(items)) + '</Relationships>')
short = '<w:document %s><w:body><w:p><w:r><w:t>Short body.</w:t></w:r></w:p></w:body></w:document>' % W
# 18 million characters, a piece at a time.
def large(z, name, head, tail):
    with z.open(name, 'w') as f:
        f.write(head.encode())
        for i in range(20): f.write(b'words ' * 150000)
        f.write(tail.encode())
def docx(name, part, kind, head, tail):
    with zipfile.ZipFile(folder + '/' + name, 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr('[Content_Types].xml', '<Types/>')
        z.writestr('_rels/.rels', rels(('officeDocument', 'word/document.xml')))
        z.writestr('word/_rels/document.xml.rels', rels((kind, part)))
        z.writestr('word/document.xml', short)
        large(z, 'word/' + part, head, tail)
docx('header.docx', 'header1.xml', 'header', '<w:hdr %s><w:p><w:r><w:t>' % W, '</w:t></w:r></w:p></w:hdr>')
docx('notes.docx', 'footnotes.xml', 'footnotes',
     '<w:footnotes %s><w:footnote w:id="1"><w:p><w:del><w:r><w:delText>' % W,
     '</w:delText></w:r></w:del></w:p></w:footnote></w:footnotes>')
docx('chunk.docx', 'afchunk.htm', 'aFChunk', '<html><body><p>', '</p></body></html>')
# A DOCX embedded in one (stored, as Word stores its embeddings), and custom XML data beside a body.
inner = io.BytesIO()
with zipfile.ZipFile(inner, 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('[Content_Types].xml', '<Types/>')
    z.writestr('_rels/.rels', rels(('officeDocument', 'word/document.xml')))
    large(z, 'word/document.xml', '<w:document %s><w:body><w:p><w:r><w:t>' % W,
          '</w:t></w:r></w:p></w:body></w:document>')
bound = short.replace('<w:p>', '<w:sdt><w:sdtPr><w:dataBinding w:xpath="/data[1]/v[1]" w:storeItemID="{1}"/>'
                      '</w:sdtPr><w:sdtContent><w:p>').replace('</w:p>', '</w:p></w:sdtContent></w:sdt>')
# Packages each embedded in the next: the deepest the count reads, holding the 18 million
# characters, and one level deeper, holding only the short body.
def embedding(data):
    out = io.BytesIO()
    with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr('[Content_Types].xml', '<Types/>')
        z.writestr('_rels/.rels', rels(('officeDocument', 'word/document.xml')))
        z.writestr('word/_rels/document.xml.rels', rels(('package', 'embeddings/inner.docx')))
        z.writestr('word/document.xml', short)
        z.writestr('word/embeddings/inner.docx', data, zipfile.ZIP_STORED)
    return out.getvalue()
def chain(levels, bottom):
    for i in range(levels): bottom = embedding(bottom)
    return bottom
shortDocx = io.BytesIO()
with zipfile.ZipFile(shortDocx, 'w') as z:
    z.writestr('[Content_Types].xml', '<Types/>')
    z.writestr('_rels/.rels', rels(('officeDocument', 'word/document.xml')))
    z.writestr('word/document.xml', short)
open(folder + '/deepest.docx', 'wb').write(chain(4, inner.getvalue()))
open(folder + '/deeper.docx', 'wb').write(chain(5, shortDocx.getvalue()))
for name, part, kind, data, body in [
        ('embedded.docx', 'embeddings/inner.docx', 'package', inner.getvalue(), short),
        ('data.docx', '../customXml/item1.xml', 'customXml', None, short),
        ('bound.docx', '../customXml/item1.xml', 'customXml', None, bound)]:
    with zipfile.ZipFile(folder + '/' + name, 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr('[Content_Types].xml', '<Types/>')
        z.writestr('_rels/.rels', rels(('officeDocument', 'word/document.xml')))
        z.writestr('word/_rels/document.xml.rels', rels((kind, part)))
        z.writestr('word/document.xml', body)
        if data: z.writestr('word/' + part, data, zipfile.ZIP_STORED)
        else: large(z, 'customXml/item1.xml', '<data><v>', '</v></data>')
def odf(name, kind, content, styles=None, meta=None):
    with zipfile.ZipFile(folder + '/' + name, 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr('mimetype', 'application/vnd.oasis.opendocument.' + kind, zipfile.ZIP_STORED)
        head = '<office:document-content %s><office:body><office:text><text:p>' % O
        tail = '</text:p></office:text></office:body></office:document-content>'
        if content: z.writestr('content.xml', head + 'Short body.' + tail)
        else: large(z, 'content.xml', head, tail)
        if styles:
            large(z, 'styles.xml', '<office:document-styles %s><office:master-styles><style:master-page>'
                  '<style:header><text:p>' % O,
                  '</text:p></style:header></style:master-page></office:master-styles></office:document-styles>')
        if meta:
            large(z, 'meta.xml', '<office:document-meta %s><office:meta><meta:description>' % O,
                  '</meta:description></office:meta></office:document-meta>')
odf('content.odt', 'text', False)
odf('styles.odt', 'text', True, True)
odf('meta.odt', 'text', True, meta=True)
odf('sheet.odt', 'spreadsheet', True)
for name, main, xml in [('book.docx', 'xl/workbook.xml', '<workbook xmlns="http://schemas.openxmlformats.org/'
                         'spreadsheetml/2006/main"/>'),
                        ('slides.docx', 'ppt/presentation.xml', '<p:presentation xmlns:p="http://schemas.'
                         'openxmlformats.org/presentationml/2006/main"/>')]:
    with zipfile.ZipFile(folder + '/' + name, 'w') as z:
        z.writestr('[Content_Types].xml', '<Types/>')
        z.writestr('_rels/.rels', rels(('officeDocument', main)))
        z.writestr(main, xml)
with zipfile.ZipFile(folder + '/fine.docx', 'w') as z:
    z.writestr('[Content_Types].xml', '<Types/>')
    z.writestr('word/document.xml', short)
)",
           {folder});
}

// Writes two small documents into the folder, for telling shown text from hidden and body text
// from the parts around it. In parts.docx the body shows "Opening words.", "Before", "after.",
// "Kept words" and "Closing words."; a header, a footer, a footnote and an endnote hold their own
// words in separate parts. The run "Concealed" and the paragraph "Unseen paragraph" are marked as
// vanished, while "Kept words" carries the same mark switched off with the value 0, so looking for
// the element alone would drop it. In hidden.odt a character style hides "Masked", which leaves
// "Shown words."
void runningPartsAndHiddenText(const QString& folder) {
    // The parts hang together by their ids: the section properties at the end of the body name the
    // header as h and the footer as f, and the relationships written from kinds have to use the
    // same letters. The note references in the body carry id 1, as the notes themselves do. A part
    // added to parts needs an entry in kinds too, or building the content types fails on the
    // lookup. The xml:space attribute keeps the spaces at the ends of "Before " and " after.", so
    // with the hidden run between them left out two spaces meet.
    python(R"(import sys, zipfile
folder = sys.argv[1]
W = ('xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" '
     'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"')
R = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
C = 'application/vnd.openxmlformats-officedocument.wordprocessingml.'
def p(t, props=''):
    return '<w:p><w:r><w:rPr>%s</w:rPr><w:t xml:space="preserve">%s</w:t></w:r></w:p>' % (props, t)
def notes(kind):
    return ('<w:%ss %s><w:%s w:id="1"><w:p><w:r><w:%sRef/></w:r><w:r><w:t xml:space="preserve"> %s words'
            '</w:t></w:r></w:p></w:%s></w:%ss>' % (kind, W, kind, kind, kind.capitalize(), kind, kind))
body = (p('Opening words.') + '<w:p><w:r><w:t xml:space="preserve">Before </w:t></w:r>'
    '<w:r><w:rPr><w:vanish/></w:rPr><w:t>Concealed</w:t></w:r><w:r><w:t xml:space="preserve"> after.</w:t></w:r>'
    '<w:r><w:footnoteReference w:id="1"/></w:r><w:r><w:endnoteReference w:id="1"/></w:r></w:p>' +
    p('Unseen paragraph', '<w:vanish/>') + p('Kept words', '<w:vanish w:val="0"/>') + p('Closing words.') +
    '<w:sectPr><w:headerReference w:type="default" r:id="h"/><w:footerReference w:type="default" r:id="f"/>'
    '</w:sectPr>')
parts = {'document': '<w:document %s><w:body>%s</w:body></w:document>' % (W, body),
         'header1': '<w:hdr %s>%s</w:hdr>' % (W, p('Running head')),
         'footer1': '<w:ftr %s>%s</w:ftr>' % (W, p('Running foot')),
         'footnotes': notes('footnote'), 'endnotes': notes('endnote')}
kinds = {'header1': ('h', 'header'), 'footer1': ('f', 'footer'), 'footnotes': ('n', 'footnotes'),
         'endnotes': ('e', 'endnotes')}
with zipfile.ZipFile(folder + '/parts.docx', 'w') as z:
    z.writestr('[Content_Types].xml', '<Types xmlns="http://schemas.openxmlformats.org/package/2006/'
        'content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.'
        'relationships+xml"/><Default Extension="xml" ContentType="application/xml"/>' +
        ''.join('<Override PartName="/word/%s.xml" ContentType="%s%s+xml"/>' % (n, C, 'document.main'
                if n == 'document' else kinds[n][1]) for n in parts) + '</Types>')
    z.writestr('_rels/.rels', '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/'
        'relationships"><Relationship Id="r1" Type="%sofficeDocument" Target="word/document.xml"/>'
        '</Relationships>' % R)
    z.writestr('word/_rels/document.xml.rels', '<Relationships xmlns="http://schemas.openxmlformats.org/'
        'package/2006/relationships">' + ''.join('<Relationship Id="%s" Type="%s%s" Target="%s.xml"/>' %
        (i, R, k, n) for n, (i, k) in kinds.items()) + '</Relationships>')
    for n, xml in parts.items(): z.writestr('word/%s.xml' % n, xml)
O = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
     'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
     'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
     'xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" office:version="1.3"')
with zipfile.ZipFile(folder + '/hidden.odt', 'w') as z:
    z.writestr('mimetype', 'application/vnd.oasis.opendocument.text')
    z.writestr('META-INF/manifest.xml', '<manifest:manifest %s><manifest:file-entry manifest:full-path="/" '
        'manifest:media-type="application/vnd.oasis.opendocument.text"/><manifest:file-entry '
        'manifest:full-path="content.xml" manifest:media-type="text/xml"/></manifest:manifest>' % O)
    z.writestr('content.xml', '<office:document-content %s><office:automatic-styles><style:style '
        'style:name="H" style:family="text"><style:text-properties text:display="none"/></style:style>'
        '</office:automatic-styles><office:body><office:text><text:p>Shown <text:span text:style-name="H">'
        'Masked</text:span>words.</text:p></office:text></office:body></office:document-content>' % O)
)",
           {folder});
}

// An OpenDocument text (argument 1) with sections not displayed, hidden on a condition of a user
// field and shown on one that fails, a hidden section inside a shown one, and paragraphs hidden by
// a hidden-paragraph field (one of two of the same words) or kept by one whose condition fails; and
// hidden sections, paragraphs and hidden-text fields in a footnote, an endnote, a table cell, a
// frame, a list item and the page's header and footer.
void hiddenOpenDocumentParts(const QString& path) {
    // The stored is-hidden flag and the condition disagree on purpose in two paragraphs: the first
    // "Repeated words" has a true condition but the flag false, and "Kept paragraph words" has a
    // false condition but the flag true. Going by the flag alone gets both wrong. The field Shown
    // is declared as 1 in content.xml, yet conditions in the header and footer, which live in
    // styles.xml, use it as well; Unread is not declared at all. Apart from the repeated pair, the
    // wording names its place, as in "Cell section words", so a stray or lost piece can be traced
    // to where it stood.
    python(R"(import sys, zipfile
ns = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
      'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
      'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
      'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
      'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" '
      'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
      'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
      'xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" '
      'xmlns:ooow="http://openoffice.org/2004/writer" office:version="1.3"')
hide = lambda c, h='true': '<text:hidden-paragraph text:condition="%s" text:is-hidden="%s"/>' % (c, h)
def section(name, words, display='text:display="none"'):
    return '<text:section text:name="%s" %s><text:p>%s</text:p></text:section>' % (name, display, words)
def field(condition, value):
    return ('<text:hidden-text text:condition="%s" text:string-value="%s" text:is-hidden="true">%s'
            '</text:hidden-text>' % (condition, value, value))
def note(kind, mark, body):
    return ('<text:note text:id="%s" text:note-class="%s"><text:note-citation>%s</text:note-citation>'
            '<text:note-body>%s</text:note-body></text:note>' % (kind, kind, mark, body))
shown_if = 'text:display="condition" text:condition="ooow:Shown == 1"'
body = ('<text:user-field-decls><text:user-field-decl office:value-type="float" office:value="1" '
    'text:name="Shown"/></text:user-field-decls><text:p>Visible before' +
    note('footnote', '1', '<text:p>Footnote words</text:p>' + section('Fn', 'Footnote section words') +
         section('FnCond', 'Footnote condition words', shown_if) +
         '<text:p>Footnote paragraph words' + hide('ooow:TRUE') + '</text:p>') +
    note('endnote', '2', '<text:p>Endnote words</text:p>' + section('En', 'Endnote section words')) +
    '</text:p><text:section text:name="Secret &amp; one" text:display="none"><text:p>Hidden section words</text:p>'
    '</text:section><text:section text:name="Cond" text:display="condition" '
    'text:condition="ooow:Shown == 1"><text:p>Conditional section words</text:p></text:section>'
    '<text:section text:name="Kept" text:display="condition" text:condition="ooow:Shown == 0">'
    '<text:p>Kept section words</text:p><text:section text:name="Inner" text:display="none">'
    '<text:p>Nested hidden words</text:p></text:section></text:section>'
    '<text:p>Repeated words' + hide('ooow:TRUE', 'false') + '</text:p><text:p>Repeated words</text:p>'
    '<text:p>Hidden paragraph words' + hide('ooow:1 EQ 1') + '</text:p>'
    '<text:p>Kept paragraph words' + hide('ooow:1 == 0') + '</text:p>'
    '<table:table table:name="T"><table:table-column/><table:table-row><table:table-cell>'
    '<text:p>Cell words</text:p>' + section('Cell', 'Cell section words') +
    '</table:table-cell></table:table-row></table:table>'
    '<text:p><draw:frame draw:name="F" text:anchor-type="paragraph" svg:width="6cm" svg:height="2cm">'
    '<draw:text-box><text:p>Frame words</text:p>' + section('Frame', 'Frame section words') +
    '</draw:text-box></draw:frame>Anchor words</text:p>'
    '<text:list><text:list-item><text:p>Item words</text:p>' + section('Item', 'Item section words') +
    '</text:list-item></text:list>'
    '<text:p>Field words ' + field('ooow:Shown == 1', 'Concealed value') + field('ooow:Unread == 1', 'Unread value') +
    '</text:p><text:p>Visible after</text:p>')
styles = ('<office:document-styles %s><office:automatic-styles><style:page-layout style:name="L">'
    '<style:page-layout-properties fo:page-width="21cm" fo:page-height="29.7cm"/><style:header-style/>'
    '<style:footer-style/></style:page-layout></office:automatic-styles><office:master-styles>'
    '<style:master-page style:name="Standard" style:page-layout-name="L"><style:header>'
    '<text:p>Header words</text:p>' + section('Head', 'Header section words') +
    '<text:p>Header paragraph words' + hide('ooow:Shown == 1') + '</text:p></style:header><style:footer>'
    '<text:p>Footer words</text:p>' + section('Foot', 'Footer section words', shown_if) +
    '</style:footer></style:master-page></office:master-styles></office:document-styles>') % ns
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('mimetype', 'application/vnd.oasis.opendocument.text')
    z.writestr('META-INF/manifest.xml', '<manifest:manifest %s><manifest:file-entry manifest:full-path="/" '
        'manifest:media-type="application/vnd.oasis.opendocument.text"/><manifest:file-entry '
        'manifest:full-path="content.xml" manifest:media-type="text/xml"/><manifest:file-entry '
        'manifest:full-path="styles.xml" manifest:media-type="text/xml"/></manifest:manifest>' % ns)
    z.writestr('content.xml', '<office:document-content %s><office:body><office:text>%s</office:text>'
        '</office:body></office:document-content>' % (ns, body))
    z.writestr('styles.xml', styles)
)",
           {path});
}

// A DOCX (argument 1) and an OpenDocument text (argument 2) of one paragraph for each further
// argument, the last one right to left.
void documentsOfLines(const QString& docx, const QString& odt, const QStringList& lines) {
    // The paths take the first two arguments, so the lines start at the third. After the loop p is
    // still the last paragraph added, and that one gets the bidi mark; with no lines p would not
    // exist, and the script would stop before saving either file. The OpenDocument text marks the
    // same paragraph by giving style R, with writing mode rl-tb, to the index len(lines) - 1. Its
    // XML is put together as plain text, so a line such as "a < b" has to be escaped there, while
    // python-docx does that itself for the DOCX.
    python(R"(import sys, zipfile
from docx import Document
from docx.oxml import OxmlElement
from xml.sax.saxutils import escape
lines = sys.argv[3:]
d = Document()
for line in lines: p = d.add_paragraph(line)
p._p.get_or_add_pPr().append(OxmlElement('w:bidi'))
d.save(sys.argv[1])
ns = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
      'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
      'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
      'xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" office:version="1.3"')
styles = ('<office:automatic-styles><style:style style:name="R" style:family="paragraph">'
          '<style:paragraph-properties style:writing-mode="rl-tb"/></style:style></office:automatic-styles>')
body = ''.join('<text:p%s>%s</text:p>' % (' text:style-name="R"' if i == len(lines) - 1 else '', escape(l))
               for i, l in enumerate(lines))
with zipfile.ZipFile(sys.argv[2], 'w') as z:
    z.writestr('mimetype', 'application/vnd.oasis.opendocument.text')
    z.writestr('META-INF/manifest.xml', '<manifest:manifest %s><manifest:file-entry manifest:full-path="/" '
        'manifest:media-type="application/vnd.oasis.opendocument.text"/><manifest:file-entry '
        'manifest:full-path="content.xml" manifest:media-type="text/xml"/></manifest:manifest>' % ns)
    z.writestr('content.xml', '<office:document-content %s>%s<office:body><office:text>%s</office:text>'
        '</office:body></office:document-content>' % (ns, styles, body))
)",
           QStringList{docx, odt} + lines);
}

}  // namespace zintu::testing
