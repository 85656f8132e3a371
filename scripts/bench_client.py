"""Shared by the benchmark scripts that talk to a running Quillon (imported,
not run; the scripts put this folder on PYTHONPATH): its JSON calls over TLS
in single-user mode, HLS requests over plain HTTP, the library item of a
file, and what /proc tells of a process and its children."""
import gzip
import json
import os
import ssl
import sys
import urllib.request


class Client:
    def __init__(self, url, verification):
        self.url = url
        self.plain = "http://" + url.split("://", 1)[1]
        self.verification = verification
        self.context = ssl._create_unverified_context()

    def call(self, method, params, client="bench"):
        """The call's result; a failed call ends the script."""
        body = json.dumps({"method": method, "params": params, "clientInfo": {"verification": self.verification,
            "clientId": client, "userName": "", "password": "", "version": 210}})
        request = urllib.request.Request(self.url + "/json-1.0", data=body.encode(), method="POST")
        with urllib.request.urlopen(request, context=self.context, timeout=120) as answer:
            reply = json.loads(answer.read())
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
