#!/usr/bin/env python3
"""Reads a message in Internet message form with Python's own e-mail parser
and prints what it holds as JSON: the addresses of each address header, the
subject and reply headers, the text of the body and, per attachment, its file
name, type, size and SHA-256. The outgoing tests compare this with the draft
they wrote, so the message is checked by a parser that is not ours."""

import email
import email.policy
import hashlib
import json
import sys


def addresses(message, name):
    header = message[name]
    if header is None:
        return []
    return [[a.display_name, a.addr_spec] for a in header.addresses]


def main():
    with open(sys.argv[1], "rb") as f:
        message = email.message_from_binary_file(f, policy=email.policy.default)
    body = message.get_body(preferencelist=("plain", "html"))
    attachments = []
    for part in message.iter_attachments():
        data = part.get_payload(decode=True)
        attachments.append({
            "filename": part.get_filename(),
            "mimeType": part.get_content_type(),
            "size": len(data),
            "sha256": hashlib.sha256(data).hexdigest(),
        })
    summary = {
        "defects": [type(d).__name__ for part in message.walk() for d in part.defects],
        "from": addresses(message, "From"),
        "to": addresses(message, "To"),
        "cc": addresses(message, "Cc"),
        "bcc": addresses(message, "Bcc"),
        "subject": str(message["Subject"] or ""),
        "inReplyTo": str(message["In-Reply-To"] or ""),
        "references": str(message["References"] or ""),
        "bodyType": body.get_content_type() if body is not None else "",
        "body": body.get_content() if body is not None else "",
        "attachments": attachments,
    }
    json.dump(summary, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
