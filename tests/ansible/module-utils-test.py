#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# How the modules' shared code turns bramblet-cli apply's answer into a task
# result, with a stand-in module: a failure on the way is a failed task that
# still reports what was changed before it.
import json
import sys

sys.path.insert(0, sys.argv[1] + "/ansible/plugins/module_utils")
import bramblet  # noqa: E402


class Failed(Exception):
    pass


class Module:
    check_mode = False
    _diff = False
    params = {"cli": "bramblet-cli"}

    def __init__(self, rc, stdout, stderr=""):
        self.answer = (rc, stdout, stderr)
        self.warnings = []

    def run_command(self, argv, **options):
        return self.answer

    def warn(self, warning):
        self.warnings.append(warning)

    def fail_json(self, **result):
        raise Failed(result)


def outcome(rc, stdout, stderr=""):
    module = Module(rc, stdout, stderr)
    try:
        return "ok", bramblet.apply_document(module, {"format": 1}), module.warnings
    except Failed as failed:
        return "failed", failed.args[0], module.warnings


policy = {"item": "policy_default", "before": "deny", "after": "allow"}
cases = [
    # Applied: changed as the CLI says, warnings passed on.
    (0, {"changed": True, "check": False, "changes": [policy], "warnings": ["w"]}, "",
     "ok", True, None),
    # Failed after the policy was saved: a failed task, and changed.
    (1, {"changed": True, "check": False, "changes": [policy], "warnings": [],
         "error": "VirtualBox refused the autostart settings of machine 'Db'",
         "details": ["VBoxManage: error: locked"]}, "",
     "failed", True, "VirtualBox refused the autostart settings of machine 'Db'\n"
                     "VBoxManage: error: locked"),
    # Refused before anything changed: no JSON on standard output.
    (1, None, '{"error": "nothing was changed, because the document does not fit"}',
     "failed", False, "nothing was changed, because the document does not fit"),
    # Any other exit is a failure whatever was printed.
    (2, {"changed": True, "changes": [policy]}, "usage", "failed", False, "usage"),
]
problems = []
for rc, answer, stderr, kind, changed, message in cases:
    got_kind, result, warnings = outcome(rc, "" if answer is None else json.dumps(answer), stderr)
    where = "exit %d" % rc
    if got_kind != kind:
        problems.append("%s: %s, expected %s (%r)" % (where, got_kind, kind, result))
    if result.get("changed") is not changed:
        problems.append("%s: changed=%r, expected %r" % (where, result.get("changed"), changed))
    if message is not None and result.get("msg") != message:
        problems.append("%s: msg=%r, expected %r" % (where, result.get("msg"), message))
    if kind == "failed" and changed and result.get("changes") != [policy]:
        problems.append("%s: changes=%r" % (where, result.get("changes")))
if problems:
    print("\n".join(problems))
    sys.exit(1)
print("PASS: %d cases" % len(cases))
