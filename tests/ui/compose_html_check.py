#!/usr/bin/env python3
"""Reads the editor's e-mail HTML back into its rich body.

Input: a JSON file mapping case names to HTML. Output (stdout): a JSON object
mapping each name to {"errors": [...], "body": <rich body JSON>}. An error is
any element or attribute the writer does not produce, any unbalanced tag, and
text outside a paragraph. The body is read as a mail reader would see the
HTML: a non-breaking space is a space, four of them (a tab) four spaces, and a
break at the end of a paragraph is not a line of its own.
"""
import json
import re
import sys
from html.parser import HTMLParser

QUOTE_STYLE = "margin:0 0 0 0.8ex;border-left:1px solid #ccc;padding-left:1ex"
LINES = {"b": "bold", "i": "italic", "u": "underline", "s": "strike"}
LINE_SEPARATOR = "\u2028"


class Reader(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.errors = []
        self.stack = []
        self.blocks = []
        self.paragraph = None  # {"format": {...}, "items": [(text or None for a break, format)]}
        self.lists = []
        self.quote = False
        self.wrapper = "before"
        self.inline = []

    def fail(self, message):
        self.errors.append(message)

    def current_format(self):
        merged = {}
        for entry in self.inline:
            merged.update(entry)
        return merged

    def start_paragraph(self, fmt):
        if self.paragraph is not None:
            self.fail("a paragraph inside a paragraph")
        if self.quote:
            fmt["quote"] = True
        self.paragraph = {"format": fmt, "items": []}

    def end_paragraph(self):
        items = self.paragraph["items"]
        if len(items) == 1 and items[0][0] is None:
            items = []  # the content of an empty paragraph
        while items and items[-1][0] is None:
            items = items[:-1]  # a break at the end draws no line
        runs = []
        for text, fmt in items:
            text = LINE_SEPARATOR if text is None else text
            if not text:
                continue
            if runs and {k: v for k, v in runs[-1].items() if k != "text"} == fmt:
                runs[-1]["text"] += text
            else:
                run = {"text": text}
                run.update(fmt)
                runs.append(run)
        block = dict(self.paragraph["format"])
        block["runs"] = runs
        self.blocks.append(block)
        self.paragraph = None

    def handle_starttag(self, tag, attr_list):
        attrs = dict(attr_list)
        if len(attrs) != len(attr_list):
            self.fail("a repeated attribute in <%s>" % tag)
        if self.wrapper == "after":
            self.fail("an element after the wrapper")
        if tag == "br":
            if attrs:
                self.fail("attributes on <br>")
            if self.paragraph is None:
                self.fail("<br> outside a paragraph")
            else:
                self.paragraph["items"].append((None, self.current_format()))
            return
        self.stack.append(tag)
        if tag == "div" and self.wrapper == "before":
            if attrs != {"dir": "ltr"} or len(self.stack) != 1:
                self.fail("the wrapper is not <div dir=\"ltr\">")
            self.wrapper = "open"
        elif tag == "div":
            style = attrs.pop("style", None)
            if attrs or self.lists:
                self.fail("a paragraph with other attributes or inside a list")
            fmt = {}
            if style is not None:
                match = re.fullmatch(r"margin-left:([1-9][0-9]*)px", style)
                if not match or int(match.group(1)) % 40:
                    self.fail("margin %r" % style)
                else:
                    fmt["indent"] = int(match.group(1)) // 40
            self.start_paragraph(fmt)
        elif tag == "blockquote":
            if attrs != {"style": QUOTE_STYLE} or self.quote or self.lists or self.paragraph is not None:
                self.fail("a blockquote out of place or with other attributes")
            self.quote = True
        elif tag in ("ul", "ol"):
            if attrs or self.paragraph is not None:
                self.fail("a list inside a paragraph or with attributes")
            self.lists.append("bullet" if tag == "ul" else "number")
        elif tag == "li":
            if attrs or not self.lists:
                self.fail("an item outside a list or with attributes")
            fmt = {"list": self.lists[-1] if self.lists else "bullet"}
            if len(self.lists) > 1:
                fmt["indent"] = len(self.lists) - 1
            self.start_paragraph(fmt)
        elif tag in LINES:
            if attrs or self.paragraph is None:
                self.fail("<%s> out of place or with attributes" % tag)
            self.inline.append({LINES[tag]: True})
        elif tag == "span":
            match = re.fullmatch(r"color:(#[0-9a-f]{6})", attrs.get("style", ""))
            if len(attrs) != 1 or not match or self.paragraph is None:
                self.fail("span %r" % attrs)
                self.inline.append({})
            else:
                self.inline.append({"colour": match.group(1)})
        elif tag == "a":
            if list(attrs) != ["href"] or self.paragraph is None:
                self.fail("anchor %r" % attrs)
                self.inline.append({})
            elif not re.match(r"(?i)(https?|mailto):", attrs["href"]):
                self.fail("anchor to %r" % attrs["href"])
                self.inline.append({})
            else:
                self.inline.append({"href": attrs["href"]})
        else:
            self.fail("element <%s>" % tag)

    def handle_startendtag(self, tag, attrs):
        self.fail("self-closing <%s/>" % tag)

    def handle_endtag(self, tag):
        if tag == "br":
            self.fail("</br>")
            return
        if not self.stack or self.stack[-1] != tag:
            self.fail("</%s> does not close %r" % (tag, self.stack[-1:]))
            return
        self.stack.pop()
        if tag == "div" and not self.stack:
            self.wrapper = "after"
        elif tag in ("div", "li"):
            if self.paragraph is not None:
                self.end_paragraph()
        elif tag in ("ul", "ol"):
            self.lists.pop()
        elif tag == "blockquote":
            self.quote = False
        elif tag in LINES or tag in ("span", "a"):
            self.inline.pop()

    def handle_data(self, data):
        if self.paragraph is None:
            self.fail("text outside a paragraph: %r" % data)
            return
        self.paragraph["items"].append((data.replace("\xa0", " "), self.current_format()))

    def handle_comment(self, data):
        self.fail("a comment")

    def handle_decl(self, decl):
        self.fail("a declaration")

    def handle_pi(self, data):
        self.fail("a processing instruction")

    def unknown_decl(self, data):
        self.fail("a declaration")


def read(html):
    reader = Reader()
    reader.feed(html)
    reader.close()
    if reader.stack or reader.wrapper != "after":
        reader.fail("unbalanced: %r still open" % reader.stack)
    blocks = reader.blocks or [{"runs": []}]
    return {"errors": reader.errors, "body": {"version": 1, "blocks": blocks}}


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        cases = json.load(f)
    json.dump({name: read(html) for name, html in cases.items()}, sys.stdout)


if __name__ == "__main__":
    main()
