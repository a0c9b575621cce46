# -*- coding: utf-8 -*-
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright: Bramblet developers
# GNU General Public License v3.0+ (see COPYING or https://www.gnu.org/licenses/gpl-3.0.txt)
#
# What the bramblet.autostart modules share: running bramblet-cli with an
# argument list (never a shell line) and reading only its JSON.
from __future__ import absolute_import, division, print_function

__metaclass__ = type

import json

CLI_ARGUMENT = dict(cli=dict(type="path"))


def cli_path(module):
    """The program the task names, or bramblet-cli found in PATH (the task fails when it is not)."""
    return module.params["cli"] or module.get_bin_path("bramblet-cli", required=True)


def cli_error(stdout, stderr):
    """The CLI's own message: its JSON error ({"error": ...}) on standard error."""
    for line in reversed(stderr.strip().splitlines()):
        try:
            value = json.loads(line)
        except ValueError:
            continue
        if isinstance(value, dict) and "error" in value:
            return value["error"]
    return stderr.strip() or stdout.strip() or "bramblet-cli failed without a message"


def run_json(module, arguments, data=None, ok_codes=(0,)):
    """Runs bramblet-cli ARGUMENTS --json; its parsed output, or fails the task."""
    argv = [cli_path(module)] + list(arguments) + ["--json"]
    rc, stdout, stderr = module.run_command(
        argv, data=data, binary_data=True, check_rc=False, environ_update={"LC_ALL": "C.UTF-8"}
    )
    if rc not in ok_codes:
        module.fail_json(msg=cli_error(stdout, stderr), rc=rc, cmd=argv)
    try:
        return json.loads(stdout)
    except ValueError:
        module.fail_json(msg="bramblet-cli printed no JSON", rc=rc, stdout=stdout, stderr=stderr)


def change_label(change):
    item = change.get("item")
    if item == "machine":
        return "machine %s/%s" % (change.get("user"), change.get("uuid"))
    if item == "policy_user":
        return "policy user %s" % change.get("user")
    if item == "policy_default":
        return "policy default"
    return "service"


def apply_document(module, document):
    """Hands the document to 'bramblet-cli apply -' and returns the module's result."""
    arguments = ["apply", "-"]
    if module.check_mode:
        arguments.append("--check")
    argv = [cli_path(module)] + arguments + ["--json"]
    rc, stdout, stderr = module.run_command(
        argv,
        data=json.dumps(document),
        binary_data=True,
        check_rc=False,
        environ_update={"LC_ALL": "C.UTF-8"},
    )
    try:
        result = json.loads(stdout) if rc in (0, 1) else None
    except ValueError:
        result = None
    if not isinstance(result, dict) or (rc != 0 and "error" not in result):
        # Refused before anything was changed, or no JSON at all.
        module.fail_json(msg=cli_error(stdout, stderr), rc=rc, cmd=argv, changed=False)
    for warning in result.get("warnings", []):
        module.warn(warning)
    changes = result.get("changes", [])
    before = dict((change_label(c), c.get("before")) for c in changes)
    after = dict((change_label(c), c.get("after")) for c in changes)
    outcome = dict(changed=bool(result.get("changed")), changes=changes)
    if "install" in result:
        # The install plan, as 'bramblet-cli install --json' reports it.
        outcome["install"] = result["install"]
    if module._diff:
        outcome["diff"] = dict(
            before=json.dumps(before, indent=2, sort_keys=True) + "\n",
            after=json.dumps(after, indent=2, sort_keys=True) + "\n",
        )
    if rc != 0:
        # Failed on the way: what was changed before the failure is a change.
        # One line, as bramblet-cli writes a message.
        lines = [result["error"]] + list(result.get("details", []))
        module.fail_json(msg="; ".join(lines), rc=rc, cmd=argv, **outcome)
    return outcome
