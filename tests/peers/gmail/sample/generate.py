#!/usr/bin/env python3
"""Writes the sample mailbox of the Gmail test peer: one folder per account with .eml files and a
manifest.json (labels of each file, user labels with colours, send-as aliases).

The output is deterministic; run it again after changing it and commit the result:
    python3 tests/peers/gmail/sample/generate.py
"""

import base64
import datetime as dt
import json
import os
import random
import shutil
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
BASE = dt.datetime(2024, 6, 3, 9, 0, tzinfo=dt.timezone.utc)  # the newest message is around this date

PEOPLE = [
    ("Bob Builder", "bob@builders.example"),
    ("Carol Díaz", "carol@example.org"),
    ("Dan Okafor", "dan@okafor.example"),
    ("Erin Walsh", "erin@walsh.example"),
    ("Frank Müller", "frank@example.de"),
    ("Grace Lee", "grace@studio.example"),
    ("Hiro Tanaka", "hiro@example.jp"),
    ("Ines Silva", "ines@example.pt"),
    ("Jon Berg", "jon@berg.example"),
    ("Kim Novak", "kim@example.net"),
]
NEWSLETTERS = [
    ("Weekly Digest", "digest@news.example", "CATEGORY_UPDATES"),
    ("Shop Deals", "deals@shop.example", "CATEGORY_PROMOTIONS"),
    ("Forum Notifications", "noreply@forum.example", "CATEGORY_FORUMS"),
    ("Friendly Network", "notify@social.example", "CATEGORY_SOCIAL"),
]
TOPICS = [
    "Quarterly planning", "Budget review", "Team offsite", "Release notes draft", "Design critique",
    "Hiring pipeline", "Customer feedback", "Server migration", "Conference travel", "Weekend plans",
    "Book club", "Birthday party", "Apartment viewing", "Garden project", "Recipe swap",
    "Invoice question", "Contract renewal", "Onboarding checklist", "Security audit", "Photo album",
]
WORDS = ("the a project plan update meeting schedule notes review draft idea question answer time week "
         "morning afternoon team document budget travel picture summary details next steps thanks please "
         "share call agenda deadline status progress launch feature issue fix test data report").split()

# Small but valid attachment bytes.
PDF = (b"%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
       b"3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 100]>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n")


def png(width, height, rgb):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b"".join(b"\x00" + bytes(rgb) * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def b64_lines(data):
    text = base64.b64encode(data).decode()
    return [text[i:i + 76] for i in range(0, len(text), 76)]


def mail_date(when):
    return when.strftime("%a, %d %b %Y %H:%M:%S +0000")


def encoded_word(text):
    """RFC 2047 for headers with non-ASCII text; plain ASCII stays as it is."""
    try:
        text.encode("ascii")
        return text
    except UnicodeEncodeError:
        return "=?UTF-8?B?" + base64.b64encode(text.encode()).decode() + "?="


def address(name, email):
    return f"{encoded_word(name)} <{email}>" if name else email


class Mailbox:
    def __init__(self, email, name, domain_seed):
        self.email = email
        self.name = name
        self.rng = random.Random(domain_seed)
        self.files = {}  # file name -> (bytes, labels)
        self.counter = 0

    def sentence(self, n=None):
        words = [self.rng.choice(WORDS) for _ in range(n or self.rng.randint(6, 14))]
        return " ".join(words).capitalize() + "."

    def paragraph(self):
        return " ".join(self.sentence() for _ in range(self.rng.randint(2, 4)))

    def add(self, headers, body_lines, labels):
        self.counter += 1
        name = f"{self.counter:04d}.eml"
        lines = [f"{k}: {v}" for k, v in headers] + [""] + body_lines + [""]
        self.files[name] = ("\r\n".join(lines).encode("utf-8"), labels)
        return name

    def base_headers(self, sender, to, subject, when, msgid, reply_to_ids=()):
        h = [("From", sender), ("To", to), ("Subject", encoded_word(subject)), ("Date", mail_date(when)),
             ("Message-ID", f"<{msgid}>"), ("MIME-Version", "1.0")]
        if reply_to_ids:
            h.append(("In-Reply-To", f"<{reply_to_ids[-1]}>"))
            h.append(("References", " ".join(f"<{i}>" for i in reply_to_ids)))
        return h

    def write(self, folder, manifest):
        path = os.path.join(HERE, folder)
        shutil.rmtree(path, ignore_errors=True)
        os.makedirs(path)
        for name, (data, labels) in sorted(self.files.items()):
            with open(os.path.join(path, name), "wb") as f:
                f.write(data)
        # One line per message file keeps the manifest short and easy to read in a diff.
        text = json.dumps(manifest, indent=1, ensure_ascii=False)[:-2]
        entries = [f" {json.dumps(name)}: {json.dumps(labels)}" for name, (data, labels) in sorted(self.files.items())]
        text += ',\n "messages": {\n' + ",\n".join(" " + e for e in entries) + "\n }\n}\n"
        with open(os.path.join(path, "manifest.json"), "w") as f:
            f.write(text)


def conversation(box, when, topic, partner, length, labels_extra, tag):
    """A thread of plain text messages between the owner and one or two people."""
    ids = []
    me = address(box.name, box.email)
    for i in range(length):
        from_me = i % 2 == 1
        sender = me if from_me else address(*partner)
        to = address(*partner) if from_me else me
        subject = topic if i == 0 else "Re: " + topic
        msgid = f"{tag}-{i}@{box.email.split('@')[1] if from_me else partner[1].split('@')[1]}"
        headers = box.base_headers(sender, to, subject, when, msgid, tuple(ids))
        headers.append(("Content-Type", "text/plain; charset=UTF-8"))
        headers.append(("Content-Transfer-Encoding", "8bit"))
        body = [f"Hi {(box.name if not from_me else partner[0]).split()[0]},", "", box.paragraph(), "",
                box.paragraph(), ""]
        if ids:
            body += ["", f"On {mail_date(when - dt.timedelta(hours=5))}, someone wrote:", "> " + box.sentence()]
        body += ["", "-- ", (box.name if from_me else partner[0])]
        labels = ["SENT"] if from_me else ["INBOX"] + labels_extra
        if not from_me and box.rng.random() < 0.35 and i == length - 1:
            labels.append("UNREAD")
        box.add(headers, body, labels)
        ids.append(msgid)
        when += dt.timedelta(hours=box.rng.randint(1, 20), minutes=box.rng.randint(0, 59))
    return when


def newsletter(box, when, n, sender):
    name, email, category = sender
    boundary = f"alt-{n}"
    msgid = f"news-{n}@{email.split('@')[1]}"
    headers = box.base_headers(address(name, email), box.email, f"{name} #{n}: {box.rng.choice(TOPICS)}", when, msgid)
    headers += [("List-Id", f"<{email.split('@')[0]}.{email.split('@')[1]}>"),
                ("List-Unsubscribe", f"<mailto:unsubscribe@{email.split('@')[1]}>"),
                ("Content-Type", f'multipart/alternative; boundary="{boundary}"')]
    text = box.paragraph()
    html = (f'<html><head><style>h1{{color:#334}}</style></head><body><h1>{name}</h1><p>{text}</p>'
            f'<p><a href="https://{email.split("@")[1]}/read/{n}">Read more</a></p></body></html>')
    body = [f"--{boundary}", "Content-Type: text/plain; charset=UTF-8", "", text, "",
            f"--{boundary}", "Content-Type: text/html; charset=UTF-8", "Content-Transfer-Encoding: quoted-printable", "",
            quoted_printable(html), f"--{boundary}--"]
    labels = ["INBOX", category] + (["UNREAD"] if box.rng.random() < 0.5 else [])
    box.add(headers, body, labels)


def quoted_printable(text):
    out, line = [], ""
    for ch in text.encode("utf-8"):
        piece = chr(ch) if (33 <= ch <= 126 and ch != ord("=")) or ch == 32 else f"={ch:02X}"
        if len(line) + len(piece) > 75:
            out.append(line + "=")
            line = ""
        line += piece
    out.append(line)
    return "\r\n".join(out)


def with_attachment(box, when, n, partner, kind):
    boundary = f"mixed-{n}"
    msgid = f"att-{n}@{partner[1].split('@')[1]}"
    if kind == "pdf":
        subject, filename, ctype, data = f"Invoice {1000 + n}", f"invoice-{1000 + n}.pdf", "application/pdf", PDF
    else:
        subject, filename, ctype, data = f"Photo from {box.rng.choice(TOPICS).lower()}", f"photo-{n}.png", "image/png", \
            png(8, 6, (box.rng.randint(0, 255), box.rng.randint(0, 255), box.rng.randint(0, 255)))
    headers = box.base_headers(address(*partner), box.email, subject, when, msgid)
    headers.append(("Content-Type", f'multipart/mixed; boundary="{boundary}"'))
    body = [f"--{boundary}", "Content-Type: text/plain; charset=UTF-8", "", f"Please find {filename} attached.",
            box.paragraph(), "", f"--{boundary}", f'Content-Type: {ctype}; name="{filename}"',
            "Content-Transfer-Encoding: base64", f'Content-Disposition: attachment; filename="{filename}"', ""]
    body += b64_lines(data) + [f"--{boundary}--"]
    labels = ["INBOX"] + (["Label_3"] if kind == "pdf" else ["Label_2"]) + (["UNREAD"] if box.rng.random() < 0.3 else [])
    box.add(headers, body, labels)


def inline_image(box, when, n, partner):
    rel, alt = f"rel-{n}", f"alt-{n}"
    msgid = f"inline-{n}@{partner[1].split('@')[1]}"
    cid = f"chart{n}@{partner[1].split('@')[1]}"
    headers = box.base_headers(address(*partner), box.email, f"Chart for {box.rng.choice(TOPICS).lower()}", when, msgid)
    headers.append(("Content-Type", f'multipart/related; boundary="{rel}"'))
    text = box.paragraph()
    body = [f"--{rel}", f'Content-Type: multipart/alternative; boundary="{alt}"', "",
            f"--{alt}", "Content-Type: text/plain; charset=UTF-8", "", text, "[chart]", "",
            f"--{alt}", "Content-Type: text/html; charset=UTF-8", "",
            f'<html><body><p>{text}</p><p><img src="cid:{cid}" alt="chart" width="64"></p></body></html>',
            f"--{alt}--", f"--{rel}", "Content-Type: image/png", "Content-Transfer-Encoding: base64",
            f"Content-ID: <{cid}>", f'Content-Disposition: inline; filename="chart-{n}.png"', ""]
    body += b64_lines(png(16, 8, (40, 120, 200))) + [f"--{rel}--"]
    box.add(headers, body, ["INBOX", "Label_1"])


def invitation(box, when, n, partner):
    boundary = f"inv-{n}"
    uid = f"event-{n}-{partner[1].split('@')[0]}@calendar.example"
    start = (when + dt.timedelta(days=3)).replace(minute=0, second=0)
    end = start + dt.timedelta(hours=1)
    topic = box.rng.choice(TOPICS)
    fmt = "%Y%m%dT%H%M%SZ"
    ics = ["BEGIN:VCALENDAR", "PRODID:-//Sample//Calendar//EN", "VERSION:2.0", "METHOD:REQUEST", "BEGIN:VEVENT",
           f"UID:{uid}", f"DTSTAMP:{when.strftime(fmt)}", f"DTSTART:{start.strftime(fmt)}", f"DTEND:{end.strftime(fmt)}",
           f"SUMMARY:{topic}", "LOCATION:Room 4", f"ORGANIZER;CN={partner[0]}:mailto:{partner[1]}",
           f"ATTENDEE;CN={partner[0]};ROLE=CHAIR;PARTSTAT=ACCEPTED:mailto:{partner[1]}",
           f"ATTENDEE;CN={box.name};ROLE=REQ-PARTICIPANT;PARTSTAT=NEEDS-ACTION;RSVP=TRUE:mailto:{box.email}",
           "SEQUENCE:0", "STATUS:CONFIRMED", "END:VEVENT", "END:VCALENDAR"]
    headers = box.base_headers(address(*partner), box.email, f"Invitation: {topic} @ {start.strftime('%a %d %b %H:%M')}",
                               when, f"invite-{n}@calendar.example")
    headers.append(("Content-Type", f'multipart/mixed; boundary="{boundary}"'))
    body = [f"--{boundary}", "Content-Type: text/plain; charset=UTF-8", "",
            f"{partner[0]} invites you to {topic} on {start.strftime('%A %d %B at %H:%M UTC')}.", "",
            f"--{boundary}", "Content-Type: text/calendar; charset=UTF-8; method=REQUEST", ""] + ics + [
            f"--{boundary}", 'Content-Type: application/ics; name="invite.ics"',
            'Content-Disposition: attachment; filename="invite.ics"', "Content-Transfer-Encoding: base64", ""]
    body += b64_lines(("\r\n".join(ics) + "\r\n").encode()) + [f"--{boundary}--"]
    box.add(headers, body, ["INBOX", "UNREAD", "IMPORTANT"])


def single(box, when, n, sender, subject, text, labels, to=None):
    headers = box.base_headers(sender, to or box.email, subject, when, f"single-{n}@{box.email.split('@')[1]}")
    headers.append(("Content-Type", "text/plain; charset=UTF-8"))
    box.add(headers, [text], labels)


def build_demo():
    box = Mailbox("demo@vantor.test", "Demo User", 7)
    rng = box.rng
    when = BASE - dt.timedelta(days=150)
    n = 0
    while when < BASE - dt.timedelta(days=2):
        n += 1
        kind = rng.random()
        partner = rng.choice(PEOPLE)
        if kind < 0.45:
            extra = []
            if rng.random() < 0.3:
                extra.append("Label_1")
            if rng.random() < 0.15:
                extra.append("STARRED")
            if rng.random() < 0.2:
                extra.append("IMPORTANT")
            conversation(box, when, rng.choice(TOPICS), partner, rng.randint(1, 5), extra, f"conv{n}")
        elif kind < 0.70:
            newsletter(box, when, n, rng.choice(NEWSLETTERS))
        elif kind < 0.80:
            with_attachment(box, when, n, partner, "pdf" if rng.random() < 0.5 else "png")
        elif kind < 0.86:
            inline_image(box, when, n, partner)
        elif kind < 0.92:
            invitation(box, when, n, partner)
        else:
            single(box, when, n, address(*partner), f"Quick note about {rng.choice(TOPICS).lower()}", box.paragraph(),
                   ["INBOX", "CATEGORY_PERSONAL"] + (["UNREAD"] if rng.random() < 0.4 else []))
        when += dt.timedelta(hours=rng.randint(14, 36), minutes=rng.randint(0, 59))
    # A few of everything else: spam, trash, drafts, a family thread in a nested label.
    for i in range(4):
        single(box, BASE - dt.timedelta(days=i + 1), 900 + i, "Prize Office <win@spam.example>",
               "You have won a prize!!!", "Click here to claim your prize now.", ["SPAM", "UNREAD"])
    for i in range(3):
        single(box, BASE - dt.timedelta(days=20 + i), 910 + i, address(*PEOPLE[i]), f"Old thread {i + 1}",
               box.paragraph(), ["TRASH"])
    for i, topic in enumerate(["Notes for the offsite", "Reply to Carol"]):
        single(box, BASE - dt.timedelta(hours=6 + i), 920 + i, address(box.name, box.email), topic,
               "Unfinished thoughts...", ["DRAFT"], to=address(*PEOPLE[i + 1]))
    conversation(box, BASE - dt.timedelta(days=1, hours=3), "Family trip to Lisbon", ("Ines Silva", "ines@example.pt"),
                 4, ["Label_4", "Label_2"], "trip")
    box.write("demo", {
        "email": box.email,
        "name": box.name,
        "order": 1,
        "labels": [
            {"id": "Label_1", "name": "Work", "color": {"textColor": "#ffffff", "backgroundColor": "#4a86e8"}},
            {"id": "Label_2", "name": "Family", "color": {"textColor": "#094228", "backgroundColor": "#b9e4d0"}},
            {"id": "Label_3", "name": "Receipts", "color": {"textColor": "#684e07", "backgroundColor": "#fce8b3"}},
            {"id": "Label_4", "name": "Travel/2024"},
        ],
        "sendAs": [
            {"sendAsEmail": "demo.team@vantor.test", "displayName": "Demo (Team)",
             "signature": "<div>Demo User<br>Team Vantor</div>", "replyToAddress": "team@vantor.test"},
        ],
        "defaultLabels": ["INBOX"],
    })
    return len(box.files)


def build_second():
    box = Mailbox("second@vantor.test", "Second Account", 11)
    rng = box.rng
    when = BASE - dt.timedelta(days=30)
    n = 0
    while when < BASE - dt.timedelta(days=1):
        n += 1
        partner = rng.choice(PEOPLE)
        if rng.random() < 0.6:
            conversation(box, when, rng.choice(TOPICS), partner, rng.randint(1, 3), [], f"s{n}")
        else:
            newsletter(box, when, n, rng.choice(NEWSLETTERS))
        when += dt.timedelta(hours=rng.randint(20, 40))
    invitation(box, BASE - dt.timedelta(days=2), 990, PEOPLE[3])
    box.write("second", {
        "email": box.email,
        "name": box.name,
        "order": 2,
        "labels": [{"id": "Label_1", "name": "Personal", "color": {"textColor": "#ffffff", "backgroundColor": "#e07798"}}],
    })
    return len(box.files)


if __name__ == "__main__":
    print(f"demo: {build_demo()} messages, second: {build_second()} messages")
