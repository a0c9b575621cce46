#!/usr/bin/python
# -*- coding: utf-8 -*-
# SPDX-License-Identifier: GPL-3.0-or-later
from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: machine
short_description: Set a VirtualBox machine to start when the host boots
description:
  - Sets one machine's autostart, start delay and stop type through
    C(bramblet-cli apply), as the Bramblet window's Save does.
  - The machine must be stopped (poweroff or aborted) when anything changes;
    a running one fails the task and nothing is changed.
  - Only what differs is changed; check mode and diff mode are supported.
version_added: "1.0.0"
author: Bramblet developers
extends_documentation_fragment:
  - bramblet.autostart.cli
options:
  user:
    description: The machine's owner, one of the users Bramblet lists.
    type: str
    required: true
  machine:
    description:
      - The machine's UUID, or its name when no other machine of the user
        has that name.
    type: str
    required: true
  autostart:
    description: Whether the machine starts when the host boots.
    type: bool
  delay:
    description:
      - Seconds to wait before starting it, 0 to 60; a longer delay the
        machine already has may be given as it is.
    type: int
  stop_type:
    description:
      - How the host's shutdown stops it. Only for a machine that starts at
        boot; one that does not gets C(disabled), which may be given for it.
      - Left out, a machine that starts at boot keeps its own.
      - VirtualBox does not report the stop type, so a machine's type is
        unknown; a given one is written with a change of C(autostart) or
        C(delay) only (a warning says so), or every run would write it.
    type: str
    choices: [disabled, savestate, poweroff, acpishutdown]
notes:
  - The document handed to C(bramblet-cli apply) is
    C({"format":1,"machines":[{"owner":USER,"uuid":UUID,"autostart":...,"delay":...,"stop_type":...}]})
    (C(name) in place of C(uuid) when a name is given).
  - Supports check mode and diff mode.
  - Run with C(become) for another user's machines.
"""

EXAMPLES = r"""
- name: Start alice's web server at boot, after 10 seconds, saving it at shutdown
  bramblet.autostart.machine:
    user: alice
    machine: Web Server
    autostart: true
    delay: 10
    stop_type: savestate

- name: One of two machines of one name, by its UUID
  bramblet.autostart.machine:
    user: bob
    machine: 3f0c1c6e-0b5e-4f1a-9a51-2c7d1e9b8a40
    autostart: false
"""

RETURN = r"""
changed:
  description: Whether the machine's settings were (or in check mode would be) changed.
  type: bool
  returned: always
changes:
  description:
    - What differed, one item per change, each with C(item) (C(machine)),
      C(user), C(name), C(uuid), and C(before) and C(after) holding
      C(autostart), C(delay) and C(stop_type).
  type: list
  elements: dict
  returned: always
  sample:
    - item: machine
      user: alice
      name: Web Server
      uuid: 3f0c1c6e-0b5e-4f1a-9a51-2c7d1e9b8a40
      before: {autostart: false, delay: 0, stop_type: disabled}
      after: {autostart: true, delay: 10, stop_type: savestate}
"""

import re

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.bramblet.autostart.plugins.module_utils.bramblet import (
    CLI_ARGUMENT,
    apply_document,
)

UUID = re.compile(r"^\{?[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}\}?$")


def main():
    argument_spec = dict(
        user=dict(type="str", required=True),
        machine=dict(type="str", required=True),
        autostart=dict(type="bool"),
        delay=dict(type="int"),
        stop_type=dict(type="str", choices=["disabled", "savestate", "poweroff", "acpishutdown"]),
    )
    argument_spec.update(CLI_ARGUMENT)
    module = AnsibleModule(argument_spec=argument_spec, supports_check_mode=True)
    entry = dict(owner=module.params["user"])
    word = module.params["machine"]
    if UUID.match(word):
        entry["uuid"] = word.strip("{}")
    else:
        entry["name"] = word
    for key in ("autostart", "delay", "stop_type"):
        if module.params[key] is not None:
            entry[key] = module.params[key]
    module.exit_json(**apply_document(module, dict(format=1, machines=[entry])))


if __name__ == "__main__":
    main()
