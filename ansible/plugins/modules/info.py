#!/usr/bin/python
# -*- coding: utf-8 -*-
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright: Bramblet developers
# GNU General Public License v3.0+ (see COPYING or https://www.gnu.org/licenses/gpl-3.0.txt)
from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: info
short_description: The host's VirtualBox autostart state and boot check
description:
  - Returns C(bramblet-cli export) (the policy, every user's machines, the
    boot service) and C(bramblet-cli doctor) (will each machine set to start
    at boot start, and why not). Changes nothing.
  - Before 2.0.0 it set them as the facts C(bramblet_export) and
    C(bramblet_doctor); register its result in their place.
version_added: "1.0.0"
author: Bramblet developers (!UNKNOWN)
extends_documentation_fragment:
  - bramblet.autostart.cli
  - ansible.builtin.action_common_attributes
attributes:
  check_mode:
    support: full
    details: It changes nothing, so it runs in check mode as in any other.
  diff_mode:
    support: N/A
    details: It changes nothing.
  platform:
    platforms: posix
notes:
  - Names are shown as C(bramblet-cli) shows them, with control and
    bidirectional characters written as C(\xHH) or C(\u{HHHH}).
"""

EXAMPLES = r"""
- name: Read the autostart state
  bramblet.autostart.info:
  register: autostart

- name: Machines that will not start at the next boot
  ansible.builtin.debug:
    msg: "{{ autostart.doctor.machines | rejectattr('will_start') | list }}"
"""

RETURN = r"""
export:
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
  returned: always
doctor:
  description: The output of C(bramblet-cli doctor --json).
  type: dict
  returned: always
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
from ansible_collections.bramblet.autostart.plugins.module_utils.visible import visible_module


def main():
    module = visible_module(AnsibleModule)(argument_spec=dict(CLI_ARGUMENT), supports_check_mode=True)
    exported = run_json(module, ["export"])
    # doctor exits 1 when something keeps a machine from starting: a finding, not a failure.
    doctor = run_json(module, ["doctor"], ok_codes=(0, 1))
    module.exit_json(changed=False, export=exported, doctor=doctor, doctor_ok=bool(doctor.get("ok")))


if __name__ == "__main__":
    main()
