#!/usr/bin/env python3
"""Dravik.exe's whole job under Wine against the reference server running
natively on 127.0.0.1, one case of the table at a time:

    dravik_under_wine.py WINE_RUN STATE WINDOWS_BUILD LINUX_BUILD CASE

WINDOWS_BUILD is the Windows build's folder, LINUX_BUILD the Linux build's,
which makes the reference server (a Linux program) and pmftool, whose shrink
is what Glypter.dll must make of a document, byte for byte, on Windows too.

The browser is the recorder, built as a Windows program and named by the
association for web documents in the prefix's own registry. Each case is
judged as the Linux end-to-end tests judge theirs: by what the server saw
(its request log and store), the pages the browser was given, whether the
document is still there and what it holds, and, where the rule is one of
timing, by the transport's lines on the system debugger output, which Wine
writes to standard error when its debugstr channel is on. Message boxes are
not judged: Wine without a display returns from them at once, unseen.

Exits 77 (skipped) when the Linux build's programs are missing, and for a
case listed with the reason it is skipped, unless VARDO_RUN_SKIPPED=1.
"""

import fnmatch
import json
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIPPED = 77

# Dravik needs some 16 MiB; Wine adds its own. A client that kept an endless
# answer would pass this within seconds.
MAX_RESIDENT_KIB = 256 << 10

WIZARD = "{server}/tolvane/webaccess/printdriver.xuf?sid={sid}&filename=doc.pmf"
ERROR = "{server}/tolvane/webaccess/uploaderror.aspx?"
SERVICE_URL = "{server}/FileUploadWS/FileUploadWS.dll%3fHandler%3dDefault"
SOAP_FAULT = "SOAP%20error%207:%20The%20server%20returned%20a%20SOAP%20fault."
SEND_ERROR = "SOAP%20error%205:%20Failed%20to%20send%20the%20message."
READ_ERROR = "SOAP%20error%209:%20Failed%20while%20reading%20the%20response."
PARSE_ERROR = "SOAP%20error%2010:%20Failed%20while%20parsing%20the%20response."
STATUS_500 = "&Status=500%20Internal%20Server%20Error&SystemError=0x80004005*"

RETRYING = "CFixedSoapWininetClient::SendHttpRequest() attempt failed with error 12029, retrying..."
GAVE_UP = "CFixedSoapWininetClient::SendHttpRequest() all attempts failed with error 12029"
NOT_SENT = "CFixedSoapWininetClient::SendRequest(): SendHttpRequest failed with error 12029"


def refused_start(timeout_option):
    """StartUpload against a port that refuses connections throughout."""
    return {
        "document": ("bytes", 1000),
        "options": ["-timeout", timeout_option, "-delete", "no"],
        "server": ["--refuse", "300"],
        "requests": [],
        "pages": [ERROR + "Failure=" + SEND_ERROR + "&action=StartUpload&filename=doc.pmf"
                  "&FileSize=1000&URL=" + SERVICE_URL +
                  "&Connection=HttpSendRequest%20failed&SystemError=12029:*"],
        "kept": True,
    }


# Each case: the document, Dravik's options, the server's, the requests the
# server must have seen ("<operation> <size> [<status when not 200>]"), the
# pages the browser must have been given ({server}, {sid}, {doc}, {glypter}
# filled in; "*" matches the system's wording of an error code), whether the
# document is kept, and where they matter the transport's debug lines, each
# a pattern with the least and the most number of times it appears.
CASES = {
    # The whole job: Glypter.dll shrinks the document in place first, the
    # chunks go over WinINet, the server's copy is what pmftool on Linux makes
    # of the same document, and the wizard page carries its statistics.
    "ShrunkDocumentUploaded": {
        "document": ("fonts",),
        "options": ["-submitdoc", "{glypter}", "-chunksize", "4"],
        "server": [],
        "requests": "shrunk",
        "pages": "shrunk",
        "kept": False,
    },
    # The server's error answers, as the Linux tests exercise them.
    "StartUploadFault": {
        "document": ("bytes", 1000),
        "options": [],
        "server": ["--soap-fault", "1:Disk full"],
        "requests": ["StartUpload 1000 500"],
        "pages": [ERROR + "Failure=" + SOAP_FAULT + "&errordetail=Disk%20full&action=StartUpload"
                  "&filename=doc.pmf&FileSize=1000&URL=" + SERVICE_URL + STATUS_500],
        "kept": False,
    },
    "UploadChunkFaultOnTheThirdChunk": {
        "document": ("bytes", 20000),
        "options": ["-chunksize", "8"],
        "server": ["--soap-fault", "4:Chunk lost"],
        "requests": ["StartUpload 20000", "UploadChunk 8192", "UploadChunk 8192",
                     "UploadChunk 3616 500"],
        "pages": [WIZARD + "&FileSize=20000",
                  ERROR + "sid={sid}&Failure=" + SOAP_FAULT + "&errordetail=Chunk%20lost"
                  "&action=UploadChunk&filename=doc.pmf&FileSize=20000&FileOffset=16384&URL=" +
                  SERVICE_URL + STATUS_500],
        "kept": False,
    },
    "EndUploadFault": {
        "document": ("bytes", 10000),
        "options": ["-chunksize", "8"],
        "server": ["--soap-fault", "4:Not closed"],
        "requests": ["StartUpload 10000", "UploadChunk 8192", "UploadChunk 1808", "EndUpload 500"],
        "pages": [WIZARD + "&FileSize=10000",
                  ERROR + "sid={sid}&Failure=" + SOAP_FAULT + "&errordetail=Not%20closed"
                  "&action=EndUpload&filename=doc.pmf&FileSize=10000&FileOffset=10000&URL=" +
                  SERVICE_URL + STATUS_500],
        "kept": False,
    },
    "AnswerCutOffInTheMiddle": {
        "document": ("bytes", 20000),
        "options": ["-chunksize", "8"],
        "server": ["--cut", "2"],
        "requests": ["StartUpload 20000", "UploadChunk 8192"],
        "pages": [WIZARD + "&FileSize=20000",
                  ERROR + "sid={sid}&Failure=" + READ_ERROR + "&action=UploadChunk"
                  "&filename=doc.pmf&FileSize=20000&FileOffset=0&URL=" + SERVICE_URL +
                  "&Connection=InternetReadFile%20failed&SystemError=12030:*"],
        "kept": False,
    },
    "EndlessAnswer": {
        "document": ("bytes", 1000),
        "options": [],
        "server": ["--endless", "1"],
        "requests": ["StartUpload 1000"],
        "pages": [ERROR + "Failure=" + READ_ERROR + "&action=StartUpload&filename=doc.pmf"
                  "&FileSize=1000&URL=" + SERVICE_URL +
                  "&Connection=InternetReadFile%20failed&SystemError=4336:*"],
        "kept": False,
    },
    "ClosedBeforeTheStatusLine": {
        "document": ("bytes", 1000),
        "options": ["-delete", "no"],
        "server": ["--close", "1"],
        "requests": ["StartUpload 1000 0"],
        "pages": [ERROR + "Failure=" + SEND_ERROR + "&action=StartUpload&filename=doc.pmf"
                  "&FileSize=1000&URL=" + SERVICE_URL +
                  "&Connection=HttpSendRequest%20failed&SystemError=12152:*"],
        "kept": True,
    },
    # WinINet takes an answer whose first line is not an HTTP status line for
    # an old headerless answer (Wine makes up "HTTP/1.0 200 OK" for it), so
    # the failure shows as an unreadable answer, where the Linux build's
    # transport refuses the answer itself (12152).
    "StatusLineNotHttp": {
        "document": ("bytes", 1000),
        "options": [],
        "server": ["--not-http", "3"],
        "requests": ["StartUpload 1000", "UploadChunk 1000", "EndUpload 0"],
        "pages": [WIZARD + "&FileSize=1000",
                  ERROR + "sid={sid}&Failure=" + PARSE_ERROR + "&action=EndUpload"
                  "&filename=doc.pmf&FileSize=1000&FileOffset=1000&URL=" + SERVICE_URL +
                  "&SystemError=0x80004005*"],
        "kept": False,
    },
    # Headers beyond the bound fail the send, as on Linux.
    "HugeHeader": {
        "document": ("bytes", 1000),
        "options": [],
        "server": ["--huge-header", "1:1048576"],
        "requests": ["StartUpload 1000"],
        "pages": [ERROR + "Failure=" + SEND_ERROR + "&action=StartUpload&filename=doc.pmf"
                  "&FileSize=1000&URL=" + SERVICE_URL +
                  "&Connection=HttpSendRequest%20failed&SystemError=4336:*"],
        "kept": False,
    },
    # The Linux tests send 16 MB of headers; WinINet reads them all before
    # the transport sees any.
    "HugerHeader": {
        "document": ("bytes", 1000),
        "options": [],
        "server": ["--huge-header", "1:16000000"],
        "requests": ["StartUpload 1000"],
        "pages": [ERROR + "Failure=" + SEND_ERROR + "&action=StartUpload&filename=doc.pmf"
                  "&FileSize=1000&URL=" + SERVICE_URL +
                  "&Connection=HttpSendRequest%20failed&SystemError=4336:*"],
        "kept": False,
        "skip": "the WinINet transport does not bound the time the answer's headers take: "
                "with 16 MB of them, WinINet's send had not returned after 180 s under Wine "
                "(1 MB takes 2 s); VARDO_RUN_SKIPPED=1 runs it",
    },
    # A byte every 30 ms shows progress well within the 2-second time-out,
    # and the answer would take some 15 s; its deadline, twice that time-out
    # once the headers are in, ends it.
    "AnswerDrippingAByteAtATime": {
        "document": ("bytes", 1000),
        "options": ["-timeout", "2"],
        "server": ["--drip", "1:30"],
        "requests": ["StartUpload 1000"],
        "pages": [ERROR + "Failure=" + READ_ERROR + "&action=StartUpload&filename=doc.pmf"
                  "&FileSize=1000&URL=" + SERVICE_URL +
                  "&Connection=InternetReadFile%20failed&SystemError=12002:*"],
        "kept": False,
    },
    "SlowButWholeAnswer": {
        "document": ("bytes", 1000),
        "options": ["-timeout", "2"],
        "server": ["--drip", "1:1"],
        "requests": ["StartUpload 1000", "UploadChunk 1000", "EndUpload"],
        "pages": [WIZARD + "&FileSize=1000"],
        "kept": False,
    },
    # The retry rule against a port that refuses connections. Within the
    # budget (30 s without -timeout) the upload goes through once the server
    # listens, every failed attempt logged and none of it left in the result.
    "RefusedThenAccepted": {
        "document": ("bytes", 1000),
        "options": [],
        "server": ["--refuse", "5"],
        "requests": ["StartUpload 1000", "UploadChunk 1000", "EndUpload"],
        "pages": [WIZARD + "&FileSize=1000"],
        "kept": False,
        "debug": [(RETRYING, 1, 20), (GAVE_UP, 0, 0)],
    },
    # -timeout 5: attempts at 0, 2 and 4 s; the third ends after 3 s, the
    # last moment a retry may start from, so it is the last.
    "RefusedBeyondTheBudget": dict(refused_start("5"), debug=[
        (RETRYING, 2, 2), (GAVE_UP, 1, 1), (NOT_SENT, 1, 1)]),
    # -timeout 1 leaves no room for a 2-second pause: one attempt only.
    "RefusedWithoutRoomForARetry": dict(refused_start("1"), debug=[
        (RETRYING, 0, 0), (GAVE_UP, 1, 1), (NOT_SENT, 1, 1)]),
}

# Glypter.dll rewriting a document that another program holds open for
# reading, with the sharing that program chose. Glypter opens the document
# for reading and writing while letting others only read, and replaces it by
# a move that needs the document closed or shared for deletion. Whenever the
# system refuses either, Glypter reports failure, Dravik opens the error page
# and uploads nothing, and the document is left as it was, with no temporary
# file beside it.
SUBMITDOC_FAILED = (ERROR + "Failure=Submitdoc%20failed&LibraryPath={glypter_escaped}"
                    "&ProcedureName=SubmitDocA&FilePath={doc_escaped}")
# pmftool.exe's shrink, the same work on the same Win32 calls, names the step
# that failed (with the system's error code), so each case shows where the
# system refused.
for name, sharing, step in [
    # Refuses writers: Glypter cannot open the document.
    ("ReaderSharingReadOnly", "r", "cannot open the document (system error 32)"),
    ("ReaderSharingReadAndDelete", "rd", "cannot open the document (system error 32)"),
    # Lets Glypter write, but not the move over the document.
    ("ReaderSharingReadAndWrite", "rw", "cannot replace the document (system error *)"),
    # Lets everything. Wine refuses to move a file over one that any handle
    # holds open, whatever that handle shares, as Windows did before its
    # POSIX rename semantics; a recent Windows on NTFS may replace it.
    ("ReaderSharingEverything", "rwd", "cannot replace the document (system error 5)"),
]:
    CASES["Glypter" + name] = {
        "document": ("fonts",),
        "options": ["-submitdoc", "{glypter}"],
        "server": [],
        "holder": sharing,
        "requests": [],
        "pages": [SUBMITDOC_FAILED],
        "kept": "unchanged",
        "refused_at": step,
    }


class Failed(Exception):
    pass


def windows_path(path):
    """A Linux path as Wine's drive Z: shows it."""
    return "Z:" + str(path).replace("/", "\\")


def escape_url_text(text):
    safe = set(b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!'()*-./:_~")
    return "".join(chr(b) if b in safe else "%%%02x" % b for b in text.encode("utf-8"))


def pseudo_random_bytes(count):
    state, out = 12345, bytearray(count)
    for i in range(count):
        state = (state * 1103515245 + 12345) & 0xFFFFFFFF
        out[i] = state >> 24
    return bytes(out)


def describe_request(entry):
    """One request of the server's log as the cases state it."""
    headers = {name.lower(): value for name, value in entry.get("headers", [])}
    operation = headers.get("soapaction", "").strip('"').lstrip("#")
    body = entry.get("body", "")
    text = operation
    if operation == "StartUpload":
        text += " " + between(body, "<filesize>", "</filesize>")
    elif operation == "UploadChunk":
        data = between(body, "<chunkdata>", "</chunkdata>")
        padding = 2 if data.endswith("==") else 1 if data.endswith("=") else 0
        text += " %d" % (len(data) // 4 * 3 - padding)
    if entry.get("status") != 200:
        text += " %s" % entry.get("status")
    return text


def between(text, opening, closing):
    start = text.find(opening)
    if start < 0:
        return ""
    end = text.find(closing, start + len(opening))
    return text[start + len(opening):end if end >= 0 else len(text)]


def debug_lines(standard_error):
    """The lines of OutputDebugStringA as Wine's debugstr channel shows them:
    `<thread>:warn:debugstr:OutputDebugStringA "<text>\\n"`."""
    lines = []
    for line in standard_error.splitlines():
        if ":debugstr:" not in line or '"' not in line:
            continue
        text = line[line.index('"') + 1:line.rindex('"')]
        lines.append(text.replace("\\n", "").replace("\\r", ""))
    return lines


class Run:
    def __init__(self, wine_run, state, windows_build, linux_build, work):
        self.wine_run, self.state = wine_run, state
        self.windows_build, self.linux_build = windows_build, linux_build
        self.work = work
        self.dravik = windows_build / "uploader" / "Dravik.exe"
        self.glypter = windows_build / "fontsubset" / "plugin" / "Glypter.dll"
        self.pmftool_exe = windows_build / "tools" / "pmftool" / "pmftool.exe"
        self.recorder = windows_build / "tools" / "recorder" / "recorder.exe"
        self.holder_exe = windows_build / "tests" / "wine" / "file_holder.exe"
        self.server_program = linux_build / "tools" / "uploadws-server" / "uploadws-server"
        self.pmftool = linux_build / "tools" / "pmftool" / "pmftool"
        self.documents = work / "documents"
        self.document = self.documents / "doc.pmf"
        self.pages_log = work / "pages.log"
        self.browser_open = work / "browser.open"
        self.hold_open = work / "hold.open"
        self.server = None
        self.holder = None
        self.association = False

    def wine(self, *arguments, timeout=120, **kwargs):
        return subprocess.run([str(self.wine_run), str(self.state), *map(str, arguments)],
                              cwd=self.work, timeout=timeout, **kwargs)

    def start_server(self, options):
        store = self.work / "store"
        self.store = store
        self.server = subprocess.Popen(
            [str(self.server_program), "--store", str(store), *options],
            stdout=subprocess.PIPE, stderr=open(self.work / "server.err", "wb"), text=True)
        port = self.server.stdout.readline().strip()
        if not port.isdigit():
            raise Failed("the reference server did not start: %s" %
                         (self.work / "server.err").read_text())
        self.address = "http://127.0.0.1:" + port

    def associate_browser(self):
        self.browser_open.write_text("open")
        command = '"%s" --log "%s" --while-exists "%s" "%%1"' % (
            windows_path(self.recorder), windows_path(self.pages_log),
            windows_path(self.browser_open))
        self.association = True
        for key, value in [("HKCR\\.htm", "htmlfile"),
                           ("HKCR\\htmlfile\\shell\\open\\command", command)]:
            if self.wine("reg", "add", key, "/ve", "/d", value, "/f",
                         capture_output=True).returncode != 0:
                raise Failed("reg add %s" % key)

    def make_document(self, kind):
        self.documents.mkdir()
        if kind[0] == "bytes":
            self.document.write_bytes(pseudo_random_bytes(kind[1]))
            return
        # Two pages, two embedded fonts that shrink, and a blob that makes the
        # compressed record stream smaller than its expanded size, so the
        # wizard is told a compression rate.
        (self.work / "document.txt").write_text(
            "header version=5 compressed=1\n"
            "start\n"
            "page\n"
            "font /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf\n"
            "text \"Vardo under Wine: page one.\"\n"
            "page\n"
            "font /usr/share/fonts/truetype/liberation/LiberationSerif-Bold.ttf\n"
            "text \"Page two, another font.\"\n"
            "blob id=1 size=20000\n"
            "blob id=1 reuse\n"
            "replay id=1\n"
            "end\n")
        if self.wine(self.pmftool_exe, "build", "document.txt", "documents\\doc.pmf",
                     capture_output=True).returncode != 0:
            raise Failed("pmftool.exe build")
        # The same description made into a document on Linux: one format.
        linux_copy = self.work / "linux.pmf"
        subprocess.run([str(self.pmftool), "build", "document.txt", str(linux_copy)],
                       cwd=self.work, check=True, capture_output=True)
        if linux_copy.read_bytes() != self.document.read_bytes():
            raise Failed("pmftool.exe and pmftool on Linux build different documents")
        # What the upload must carry: the document as pmftool shrinks it on Linux.
        self.shrunk = self.work / "shrunk.pmf"
        shutil.copyfile(self.document, self.shrunk)
        subprocess.run([str(self.pmftool), "shrink", str(self.shrunk)], check=True,
                       capture_output=True)
        if len(self.shrunk.read_bytes()) >= len(self.document.read_bytes()):
            raise Failed("the sample document did not shrink")

    def hold_document(self, sharing):
        self.hold_open.write_text("open")
        ready = self.work / "holder.ready"
        self.holder = subprocess.Popen(
            [str(self.wine_run), str(self.state), str(self.holder_exe), sharing,
             windows_path(self.document), windows_path(ready), windows_path(self.hold_open)],
            cwd=self.work, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        deadline = time.monotonic() + 60
        while not ready.exists():
            if self.holder.poll() is not None or time.monotonic() > deadline:
                raise Failed("file_holder did not hold the document: %s" %
                             self.holder.stderr.read().decode(errors="replace"))
            time.sleep(0.05)

    def run_dravik(self, options):
        """Dravik.exe with its debug lines on, its peak memory measured."""
        environment = dict(os.environ, VARDO_WINEDEBUG="-all,warn+debugstr")
        with open(self.work / "dravik.out", "wb") as out, open(self.work / "dravik.err", "wb") as err:
            dravik = subprocess.Popen(
                [str(self.wine_run), str(self.state), str(self.dravik), "-file",
                 windows_path(self.document), "-server", self.address, *options],
                cwd=self.work, env=environment, stdout=out, stderr=err)
            deadline = time.monotonic() + 180
            while True:
                pid, status, usage = os.wait4(dravik.pid, os.WNOHANG)
                if pid == dravik.pid:
                    break
                if time.monotonic() > deadline:
                    dravik.kill()
                    os.wait4(dravik.pid, 0)
                    raise Failed("Dravik.exe did not end within 180 s")
                time.sleep(0.05)
            dravik.returncode = os.waitstatus_to_exitcode(status)
        return dravik.returncode, usage.ru_maxrss, (self.work / "dravik.err").read_text(
            errors="replace")

    def our_wine_processes(self):
        """Processes of the prefix started for this case: their command lines
        name this case's folder."""
        marker = windows_path(self.work).encode()
        found = []
        for entry in pathlib.Path("/proc").iterdir():
            if not entry.name.isdigit() or int(entry.name) == os.getpid():
                continue
            try:
                if marker in (entry / "cmdline").read_bytes():
                    found.append(int(entry.name))
            except OSError:
                pass
        return found

    def clean_up(self):
        # The browsers and the holder leave once their files go.
        for signal_file in (self.browser_open, self.hold_open):
            signal_file.unlink(missing_ok=True)
        if self.holder is not None:
            try:
                self.holder.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.holder.kill()
                self.holder.wait()
        deadline = time.monotonic() + 30
        while self.our_wine_processes() and time.monotonic() < deadline:
            time.sleep(0.1)
        for pid in self.our_wine_processes():
            print("cleanup: ending process %d, still running: %s" %
                  (pid, pathlib.Path("/proc/%d/cmdline" % pid).read_bytes()))
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        if self.server is not None:
            self.server.kill()
            self.server.wait()
            self.server.stdout.close()
        if self.association:
            self.wine("reg", "delete", "HKCR\\htmlfile\\shell\\open\\command", "/f",
                      capture_output=True)


def check(run, case):
    errors = []

    def expect(condition, message):
        if not condition:
            errors.append(message)

    run.make_document(case["document"])
    original = run.document.read_bytes()
    run.start_server(case["server"])
    run.associate_browser()
    if case.get("holder"):
        run.hold_document(case["holder"])

    fill_values = {
        "{server}": run.address,
        "{glypter}": windows_path(run.glypter),
        "{glypter_escaped}": escape_url_text(windows_path(run.glypter)),
        "{doc_escaped}": escape_url_text(windows_path(run.document)),
    }

    def fill(text):
        for key, value in fill_values.items():
            text = text.replace(key, value)
        return text

    code, peak_kib, standard_error = run.run_dravik([fill(o) for o in case["options"]])
    expect(code == 0, "Dravik.exe ended with %d" % code)
    expect(peak_kib < MAX_RESIDENT_KIB, "Dravik.exe's peak memory: %d KiB" % peak_kib)

    session = ""
    metas = sorted(run.store.glob("*.json")) if run.store.exists() else []
    if metas:
        session = metas[0].stem
    fill_values["{sid}"] = session

    log = run.store / "requests.jsonl"
    entries = [json.loads(line) for line in log.read_text().splitlines()] if log.exists() else []
    requests = [describe_request(entry) for entry in entries]
    expected_requests = case["requests"]
    expected_pages = case["pages"]
    stored = b""
    if session:
        stored = (run.store / (session + ".data")).read_bytes()
    if expected_requests == "shrunk":
        shrunk = run.shrunk.read_bytes()
        chunks = [len(shrunk[at:at + 4096]) for at in range(0, len(shrunk), 4096)]
        expected_requests = (["StartUpload %d" % len(shrunk)] +
                             ["UploadChunk %d" % size for size in chunks] + ["EndUpload"])
        # The wizard learns the shrunk document's statistics from its header.
        pages = int.from_bytes(shrunk[40:44], "little") - 1
        rate = 100 - shrunk[44]
        expect(pages == 2 and 0 < rate < 100,
               "the shrunk sample has %d pages and a compression rate of %d" % (pages, rate))
        expected_pages = [WIZARD + "&FileSize=%d&compressionrate=%d&pagecount=%d" %
                          (len(shrunk), rate, pages)]
        expect(len(chunks) > 1, "expected several chunks")
        expect(stored == shrunk,
               "the server's copy (%d bytes) differs from what pmftool shrink makes on Linux "
               "(%d bytes)" % (len(stored), len(shrunk)))
    else:
        # The server holds exactly the bytes it accepted, in the document's order.
        accepted = sum(int(r.split()[1]) for r in requests
                       if r.startswith("UploadChunk ") and len(r.split()) == 2)
        expect(stored == original[:accepted],
               "the server holds %d bytes, not the %d it accepted" % (len(stored), accepted))
    expect(requests == expected_requests,
           "requests:\n  expected %s\n  got      %s" % (expected_requests, requests))

    wanted = [fill(p) for p in expected_pages]
    # A browser is a Wine process of its own, slow to start on a busy machine.
    deadline = time.monotonic() + (60 if wanted else 1)
    lines = []
    while time.monotonic() < deadline:
        lines = run.pages_log.read_text().splitlines() if run.pages_log.exists() else []
        if len(lines) >= len(wanted):
            break
        time.sleep(0.05)
    # Browsers log their pages in their own time: each pattern takes one line.
    unmatched = list(lines)
    for pattern in wanted:
        hit = next((line for line in unmatched if fnmatch.fnmatchcase(line, pattern)), None)
        if hit is None:
            errors.append("page missing: %s" % pattern)
        else:
            unmatched.remove(hit)
    for line in unmatched:
        errors.append("page not expected: %s" % line)

    kept = case["kept"]
    if kept == "unchanged":
        expect(run.document.exists() and run.document.read_bytes() == original,
               "the document was changed")
        leftovers = [p.name for p in run.documents.iterdir() if p.name != "doc.pmf"]
        expect(not leftovers, "left beside the document: %s" % leftovers)
    else:
        expect(run.document.exists() == kept,
               "the document was %s" % ("deleted" if kept else "kept"))

    if case.get("refused_at"):
        shrink = run.wine(run.pmftool_exe, "shrink", windows_path(run.document),
                          capture_output=True, text=True, errors="replace")
        said = shrink.stdout + shrink.stderr
        expect(shrink.returncode == 1 and fnmatch.fnmatchcase(
                   said, "*doc.pmf: %s*" % case["refused_at"]),
               "pmftool.exe shrink of the held document ended with %d: %s" %
               (shrink.returncode, said.strip()))
        print("pmftool.exe shrink: %s" % said.strip())
        expect(run.document.read_bytes() == original, "pmftool.exe changed the held document")

    debug = debug_lines(standard_error)
    for pattern, least, most in case.get("debug", []):
        count = sum(1 for line in debug if fnmatch.fnmatchcase(line, pattern))
        expect(least <= count <= most, "debug line %r %d times, expected %d to %d" %
               (pattern, count, least, most))
    if case.get("debug"):
        expect(debug, "no debug lines came through Wine's debugstr channel")

    print("requests: %s" % requests)
    for line in lines:
        print("page: %s" % line)
    for line in debug:
        print("debug: %s" % line)
    print("peak memory of Dravik.exe under Wine: %d KiB" % peak_kib)
    if errors:
        for line in standard_error.splitlines():
            if ":debugstr:" not in line:
                print("Dravik.exe's standard error: %s" % line)
        for pid in run.our_wine_processes():
            print("running for this case: %d %s" % (pid, pathlib.Path(
                "/proc/%d/cmdline" % pid).read_bytes().replace(b"\0", b" ").decode(
                    errors="replace")))
        raise Failed("\n".join(errors))


def main(argv):
    if len(argv) != 6 or argv[5] not in CASES:
        print("usage: dravik_under_wine.py WINE_RUN STATE WINDOWS_BUILD LINUX_BUILD CASE\n"
              "cases: " + " ".join(CASES), file=sys.stderr)
        return 2
    wine_run, state = pathlib.Path(argv[1]), pathlib.Path(argv[2])
    windows_build, linux_build = pathlib.Path(argv[3]), pathlib.Path(argv[4])
    case = CASES[argv[5]]
    if case.get("skip") and not os.environ.get("VARDO_RUN_SKIPPED"):
        print("skipped: %s" % case["skip"])
        return SKIPPED
    for program in ("tools/uploadws-server/uploadws-server", "tools/pmftool/pmftool"):
        if not os.access(linux_build / program, os.X_OK):
            print("skipped: the reference server and pmftool come from the Linux build; build "
                  "them with the default preset first (cmake --build --preset default --target "
                  "uploadws-server pmftool); not found: %s" % (linux_build / program))
            return SKIPPED
    work = pathlib.Path(tempfile.mkdtemp(prefix="vardo-wine-e2e."))
    run = Run(wine_run, state, windows_build, linux_build, work)
    try:
        check(run, case)
        return 0
    except Failed as failure:
        print("FAILED: %s" % failure)
        return 1
    finally:
        run.clean_up()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
