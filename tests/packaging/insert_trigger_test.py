#!/usr/bin/env python3
"""The insert trigger: the udev rule's match keys against recorded events,
and the helper it runs mapping a device to the catalogues that name it.

The rule file is read as udev reads it (one rule a line, KEY==value and
KEY!=value matches with udev's globs, "|" between alternatives) and matched
against each fixture under events/: the properties of one event as
`udevadm monitor --udev --property` prints them (or `udevadm info` with its
"E: " prefix and an ACTION= line). Only a data disc going into an optical
drive may start the helper, with the device's node as its argument.

The helper runs with a configuration directory of its own and a stand-in
systemctl that records what it would start; character devices stand in
for the drives (the helper compares device numbers, whatever the kind).

Usage: insert_trigger_test.py SOURCE_DIR
"""
import fnmatch
import os
import re
import shlex
import subprocess
import sys
import tempfile

HELPER_PATH = "/usr/libexec/cdindex/cdindex-insert"

# Each recorded event and whether it starts the helper.
EVENTS = {
    "sr0-disc-inserted.txt": True,
    "sr0-audio-cd-inserted.txt": False,
    "sr0-disc-ejected.txt": False,
    "sr0-eject-button.txt": False,
    "sr0-udevadm-trigger.txt": False,
    "sr0-added-at-boot.txt": False,
    "sdb-card-reader-change.txt": False,
}

failures = []


def fail(text):
    failures.append(text)
    print("FAILED: " + text)


def read_event(path):
    """The event's properties; the header line (UDEV [...] ...) is skipped."""
    props = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("E: "):
                line = line[3:]
            m = re.match(r"^([A-Za-z0-9_]+)=(.*)$", line)
            if m:
                props[m.group(1)] = m.group(2)
    return props


def read_rules(path):
    """Each rule as a list of (key, operator, value)."""
    rules = []
    text = open(path, encoding="utf-8").read().replace("\\\n", "")
    token = re.compile(r'\s*([A-Za-z_]+(?:\{[^}]*\})?)\s*(==|!=|\+=|-=|:=|=)\s*"((?:[^"\\]|\\.)*)"\s*(?:,|$)')
    for line in text.splitlines():
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        pos, rule = 0, []
        while pos < len(line):
            m = token.match(line, pos)
            if not m:
                raise ValueError("cannot read the rule at: " + line[pos:])
            rule.append((m.group(1), m.group(2), m.group(3)))
            pos = m.end()
        rules.append(rule)
    return rules


def value_of(key, props):
    """What a match key compares in this event; unknown keys are an error."""
    m = re.match(r"^ENV\{(.+)\}$", key)
    if m:
        return props.get(m.group(1), "")
    if key == "KERNEL":
        return os.path.basename(props.get("DEVPATH", ""))
    if key in ("ACTION", "SUBSYSTEM", "DEVPATH"):
        return props.get(key, "")
    raise KeyError("this test does not know the match key " + key)


def matches(pattern, value):
    return any(fnmatch.fnmatchcase(value, alt) for alt in pattern.split("|"))


def run_programs(rule, props):
    """The RUN commands of the rule when it matches the event, else None."""
    for key, op, want in rule:
        if op not in ("==", "!="):
            continue
        hit = matches(want, value_of(key, props))
        if hit != (op == "=="):
            return None
    runs = [v for k, op, v in rule if k == "RUN" and op in ("+=", "=")]
    return [r.replace("$devnode", props.get("DEVNAME", "")) for r in runs]


def check_rule(src):
    rules = read_rules(os.path.join(src, "systemd", "80-cdindex.rules"))
    if len(rules) != 1:
        fail("the rule file should hold one rule, it holds %d" % len(rules))
    events_dir = os.path.join(src, "tests", "packaging", "events")
    recorded = sorted(f for f in os.listdir(events_dir) if f.endswith(".txt"))
    if sorted(EVENTS) != recorded:
        fail("the table of events and the files under events/ differ")
    for name, starts in sorted(EVENTS.items()):
        props = read_event(os.path.join(events_dir, name))
        commands = [c for rule in rules for c in (run_programs(rule, props) or [])]
        if starts:
            want = [HELPER_PATH + " " + props["DEVNAME"]]
            if commands != want:
                fail("%s: the rule runs %r, not %r" % (name, commands, want))
        elif commands:
            fail("%s: the rule runs %r for an event that must start nothing" % (name, commands))
    if not failures:
        print("udev rule: %d recorded events matched as expected" % len(EVENTS))


def check_helper(src):
    before = len(failures)
    helper = os.path.join(src, "systemd", "cdindex-insert")
    with tempfile.TemporaryDirectory() as tmp:
        conf = os.path.join(tmp, "etc")
        os.mkdir(conf)
        log = os.path.join(tmp, "started")
        systemctl = os.path.join(tmp, "systemctl")
        with open(systemctl, "w") as f:
            f.write('#!/bin/sh\necho "$*" >> %s\n' % shlex.quote(log))
        os.chmod(systemctl, 0o755)
        # /dev/null stands for the drive with the disc, /dev/zero for another.
        link = os.path.join(tmp, "cdrom")
        os.symlink("/dev/null", link)
        os.mkdir(os.path.join(tmp, "mnt"))
        configs = {
            "home": "CDINDEX_DRIVE_D=/dev/null\n",
            "by-link": "# through a link, as /dev/cdrom\nCDINDEX_DRIVE_E=%s\n" % link,
            "quoted": "  CDINDEX_DRIVE_F=\"/dev/null\"\n",
            "single": "CDINDEX_DRIVE_G='/dev/null'",  # no final newline
            "my discs": "CDINDEX_DRIVE_H=/dev/null\n",
            "other-drive": "CDINDEX_DRIVE_D=/dev/zero\n",
            "directory": "CDINDEX_DRIVE_D=%s\n" % os.path.join(tmp, "mnt"),
            "commented": "#CDINDEX_DRIVE_D=/dev/null\nCDINDEX_WEB_LISTEN=127.0.0.1:8178\n",
            "lower-case": "CDINDEX_DRIVE_d=/dev/null\n",
        }
        for name, text in configs.items():
            with open(os.path.join(conf, name + ".conf"), "w") as f:
                f.write(text)
        with open(os.path.join(conf, "home.conf.dpkg-old"), "w") as f:
            f.write("CDINDEX_DRIVE_D=/dev/null\n")
        env = dict(os.environ, CDINDEX_CONFIG_DIR=conf, CDINDEX_SYSTEMCTL=systemctl)

        def started(device):
            if os.path.exists(log):
                os.remove(log)
            r = subprocess.run(["sh", helper, device], env=env, capture_output=True, text=True)
            if r.returncode != 0 or r.stderr:
                fail("cdindex-insert %s: exit %d, %s" % (device, r.returncode, r.stderr.strip()))
            if not os.path.exists(log):
                return []
            return sorted(open(log).read().splitlines())

        escaped = "my\\x20discs"
        have_escape = subprocess.run(["sh", "-c", "command -v systemd-escape"],
                                     capture_output=True).returncode == 0
        want = sorted("--no-block start cdindex-check@%s.service" % n
                      for n in ["home", "by-link", "quoted", "single",
                                escaped if have_escape else "my discs"])
        got = started("/dev/null")
        if got != want:
            fail("a disc in /dev/null starts %r, not %r" % (got, want))
        got = started(link)
        if got != want:
            fail("the event naming the drive by a link starts %r, not %r" % (got, want))
        for device, expected in [("/dev/zero", ["--no-block start cdindex-check@other-drive.service"]),
                                 ("/dev/full", []),
                                 (os.path.join(tmp, "mnt"), []),
                                 (os.path.join(tmp, "missing"), [])]:
            got = started(device)
            if got != expected:
                fail("cdindex-insert %s starts %r, not %r" % (device, got, expected))
    if len(failures) == before:
        print("cdindex-insert: every catalogue naming the device, and no other")


def check_wait_mounted(src):
    """--wait-mounted: no wait without a medium or once mounted; a wait that
    ends when the mount appears (a handshake through the mount table)."""
    before = len(failures)
    helper = os.path.join(src, "systemd", "cdindex-insert")
    with tempfile.TemporaryDirectory() as tmp:
        sys_block = os.path.join(tmp, "block")
        os.makedirs(os.path.join(sys_block, "null"))
        size = os.path.join(sys_block, "null", "size")
        mounts = os.path.join(tmp, "mounts")
        with open(mounts, "w") as f:
            f.write("proc /proc proc rw 0 0\n")
        env = dict(os.environ, CDINDEX_SYS_BLOCK=sys_block, CDINDEX_MOUNTS=mounts,
                   CDINDEX_DRIVE_D="/dev/null", CDINDEX_DRIVE_E="/srv/images/a.iso",
                   CDINDEX_MOUNT_WAIT="600")

        def wait(timeout):
            return subprocess.run(["sh", helper, "--wait-mounted"], env=env, timeout=timeout,
                                  capture_output=True, text=True)

        # No medium (size 0): at once, though not mounted and the limit long.
        with open(size, "w") as f:
            f.write("0\n")
        try:
            r = wait(60)
            if r.returncode != 0:
                fail("--wait-mounted without a medium exits %d" % r.returncode)
        except subprocess.TimeoutExpired:
            fail("--wait-mounted waits for a drive without a medium")
        # A medium, not yet mounted: it waits until the mount table has it.
        with open(size, "w") as f:
            f.write("1318912\n")
        p = subprocess.Popen(["sh", helper, "--wait-mounted"], env=env)
        try:
            p.wait(timeout=1)
            fail("--wait-mounted did not wait for a disc that is not mounted")
        except subprocess.TimeoutExpired:
            with open(mounts, "a") as f:
                f.write("/dev/null /media/disc iso9660 ro 0 0\n")
            try:
                if p.wait(timeout=60) != 0:
                    fail("--wait-mounted failed once the disc was mounted")
            except subprocess.TimeoutExpired:
                p.kill()
                fail("--wait-mounted did not notice the mount")
        # A medium never mounted: the limit ends the wait, with success.
        with open(mounts, "w") as f:
            f.write("proc /proc proc rw 0 0\n")
        env["CDINDEX_MOUNT_WAIT"] = "1"
        try:
            if wait(60).returncode != 0:
                fail("--wait-mounted fails when the disc is never mounted")
        except subprocess.TimeoutExpired:
            fail("--wait-mounted ignores its limit")
    if len(failures) == before:
        print("cdindex-insert --wait-mounted: waits for the mount of a disc just inserted, only then")


def main():
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
    check_rule(src)
    check_helper(src)
    check_wait_mounted(src)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
