#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# The modules run as Ansible runs them (a module file, its arguments in a JSON
# file) over a stand-in bramblet-cli that records what it was handed and
# answers as told: the documents the options make (name, uuid, the deprecated
# machine, the policy's users), the info module's result, the cli option, and
# that nothing a module says holds a raw control or bidirectional character,
# however the machine is named.
# Usage: module-output-test.py SOURCE_DIR   (exit 77: skipped)
import atexit
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

try:
    import ansible  # noqa: F401
except ImportError:
    # The Python that runs Ansible, when python3 in PATH is another one.
    playbook = shutil.which("ansible-playbook")
    if playbook and not os.environ.get("BRAMBLET_REEXEC"):
        with open(playbook) as script:
            python = script.readline()[2:].strip()
        os.environ["BRAMBLET_REEXEC"] = "1"
        os.execv(python, [python] + sys.argv)
    print("SKIP: ansible-core missing")
    sys.exit(77)

source = os.path.abspath(sys.argv[1])
tmp = tempfile.mkdtemp(prefix="bramblet-module-output.")
atexit.register(shutil.rmtree, tmp, True)
collection = os.path.join(tmp, "ansible_collections", "bramblet", "autostart")
shutil.copytree(os.path.join(source, "ansible", "plugins"), os.path.join(collection, "plugins"))
sys.path.insert(0, os.path.join(collection, "plugins", "module_utils"))
from visible import visible  # noqa: E402

# The stand-in: records its arguments and standard input, prints the answer.
fake = os.path.join(tmp, "bin", "bramblet-cli")
os.makedirs(os.path.dirname(fake))
with open(fake, "w") as script:
    script.write(
        "#!%s\n"
        "import json, os, sys\n"
        "folder = os.environ['FAKE_DIR']\n"
        "json.dump({'argv': sys.argv[1:], 'stdin': sys.stdin.read()}, open(os.path.join(folder, 'call.json'), 'w'))\n"
        "answers = json.load(open(os.path.join(folder, 'answers.json')))\n"
        "answer = answers.get(sys.argv[1], answers.get('*'))\n"
        "sys.stdout.write(answer['stdout']); sys.stderr.write(answer.get('stderr', ''))\n"
        "sys.exit(answer['rc'])\n" % sys.executable
    )
os.chmod(fake, 0o755)

HOSTILE = "\x1b]0;owned\x07\x1b[2J\u202eevil\u2066"
HOSTILE_SHOWN = "\\x1b]0;owned\\x07\\x1b[2J\\u{202e}evil\\u{2066}"
RAW = re.compile("[\x00-\x1f\x7f-\x9f\u061c\u200e\u200f\u2028-\u202e\u2066-\u2069]")
UUID = "3f0c1c6e-0b5e-4f1a-9a51-2c7d1e9b8a40"
NOTHING = {"changed": False, "check": False, "changes": [], "warnings": []}


def run(module, args, answers=None, path=None):
    """The module's result and the document the stand-in was handed (None when not called)."""
    folder = tempfile.mkdtemp(dir=tmp)
    answers = answers or {"*": {"rc": 0, "stdout": json.dumps(NOTHING)}}
    with open(os.path.join(folder, "answers.json"), "w") as out:
        json.dump(answers, out)
    with open(os.path.join(folder, "args.json"), "w") as out:
        json.dump({"ANSIBLE_MODULE_ARGS": args}, out)
    env = dict(os.environ, FAKE_DIR=folder, PYTHONPATH=tmp, PATH=path or "/usr/bin:/bin")
    process = subprocess.run(
        [sys.executable, os.path.join(collection, "plugins", "modules", module + ".py"), os.path.join(folder, "args.json")],
        env=env,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        timeout=120,
    )
    text = process.stdout.decode("utf-8")
    result = json.loads(text[text.index("{"):])
    call_file = os.path.join(folder, "call.json")
    call = json.load(open(call_file)) if os.path.exists(call_file) else None
    document = json.loads(call["stdin"]) if call and call["stdin"] else None
    return result, document, call


def raw_strings(value, where="result"):
    """Every place in the value holding a raw control or bidirectional character."""
    found = []
    if isinstance(value, dict):
        for key, item in value.items():
            if RAW.search(key):
                found.append("%s key %r" % (where, key))
            found += raw_strings(item, "%s.%s" % (where, key))
    elif isinstance(value, list):
        for index, item in enumerate(value):
            found += raw_strings(item, "%s[%d]" % (where, index))
    elif isinstance(value, str) and RAW.search(value.replace("\n", "") if ".diff." in where else value):
        # A diff's text keeps its line breaks, and nothing else.
        found.append("%s %r" % (where, value))
    return found


problems = []


def expect(condition, what):
    if not condition:
        problems.append(what)


# visible() writes what bramblet-cli's Text::visible writes, and twice is once.
for raw, shown in [
    ("plain name, 'quoted' \\ \u00e9", "plain name, 'quoted' \\ \u00e9"),
    ("a\x1b]0;t\x07z", "a\\x1b]0;t\\x07z"),
    ("line\nbreak\ttab\r", "line\\x0abreak\\x09tab\\x0d"),
    ("del\x7f\x9b\x85", "del\\x7f\\x9b\\x85"),
    ("abc\u202ecba\u2066", "abc\\u{202e}cba\\u{2066}"),
    ("\u200frtl\u2028", "\\u{200f}rtl\\u{2028}"),
    ("\u061c\u2069\u2067", "\\u{61c}\\u{2069}\\u{2067}"),
]:
    expect(visible(raw) == shown, "visible(%r) = %r, expected %r" % (raw, visible(raw), shown))
    expect(visible(shown) == shown, "visible(%r) changes it" % shown)

cli = {"cli": fake}
# The machine: by name (even one of the form of a UUID), by uuid, by the deprecated machine.
for args, key, value, deprecated in [
    ({"name": "Web Server"}, "name", "Web Server", False),
    ({"name": UUID}, "name", UUID, False),
    ({"uuid": "{%s}" % UUID}, "uuid", UUID, False),
    ({"machine": UUID}, "uuid", UUID, True),
    ({"machine": "Web Server"}, "name", "Web Server", True),
]:
    result, document, _ = run("machine", dict(cli, user="alice", autostart=True, **args))
    expect(not result.get("failed"), "machine %r failed: %r" % (args, result))
    entry = document["machines"][0] if document else {}
    expect(entry == {"owner": "alice", key: value, "autostart": True}, "machine %r sent %r" % (args, entry))
    deprecations = [d["msg"] for d in result.get("deprecations", [])]
    expect(
        bool(deprecations) == deprecated and all("name or uuid" in d for d in deprecations),
        "machine %r: deprecations %r" % (args, deprecations),
    )
for args, message in [
    ({"name": "a", "uuid": UUID}, "mutually exclusive"),
    ({}, "one of the following is required"),
]:
    result, document, _ = run("machine", dict(cli, user="alice", **args))
    expect(result.get("failed") and message in result["msg"] and document is None, "machine %r: %r" % (args, result))

# The policy's users: permission and startup_delay to the document's allow and startup_delay.
result, document, _ = run(
    "policy",
    dict(
        cli,
        default="deny",
        users=[
            {"name": "alice", "permission": "allow"},
            {"name": "bob", "permission": "deny", "startup_delay": 30},
            {"name": "carol", "permission": "default", "startup_delay": -1},
            {"name": "dave"},
        ],
    ),
)
expect(
    document
    == {
        "format": 1,
        "policy": {
            "default": "deny",
            "users": {
                "alice": {"allow": True},
                "bob": {"allow": False, "startup_delay": 30},
                "carol": {"allow": None, "startup_delay": None},
                "dave": {},
            },
        },
    },
    "policy sent %r" % document,
)
for users, message in [
    ([{"name": "alice", "permission": "allow"}, {"name": "alice"}], "alice is given twice"),
    ([{"name": "alice", "allow": True}], "allow"),
    ([{"permission": "allow"}], "name"),
]:
    result, document, _ = run("policy", dict(cli, users=users))
    expect(result.get("failed") and message in result["msg"] and document is None, "policy %r: %r" % (users, result))

# cli left out: bramblet-cli from PATH, or a clear failure.
result, _, call = run("service", {"state": "absent"}, path=os.path.dirname(fake) + ":/usr/bin:/bin")
expect(not result.get("failed") and call and call["argv"][:2] == ["apply", "-"], "service via PATH: %r" % result)
result, _, call = run("service", {"state": "absent"})
expect(result.get("failed") and "bramblet-cli" in result["msg"] and call is None, "service, no bramblet-cli: %r" % result)

# Hostile names: apply's warning and changes, apply's refusal, info's export.
named = "machine '%s' of user 'alice'" % HOSTILE
change = {"item": "machine", "user": "alice", "name": HOSTILE, "uuid": UUID,
          "before": {"autostart": False}, "after": {"autostart": True}}
applied = dict(NOTHING, changed=True, changes=[change], warnings=[named + ": its start delay of 90 s"])
result, _, _ = run("machine", dict(cli, user="alice", uuid=UUID, autostart=True, _ansible_diff=True),
                   {"*": {"rc": 0, "stdout": json.dumps(applied)}})
expect(
    result.get("warnings") == ["machine '%s' of user 'alice': its start delay of 90 s" % HOSTILE_SHOWN],
    "warnings %r" % result.get("warnings"),
)
expect(result.get("changes", [{}])[0].get("name") == HOSTILE_SHOWN, "changes %r" % result.get("changes"))
expect(not raw_strings(result), "machine, applied: %s" % raw_strings(result))
expect(result.get("diff", {}).get("after", "").count("\n") > 2, "diff %r" % result.get("diff"))

refused = {"error": named + " is running; only a stopped machine can be changed"}
result, _, _ = run("machine", dict(cli, user="alice", name=HOSTILE, autostart=True),
                   {"*": {"rc": 1, "stdout": "", "stderr": json.dumps(refused) + "\n"}})
expect(result.get("failed") and result["msg"].startswith("machine '%s'" % HOSTILE_SHOWN), "refused: %r" % result)
expect(not raw_strings(result), "machine, refused: %s" % raw_strings(result))

export = {"format": 1, "policy": {"default": "allow", "users": {HOSTILE: {"allow": True, "startup_delay": None}}},
          "machines": [{"owner": "alice", "uuid": UUID, "name": HOSTILE}], "unbound": [], "service": {}}
doctor = {"ok": False, "machines": [{"user": "alice", "name": HOSTILE, "will_start": False}]}
result, _, _ = run("info", cli, {"export": {"rc": 0, "stdout": json.dumps(export)},
                                 "doctor": {"rc": 1, "stdout": json.dumps(doctor)}})
expect("ansible_facts" not in result and result.get("doctor_ok") is False, "info: %r" % result)
expect(result.get("export", {}).get("machines", [{}])[0].get("uuid") == UUID, "info export %r" % result.get("export"))
expect(result.get("doctor", {}).get("machines", [{}])[0].get("name") == HOSTILE_SHOWN, "info doctor %r" % result)
expect(HOSTILE_SHOWN in result.get("export", {}).get("policy", {}).get("users", {}), "info policy %r" % result)
expect(not raw_strings(result), "info: %s" % raw_strings(result))

if problems:
    print("\n".join(problems))
    sys.exit(1)
print("PASS")
