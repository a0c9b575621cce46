#!/usr/bin/python
# -*- coding: utf-8 -*-
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright: Bramblet developers
# GNU General Public License v3.0+ (see COPYING or https://www.gnu.org/licenses/gpl-3.0.txt)
from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: service
short_description: Install or remove the VirtualBox autostart boot service
description:
  - Puts Bramblet's boot service in place (C(present)) or removes it
    (C(absent)) through C(bramblet-cli apply), as C(bramblet-cli install)
    and C(uninstall) do.
  - C(present) installs it when it is missing, and installs it again when
    what is installed no longer says what the stored policy says or waits
    for other volumes than those of the machines set to start.
  - A service the administrator disabled (C(systemctl disable)) is left
    disabled; only an install, when one is needed, enables it again (a
    warning says so).
  - Check mode and diff mode are supported.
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
  state:
    description: Whether the boot service is installed.
    type: str
    choices: [present, absent]
    default: present
  start_vms:
    description:
      - When this task installs it (or installs it again), start the
        machines set to start at once. Left out, the stored setting the
        Bramblet window's checkbox shows.
      - An action, not a state - when no install is needed nothing is
        started and a warning says so.
    type: bool
  skip_unreadable:
    description:
      - Users whose VirtualBox cannot be read to go on without, as
        C(bramblet-cli install --skip-unreadable) does - the install is
        made for the other users, and their machines are said to be
        unknown. Without it such a user fails the task and nothing changes.
    type: list
    elements: str
    default: []
notes:
  - The document handed to C(bramblet-cli apply) is
    C({"format":1,"service":{"installed":true,"start_vms":false}}).
"""

EXAMPLES = r"""
- name: The boot service in place, without starting anything now
  bramblet.autostart.service:
    state: present
    start_vms: false

- name: No boot service
  bramblet.autostart.service:
    state: absent
"""

RETURN = r"""
changed:
  description: Whether the service was (or in check mode would be) installed or removed.
  type: bool
  returned: always
changes:
  description:
    - At most one item, C(item) C(service), with C(action) (C(install),
      C(reinstall) or C(uninstall)), and C(before) and C(after) holding
      C(installed) and C(current).
  type: list
  elements: dict
  returned: always
  sample:
    - item: service
      action: install
      before: {installed: false, current: false}
      after: {installed: true, current: true}
install:
  description:
    - The install plan the service was (or in check mode would be)
      installed by, as C(bramblet-cli install --json) reports it - C(action)
      (C(install) or C(uninstall), which C(present) does too when no
      machine is set to start), C(starting), C(held_back) with each
      C(reason), C(volumes), C(skipped), C(notes).
  type: dict
  returned: when C(state) is C(present)
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.bramblet.autostart.plugins.module_utils.bramblet import (
    CLI_ARGUMENT,
    apply_document,
)
from ansible_collections.bramblet.autostart.plugins.module_utils.visible import visible_module


def main():
    argument_spec = dict(
        state=dict(type="str", choices=["present", "absent"], default="present"),
        start_vms=dict(type="bool"),
        skip_unreadable=dict(type="list", elements="str", default=[]),
    )
    argument_spec.update(CLI_ARGUMENT)
    module = visible_module(AnsibleModule)(argument_spec=argument_spec, supports_check_mode=True)
    service = dict(installed=module.params["state"] == "present")
    if module.params["start_vms"] is not None:
        service["start_vms"] = module.params["start_vms"]
    if module.params["skip_unreadable"]:
        service["skip_unreadable"] = module.params["skip_unreadable"]
    module.exit_json(**apply_document(module, dict(format=1, service=service)))


if __name__ == "__main__":
    main()
