#!/usr/bin/python
# -*- coding: utf-8 -*-
# SPDX-License-Identifier: GPL-3.0-or-later
from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: policy
short_description: Set the host's VirtualBox autostart policy
description:
  - Sets the default autostart policy and each user's own permission and
    startup delay through C(bramblet-cli apply), as C(bramblet-cli policy)
    does. The policy is what the boot service's configuration file says;
    install the service again (M(bramblet.autostart.service)) to put it in place.
  - Only what differs is changed; check mode and diff mode are supported.
version_added: "1.0.0"
author: Bramblet developers
extends_documentation_fragment:
  - bramblet.autostart.cli
options:
  default:
    description: The default policy for users without a permission of their own.
    type: str
    choices: [allow, deny]
  users:
    description:
      - User name to that user's entry. Each entry may hold C(allow)
        (C(true), C(false), or C(null) to follow the default policy) and
        C(startup_delay) (seconds VirtualBox's autostart service waits
        before starting the user's machines, 0 to 3600, or C(null) for no
        wait). A key left out stays as it is.
      - Only users Bramblet lists can be given an entry.
    type: dict
notes:
  - The document handed to C(bramblet-cli apply) is
    C({"format":1,"policy":{"default":"allow","users":{"alice":{"allow":true,"startup_delay":30}}}}).
  - Supports check mode and diff mode.
"""

EXAMPLES = r"""
- name: Deny by default, let alice start hers, and bob after two minutes
  bramblet.autostart.policy:
    default: deny
    users:
      alice:
        allow: true
      bob:
        allow: true
        startup_delay: 120

- name: Carol follows the default again
  bramblet.autostart.policy:
    users:
      carol:
        allow: null
"""

RETURN = r"""
changed:
  description: Whether the policy was (or in check mode would be) changed.
  type: bool
  returned: always
changes:
  description:
    - One item per change, C(item) C(policy_default) (C(before) and C(after)
      are C(allow) or C(deny)) or C(policy_user) (with C(user), C(before) and
      C(after) holding C(allow) and C(startup_delay)).
  type: list
  elements: dict
  returned: always
  sample:
    - item: policy_default
      before: deny
      after: allow
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.bramblet.autostart.plugins.module_utils.bramblet import (
    CLI_ARGUMENT,
    apply_document,
)


def main():
    argument_spec = dict(
        default=dict(type="str", choices=["allow", "deny"]),
        users=dict(type="dict"),
    )
    argument_spec.update(CLI_ARGUMENT)
    module = AnsibleModule(
        argument_spec=argument_spec,
        supports_check_mode=True,
        required_one_of=[("default", "users")],
    )
    policy = {}
    if module.params["default"] is not None:
        policy["default"] = module.params["default"]
    if module.params["users"] is not None:
        # Passed on as given: bramblet-cli checks every entry before changing anything.
        policy["users"] = module.params["users"]
    module.exit_json(**apply_document(module, dict(format=1, policy=policy)))


if __name__ == "__main__":
    main()
