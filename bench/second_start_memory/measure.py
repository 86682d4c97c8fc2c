"""Memory of the main window's web process while second starts are relayed to it.

The program runs without WebDriver under Xvfb, with a synced profile so that the main window
is the only window. Second-start messages of the largest size the instance guard takes (4 MiB,
the NUL included) go to its socket one after another, each with other text; each reaches every
page as the event "single-instance". After the first message and after the last one, once the
web process's memory has stopped changing, the script reads VmRSS (/proc/PID/status) and Pss
(/proc/PID/smaps_rollup) of the main window's web process and prints both with their ratio
(target: after MESSAGES messages within 1.20 of after one).

BUILD names the build folder (default build-bench); MESSAGES the number of messages
(default 20).
"""

import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "ui"))

from harness import process_tree  # noqa: E402
from instance_client import message, second_start_text, send  # noqa: E402
from instance_fixture import Desktop, socket_path  # noqa: E402

MESSAGE_KIND = 1542
MESSAGE_BYTES = 4 * 1024 * 1024
MESSAGES = int(os.environ.get("MESSAGES", "20"))


def web_processes(pid):
    found = []
    for p in process_tree(pid):
        try:
            with open(f"/proc/{p}/comm") as f:
                if f.read().startswith("WebKitWebProces"):
                    found.append(p)
        except OSError:
            pass
    return found


def memory_kib(pid):
    """(VmRSS, Pss) of the process in KiB."""
    rss = pss = 0
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1])
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith("Pss:"):
                pss = int(line.split()[1])
    return rss, pss


def settled_memory(pid, quiet=3.0, timeout=60.0):
    """The memory once VmRSS has changed by less than 1 % for `quiet` seconds."""
    deadline = time.monotonic() + timeout
    last = memory_kib(pid)
    since = time.monotonic()
    while time.monotonic() < deadline:
        time.sleep(0.25)
        now = memory_kib(pid)
        if abs(now[0] - last[0]) > last[0] / 100:
            last, since = now, time.monotonic()
        elif time.monotonic() - since >= quiet:
            return now
    return memory_kib(pid)


def second_start_message(n, program):
    """A whole message of MESSAGE_BYTES bytes whose text differs from message to message."""
    head = second_start_text("/home/user", [program])
    filler = MESSAGE_BYTES - len(head) - 1  # "|" before the last argument
    argument = (f"{n:04d}-" * (filler // 5 + 1))[:filler]
    text = second_start_text("/home/user", [program, argument])
    assert len(text) == MESSAGE_BYTES
    return message(MESSAGE_KIND, len(text), text)


def main():
    build = os.environ.get("BUILD", "build-bench")
    program = os.path.abspath(os.path.join(build, "tallyhall"))
    with Desktop(program) as desktop:
        desktop.env["TALLYHALL_TRACE_LOAD"] = "1"
        instance = desktop.start(name="first")
        deadline = time.monotonic() + 60
        while "tallyhall: load-finished main" not in instance.stderr():
            if time.monotonic() > deadline or not instance.running():
                raise RuntimeError("the main window did not load:\n" + instance.stderr())
            time.sleep(0.1)
        processes = web_processes(instance.pid)
        if len(processes) != 1:
            raise RuntimeError(f"expected one web process for the main window, found {processes}")
        web = processes[0]
        loaded = settled_memory(web)

        results = {}
        for n in range(1, MESSAGES + 1):
            answer = send(socket_path(desktop.runtime), second_start_message(n, program),
                          timeout=30)
            if answer != {"answer": "01000000", "error": None}:
                raise RuntimeError(f"message {n} was not taken: {answer}")
            if n == 1 or n == MESSAGES:
                results[n] = settled_memory(web)
        relayed = instance.stdout().count("Quillmar Tallyhall, [")
        if relayed != MESSAGES:
            raise RuntimeError(f"{relayed} of {MESSAGES} messages were relayed")

    def mib(kib):
        return f"{kib / 1024:.1f} MiB"

    first, last = results[1], results[MESSAGES]
    print(f"main window's web process: loaded VmRSS {mib(loaded[0])}, Pss {mib(loaded[1])}")
    print(f"after 1 message of 4 MiB: VmRSS {mib(first[0])}, Pss {mib(first[1])}")
    print(f"after {MESSAGES} messages: VmRSS {mib(last[0])}, Pss {mib(last[1])}")
    print(f"ratio {MESSAGES} / 1: VmRSS {last[0] / first[0]:.3f}, Pss {last[1] / first[1]:.3f} "
          f"(target <= 1.20)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
