#!/usr/bin/python
# -*- coding: utf-8 -*-
# SPDX-License-Identifier: GPL-3.0-or-later
from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: info
short_description: The host's VirtualBox autostart state and boot check as facts
description:
  - Returns C(bramblet-cli export) (the policy, every user's machines, the
    boot service) and C(bramblet-cli doctor) (will each machine set to start
    at boot start, and why not) as facts. Changes nothing.
version_added: "1.0.0"
author: Bramblet developers
extends_documentation_fragment:
  - bramblet.autostart.cli
notes:
  - Supports check mode.
"""

EXAMPLES = r"""
- name: Read the autostart state
  bramblet.autostart.info:

- name: Machines that will not start at the next boot
  ansible.builtin.debug:
    msg: "{{ bramblet_doctor.machines | rejectattr('will_start') | list }}"
"""

RETURN = r"""
ansible_facts:
  description: The two documents.
  returned: always
  type: dict
  contains:
    bramblet_export:
      description:
        - The export, format 1 - C(format), C(bramblet_version), C(host),
          C(policy) (C(default), C(users) name to C(allow) and
          C(startup_delay)), C(machines) (C(owner), C(uuid), C(name),
          C(name_shared), C(accessible), C(autostart), C(delay),
          C(stop_type), C(state)), C(unbound) (C(owner), C(name) of each
          machine left out because its name cannot be told apart from the
          other lines of VirtualBox's list) and C(service) (C(installed),
          C(enabled), C(current)).
      type: dict
    bramblet_doctor:
      description: The output of C(bramblet-cli doctor --json).
      type: dict
doctor_ok:
  description: Whether doctor found nothing that keeps a machine from starting.
  type: bool
  returned: always
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.bramblet.autostart.plugins.module_utils.bramblet import (
    CLI_ARGUMENT,
    run_json,
)


def main():
    module = AnsibleModule(argument_spec=dict(CLI_ARGUMENT), supports_check_mode=True)
    exported = run_json(module, ["export"])
    # doctor exits 1 when something keeps a machine from starting: a finding, not a failure.
    doctor = run_json(module, ["doctor"], ok_codes=(0, 1))
    module.exit_json(
        changed=False,
        doctor_ok=bool(doctor.get("ok")),
        ansible_facts=dict(bramblet_export=exported, bramblet_doctor=doctor),
    )


if __name__ == "__main__":
    main()
