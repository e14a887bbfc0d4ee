# SPDX-License-Identifier: MIT
"""Proofs written under Wine (scripts/windows/check-installer.sh, check-window.sh), read on Linux.

    check-proof.py [--like LINUX_PROOF] PROOF...

Each PROOF (a folder or a zip) holds its manifest, its PDF and each reply byte for byte as the
fake service sends it (asked again here: run in the namespace, beside the fake's plain-HTTP
port); its PDF reads back with every row and reply, each page numbered "Pagina K din N", and its
fonts embedded. With --like, the first PROOF and LINUX_PROOF (the Linux build's proof of the same
run) have the same rows and requests, their PDFs the Romanian letters ș ț ă î â and the same
words, line by line, page by page (fonts and spacing may differ).
"""
import hashlib
import json
import os
import re
import subprocess
import sys
import tempfile
import urllib.request
import zipfile

FAKE = "http://127.0.0.1:8080/api/PlatitorTvaRest/v9/tva"
SERVICE = "https://webservicesp.anaf.ro/api/PlatitorTvaRest/v9/tva"
# The lines that differ between two runs or two builds: the time, the address asked.
RUN_LINES = ("Creată:", "Serviciul ANAF:", "SHA-256 al manifest.json:")


def fail(message):
    print(f"check-proof: FAILED: {message}", file=sys.stderr)
    sys.exit(1)


def files_of(proof):
    if zipfile.is_zipfile(proof):
        with zipfile.ZipFile(proof) as z:
            return {name: z.read(name) for name in z.namelist() if not name.endswith("/")}
    files = {}
    for folder, _, names in os.walk(proof):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, proof).replace(os.sep, "/")] = f.read()
    return files


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def fake_reply(body):
    request = urllib.request.Request(FAKE, data=body.encode(), method="POST",
                                     headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=10) as reply:
        return reply.read()


def poppler(tool, pdf, *options):
    with tempfile.NamedTemporaryFile(suffix=".pdf") as f:
        f.write(pdf)
        f.flush()
        return subprocess.run([tool, *options, f.name, *(["-"] if tool == "pdftotext" else [])],
                              check=True, capture_output=True, text=True).stdout


def check(name, files, service):
    manifest_bytes = files.get("manifest.json") or fail(f"{name}: no manifest.json")
    manifest = json.loads(manifest_bytes)
    requests = manifest["requests"]
    expected = {"dovada.pdf", "manifest.json"} | {r["reply_file"] for r in requests}
    if set(files) != expected:
        fail(f"{name}: holds {sorted(files)}, not {sorted(expected)}")
    for r in requests:
        reply = files[r["reply_file"]]
        if reply != fake_reply(r["request_body"]):
            fail(f"{name}: {r['reply_file']} is not the fake's reply to {r['request_body']}")
        if r["reply_sha256"] != sha256(reply) or r["reply_bytes"] != len(reply):
            fail(f"{name}: the manifest's fingerprint of {r['reply_file']}")

    pdf = files["dovada.pdf"]
    text = poppler("pdftotext", pdf, "-layout")
    wanted = ["Dovada verificării la ANAF", f"Serviciul ANAF: {service}",
              "SHA-256 al manifest.json: " + sha256(manifest_bytes)]
    wanted += [f"Răspuns: {r['reply_file']}   SHA-256: {r['reply_sha256']}" for r in requests]
    for piece in wanted:
        if piece not in text:
            fail(f"{name}: the PDF lacks '{piece}':\n{text}")
    for n, row in enumerate(manifest["rows"], 1):
        cif = str(row["number"]) if row["number"] is not None else row["code"]
        if not re.search(rf"^ *{n} +{re.escape(cif)} .*{re.escape(row['status'])}", text, re.M):
            fail(f"{name}: the PDF has no row {n} ({cif}, {row['status']}):\n{text}")
    pages = text.split("\f")[:-1]  # pdftotext ends each page with a form feed
    for k, page in enumerate(pages, 1):
        if f"Pagina {k} din {len(pages)}" not in page:
            fail(f"{name}: page {k} of {len(pages)} is not numbered so:\n{page}")
    fonts = poppler("pdffonts", pdf).splitlines()[2:]
    if not fonts or any(line.split()[-5] != "yes" for line in fonts):
        fail(f"{name}: a font not embedded:\n" + "\n".join(fonts))
    return manifest, text, len(pages)


def words_by_line(text):
    return [line.split() for line in text.splitlines()
            if line.strip() and not line.strip().startswith(RUN_LINES)]


def main():
    args = sys.argv[1:]
    linux_proof = None
    if args[:1] == ["--like"]:
        linux_proof, args = args[1], args[2:]
    checked = [check(proof, files_of(proof), SERVICE) for proof in args]
    if linux_proof is None:
        print(f"check-proof: {len(args)} proof(s) hold the fake's replies and read back")
        return
    windows, windows_text, pages = checked[0]
    linux, linux_text, _ = check(linux_proof, files_of(linux_proof), FAKE)
    for text in (windows_text, linux_text):
        for letter in "șțăîâ":
            if letter not in text:
                fail(f"a PDF lacks '{letter}':\n{text}")
    if windows["rows"] != linux["rows"]:
        fail(f"the rows differ:\nwindows: {windows['rows']}\nlinux: {linux['rows']}")
    if [r["request_body"] for r in windows["requests"]] != [
            r["request_body"] for r in linux["requests"]]:
        fail("the requests differ from Linux's")
    if words_by_line(windows_text) != words_by_line(linux_text):
        fail(f"the PDF's words differ from Linux's:\n{windows_text}\n----\n{linux_text}")
    print(f"check-proof: {len(args)} proof(s) hold the fake's replies and read back; the first "
          f"has the Linux build's rows and words ({len(windows['rows'])} rows, {pages} pages)")


main()
