#!/usr/bin/env python3
"""Reads RFC 822 messages (one file each) with Python's email package and prints a JSON list with a summary of each: every header as
decoded, the addresses, the part tree, the bodies and each file part with its name, Content-ID and size."""
import email
import email.policy
import email.utils
import json
import sys


def addresses(message, name):
    values = message.get_all(name, [])
    return [{"name": n, "mail": m} for n, m in email.utils.getaddresses([str(v) for v in values])]


def tree(part):
    node = {"type": part.get_content_type()}
    if part.is_multipart():
        node["parts"] = [tree(p) for p in part.iter_parts()]
    return node


def summary_of(path):
    with open(path, "rb") as f:
        raw = f.read()
    message = email.message_from_bytes(raw, policy=email.policy.default)
    summary = {
        "header_names": [k for k in message.keys()],
        "headers": {k.lower(): str(v) for k, v in message.items()},
        "from": addresses(message, "From"),
        "to": addresses(message, "To"),
        "cc": addresses(message, "Cc"),
        "bcc": addresses(message, "Bcc"),
        "reply_to": addresses(message, "Reply-To"),
        "tree": tree(message),
        "defects": [type(d).__name__ for d in message.defects],
        "files": [],
        "long_lines": any(len(line) > 998 for line in raw.split(b"\r\n")),
        "bare_lf": b"\n" in raw.replace(b"\r\n", b""),
    }
    for part in message.walk():
        if part.is_multipart():
            summary["defects"] += [type(d).__name__ for d in part.defects]
            continue
        disposition = part.get_content_disposition()
        if part.get_content_type() == "text/plain" and disposition is None:
            summary["text"] = part.get_content().replace("\r\n", "\n")
        elif part.get_content_type() == "text/html" and disposition is None:
            summary["html"] = part.get_content().replace("\r\n", "\n")
        else:
            cid = part.get("Content-ID")
            summary["files"].append({
                "type": part.get_content_type(),
                "disposition": disposition,
                "filename": part.get_filename(),
                "content_id": str(cid).strip("<>") if cid else None,
                "size": len(part.get_payload(decode=True)),
                "data": part.get_payload(decode=True).decode("latin-1"),
            })
    return summary


json.dump([summary_of(path) for path in sys.argv[1:]], sys.stdout)
