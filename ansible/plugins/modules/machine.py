#!/usr/bin/python
# -*- coding: utf-8 -*-
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright: Bramblet developers
# GNU General Public License v3.0+ (see COPYING or https://www.gnu.org/licenses/gpl-3.0.txt)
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
author: Bramblet developers (!UNKNOWN)
extends_documentation_fragment:
  - bramblet.autostart.cli
  - ansible.builtin.action_common_attributes
attributes:
  check_mode:
    support: full
  diff_mode:
    support: full
  platform:
    platforms: posix
options:
  user:
    description: The machine's owner, one of the users Bramblet lists.
    type: str
    required: true
  name:
    description:
      - The machine's name. The task fails when another machine of the user
        has the same name; give C(uuid) for it.
      - One of C(name), C(uuid) and C(machine) is required.
    type: str
    version_added: "2.0.0"
  uuid:
    description:
      - The machine's UUID (braces around it are dropped).
    type: str
    version_added: "2.0.0"
  machine:
    description:
      - Deprecated, removed in 3.0.0; give C(name) or C(uuid).
      - The machine's UUID when it has the form of one, else its name.
    type: str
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
  - Run with C(become) for another user's machines.
  - Machine names are shown as C(bramblet-cli) shows them, with control and
    bidirectional characters written as C(\xHH) or C(\u{HHHH}); C(uuid)
    names such a machine exactly.
"""

EXAMPLES = r"""
- name: Start alice's web server at boot, after 10 seconds, saving it at shutdown
  bramblet.autostart.machine:
    user: alice
    name: Web Server
    autostart: true
    delay: 10
    stop_type: savestate

- name: One of two machines of one name, by its UUID
  bramblet.autostart.machine:
    user: bob
    uuid: 3f0c1c6e-0b5e-4f1a-9a51-2c7d1e9b8a40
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
from ansible_collections.bramblet.autostart.plugins.module_utils.visible import visible_module

UUID = re.compile(r"^\{?[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}\}?$")


def main():
    argument_spec = dict(
        user=dict(type="str", required=True),
        name=dict(type="str"),
        uuid=dict(type="str"),
        machine=dict(type="str"),
        autostart=dict(type="bool"),
        delay=dict(type="int"),
        stop_type=dict(type="str", choices=["disabled", "savestate", "poweroff", "acpishutdown"]),
    )
    argument_spec.update(CLI_ARGUMENT)
    module = visible_module(AnsibleModule)(
        argument_spec=argument_spec,
        supports_check_mode=True,
        mutually_exclusive=[("name", "uuid", "machine")],
        required_one_of=[("name", "uuid", "machine")],
    )
    entry = dict(owner=module.params["user"])
    if module.params["name"] is not None:
        entry["name"] = module.params["name"]
    elif module.params["uuid"] is not None:
        entry["uuid"] = module.params["uuid"].strip("{}")
    else:
        word = module.params["machine"]
        module.deprecate(
            "The option machine guesses a name or a UUID by its form; give name or uuid",
            version="3.0.0",
            collection_name="bramblet.autostart",
        )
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
