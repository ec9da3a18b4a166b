#!/usr/bin/env python3
"""Reads one sent message as a mail reader does and prints what the compose
test checks, as JSON: the To recipients ({"name", "address"} each), the
subject, the HTML part and each attachment's bytes in base64 by file name."""
import base64
import json
import sys
from email import policy
from email.parser import BytesParser
from email.utils import getaddresses


def main(path):
    with open(path, "rb") as f:
        message = BytesParser(policy=policy.default).parse(f)
    to = [{"name": name, "address": address} for name, address in getaddresses(message.get_all("To", []))]
    html = ""
    attachments = {}
    for part in message.walk():
        if part.is_multipart():
            continue
        name = part.get_filename()
        if name:
            attachments[name] = base64.b64encode(part.get_payload(decode=True) or b"").decode("ascii")
        elif part.get_content_type() == "text/html":
            html += part.get_content()
    print(json.dumps({"to": to, "subject": str(message.get("Subject", "")), "html": html,
                      "attachments": attachments}))


if __name__ == "__main__":
    main(sys.argv[1])
