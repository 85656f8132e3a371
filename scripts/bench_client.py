"""Shared by the benchmark scripts that talk to a running Quillon (imported,
not run; the scripts put this folder on PYTHONPATH): its JSON calls over TLS
in single-user mode, HLS requests over plain HTTP, the library item of a
file, and what /proc tells of a process and its children.

The calls of each thread go over one kept TLS connection, as a player's do:
a new connection per call put a TLS handshake (a 4096-bit key's signature)
into every call, 17-24 ms against 0.5-0.8 ms for a call on a kept one."""
import gzip
import http.client
import json
import os
import ssl
import sys
import threading
import time
import urllib.request
from urllib.parse import urlsplit


class Client:
    # Below the server's keep-alive time (8 s): a connection idle for longer
    # may be closing on the other side.
    IDLE_S = 4.0

    def __init__(self, url, verification):
        self.plain = "http://" + url.split("://", 1)[1]
        self.verification = verification
        self.context = ssl._create_unverified_context()
        self.address = urlsplit(url)
        self.local = threading.local()

    def connect(self):
        """This thread's connection for calls, made anew when it has none or it
        has been idle for IDLE_S; a script calls it before it times a call."""
        connection = getattr(self.local, "connection", None)
        if connection is not None and time.monotonic() - self.local.used > self.IDLE_S:
            connection.close()
            connection = None
        self.local.reused = connection is not None
        if connection is None:
            connection = http.client.HTTPSConnection(self.address.hostname, self.address.port,
                context=self.context, timeout=120)
            connection.connect()
            self.local.connection = connection
        self.local.used = time.monotonic()
        return connection

    def drop(self):
        connection = getattr(self.local, "connection", None)
        if connection is not None:
            connection.close()
        self.local.connection = None

    def call(self, method, params, client="bench"):
        """The call's result; a failed call ends the script."""
        body = json.dumps({"method": method, "params": params, "clientInfo": {"verification": self.verification,
            "clientId": client, "userName": "", "password": "", "version": 210}}).encode()
        for attempt in (1, 2):
            connection = self.connect()
            try:
                connection.request("POST", "/json-1.0", body)
                answer = connection.getresponse()
                data = answer.read()
                break
            except (OSError, http.client.HTTPException):
                # A kept connection the server closed meanwhile: once more on a new one.
                self.drop()
                if not self.local.reused or attempt == 2:
                    raise
        self.local.used = time.monotonic()
        if answer.status != 200:
            sys.exit("%s failed: HTTP %d" % (method, answer.status))
        if (answer.getheader("Connection") or "").lower() == "close":
            self.drop()
        reply = json.loads(data)
        if reply.get("errorCode") or reply.get("errorMessage"):
            sys.exit("%s failed: %s" % (method, reply))
        return reply.get("result")

    def get(self, path):
        """A server path over plain HTTP, gzip undone."""
        with urllib.request.urlopen(self.plain + path, timeout=120) as answer:
            body = answer.read()
            return gzip.decompress(body) if answer.headers.get("Content-Encoding") == "gzip" else body

    def item(self, file_name):
        """The item id of a file in a top-level shared folder; ends the script when there is none."""
        for folder in self.call("listTopLevelItems", {}) or []:
            for entry in self.call("loadItems", [{"itemId": folder["itemId"], "properties": {"LoadChildren": True}}]) or []:
                for child in entry.get("children") or []:
                    if file_name in child.get("itemId", ""):
                        return child["itemId"]
        sys.exit("%s not found in the library" % file_name)


def status(pid, key):
    """A number from /proc/<pid>/status ("VmRSS" in kB, "Threads"); 0 when gone."""
    try:
        with open("/proc/%s/status" % pid) as lines:
            for line in lines:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def children(pid):
    """The ids of the processes whose parent is pid."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as stat:
                    fields = stat.read().rsplit(")", 1)[1].split()
                if fields[1] == str(pid):
                    found.append(entry)
            except OSError:
                pass
    return found


def programs_kb(pid):
    """Resident memory in kB of a process and of each program it started, by name."""
    parts = {}
    for member in [pid] + children(pid):
        try:
            with open("/proc/%s/comm" % member) as comm:
                name = comm.read().strip()
        except OSError:
            continue
        parts[name] = parts.get(name, 0) + status(member, "VmRSS")
    return parts


def family_kb(pid):
    """Resident memory in kB of a process and the programs it started together."""
    return sum(programs_kb(pid).values())


class Peak:
    """The largest value of a function, sampled every 0.1 s while in use."""
    def __init__(self, measure):
        self.measure, self.value, self.stop = measure, 0, threading.Event()
    def __enter__(self):
        self.thread = threading.Thread(target=self.run)
        self.thread.start()
        return self
    def run(self):
        while not self.stop.is_set():
            self.value = max(self.value, self.measure())
            self.stop.wait(0.1)
    def __exit__(self, *exc):
        self.stop.set()
        self.thread.join()
        self.value = max(self.value, self.measure())
