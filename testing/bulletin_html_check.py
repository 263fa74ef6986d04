#!/usr/bin/env python3
"""Reads an HTML bulletin with Python's HTML parser and prints what a browser
would take from it: the title, then one line per table row with the cells'
texts separated by tabs.  Exits 1, with the reason on standard error, when
the document does not parse cleanly: an end tag that closes no open element,
elements left open, text outside the document, or a "&" that starts no
character reference.

    bulletin_html_check.py FILE [ENCODING]     (ENCODING default cp437)
"""
import html
import re
import sys
from html.parser import HTMLParser

VOID = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "track", "wbr"}
# A "&" must start a named, decimal or hexadecimal character reference.
REFERENCE = re.compile(r"&(#[0-9]+;|#[xX][0-9a-fA-F]+;|[A-Za-z][A-Za-z0-9]*;)")


class Checker(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.open = []
        self.problems = []
        self.title = None
        self.rows = []
        self.cell = None
        self.row = None
        self.in_title = False

    def handle_starttag(self, tag, attrs):
        if tag not in VOID:
            self.open.append(tag)
        if tag == "title":
            self.in_title = True
            self.title = ""
        elif tag == "tr":
            self.row = []
        elif tag in ("td", "th"):
            self.cell = ""

    def handle_endtag(self, tag):
        if tag in VOID:
            return
        if not self.open or self.open[-1] != tag:
            self.problems.append("</%s> closes %s" % (tag, self.open[-1] if self.open else "nothing"))
            return
        self.open.pop()
        if tag == "title":
            self.in_title = False
        elif tag in ("td", "th") and self.row is not None:
            self.row.append(self.cell)
            self.cell = None
        elif tag == "tr":
            self.rows.append(self.row)
            self.row = None

    def handle_data(self, data):
        if self.in_title:
            self.title += data
        elif self.cell is not None:
            self.cell += data
        elif data.strip() and "html" not in self.open:
            self.problems.append("text outside the document: %r" % data.strip())


def main():
    path = sys.argv[1]
    encoding = sys.argv[2] if len(sys.argv) > 2 else "cp437"
    text = open(path, "rb").read().decode(encoding)
    for m in re.finditer("&", text):
        if not REFERENCE.match(text, m.start()):
            sys.stderr.write("bare & at %d: %r\n" % (m.start(), text[m.start():m.start() + 12]))
            return 1
    checker = Checker()
    checker.feed(text)
    checker.close()
    if checker.open:
        checker.problems.append("left open: " + " ".join(checker.open))
    if checker.problems:
        sys.stderr.write("\n".join(checker.problems) + "\n")
        return 1
    print("title\t" + (checker.title or ""))
    for row in checker.rows:
        print("\t".join(row))
    return 0


if __name__ == "__main__":
    sys.exit(main())
