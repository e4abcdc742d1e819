"""A real SMTP peer for the mail tests (aiosmtpd, run by /usr/bin/python3).

  smtp_sink.py --port P --dir D   accept mail on 127.0.0.1:P; each message becomes D/<n>.eml (raw)
                                  and D/<n>.json (envelope plus subject and body as Python's own
                                  e-mail parser decodes them). Recipients starting with "odrzuc"
                                  are refused with 550. Prints READY once listening.
  smtp_sink.py --decode FILE      print the JSON of one .eml file.
  smtp_sink.py --decode-dir DIR   print a JSON array of every DIR/*.eml, in file-name order.
"""
import argparse
import json
import os
import signal
import sys
import threading
from email import policy
from email.parser import BytesParser


def decode(raw):
    msg = BytesParser(policy=policy.default).parsebytes(raw)
    # A text and HTML mail: "body" is its text part, "html" its HTML part.
    text = msg.get_body(preferencelist=("plain",)) if msg.is_multipart() else msg
    html = msg.get_body(preferencelist=("html",)) if msg.is_multipart() else None
    return {
        "subject": str(msg["subject"]),
        "from": str(msg["from"]),
        "to": str(msg["to"]),
        "body": text.get_content() if text is not None else "",
        "html": html.get_content() if html is not None else "",
        "headers": {k: str(v) for k, v in msg.items()},
        "raw_header_lines": [l.decode("ascii", "replace") for l in raw.split(b"\r\n\r\n", 1)[0].split(b"\r\n")],
    }


class Handler:
    def __init__(self, out):
        self.out = out
        self.n = 0
        self.lock = threading.Lock()

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.startswith("odrzuc"):
            return "550 5.1.1 mailbox unavailable"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        raw = envelope.original_content or envelope.content
        with self.lock:
            self.n += 1
            n = self.n
        doc = decode(raw)
        doc["mail_from"] = envelope.mail_from
        doc["rcpt_tos"] = envelope.rcpt_tos
        base = os.path.join(self.out, "%04d" % n)
        with open(base + ".eml", "wb") as f:
            f.write(raw)
        with open(base + ".json.tmp", "w", encoding="utf-8") as f:
            json.dump(doc, f, ensure_ascii=False)
        os.replace(base + ".json.tmp", base + ".json")
        return "250 Message accepted"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port", type=int)
    ap.add_argument("--dir")
    ap.add_argument("--decode")
    ap.add_argument("--decode-dir")
    a = ap.parse_args()
    if a.decode_dir:
        docs = []
        for name in sorted(n for n in os.listdir(a.decode_dir) if n.endswith(".eml")):
            with open(os.path.join(a.decode_dir, name), "rb") as f:
                docs.append(decode(f.read()))
        json.dump(docs, sys.stdout, ensure_ascii=False)
        return
    if a.decode:
        with open(a.decode, "rb") as f:
            json.dump(decode(f.read()), sys.stdout, ensure_ascii=False)
        return
    from aiosmtpd.controller import Controller

    controller = Controller(Handler(a.dir), hostname="127.0.0.1", port=a.port)
    controller.start()
    print("READY", flush=True)
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    stop.wait()
    controller.stop()


if __name__ == "__main__":
    main()
