#!/usr/bin/python
# -*- coding: utf-8 -*-
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright: Bramblet developers
# GNU General Public License v3.0+ (see COPYING or https://www.gnu.org/licenses/gpl-3.0.txt)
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
  default:
    description: The default policy for users without a permission of their own.
    type: str
    choices: [allow, deny]
  users:
    description:
      - Each user's own entry. What an entry leaves out stays as it is.
      - Only users Bramblet lists can be given an entry.
    type: list
    elements: dict
    suboptions:
      name:
        description: The user's name.
        type: str
        required: true
      permission:
        description:
          - Whether the user's machines may start at boot, or C(default) to
            follow the default policy.
        type: str
        choices: [allow, deny, default]
        version_added: "2.0.0"
      startup_delay:
        description:
          - Seconds VirtualBox's autostart service waits before starting the
            user's machines, 0 to 3600, or -1 for no wait of the user's own.
        type: int
notes:
  - The document handed to C(bramblet-cli apply) is
    C({"format":1,"policy":{"default":"allow","users":{"alice":{"allow":true,"startup_delay":30}}}}),
    C(permission) C(default) its C(allow) C(null) and a C(startup_delay) of -1
    its C(null).
  - Before 2.0.0 C(users) was a dictionary of user name to C({allow, startup_delay}).
"""

EXAMPLES = r"""
- name: Deny by default, let alice start hers, and bob after two minutes
  bramblet.autostart.policy:
    default: deny
    users:
      - name: alice
        permission: allow
      - name: bob
        permission: allow
        startup_delay: 120

- name: Carol follows the default again, without a wait of her own
  bramblet.autostart.policy:
    users:
      - name: carol
        permission: default
        startup_delay: -1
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
from ansible_collections.bramblet.autostart.plugins.module_utils.visible import visible_module

ALLOW = dict(allow=True, deny=False, default=None)


def user_entries(module):
    """The document's policy.users: user name to the keys the task gives."""
    entries = {}
    for given in module.params["users"]:
        if given["name"] in entries:
            module.fail_json(msg="users: %s is given twice" % given["name"])
        entry = {}
        if given["permission"] is not None:
            entry["allow"] = ALLOW[given["permission"]]
        if given["startup_delay"] is not None:
            entry["startup_delay"] = None if given["startup_delay"] == -1 else given["startup_delay"]
        entries[given["name"]] = entry
    return entries


def main():
    argument_spec = dict(
        default=dict(type="str", choices=["allow", "deny"]),
        users=dict(
            type="list",
            elements="dict",
            options=dict(
                name=dict(type="str", required=True),
                permission=dict(type="str", choices=["allow", "deny", "default"]),
                startup_delay=dict(type="int"),
            ),
        ),
    )
    argument_spec.update(CLI_ARGUMENT)
    module = visible_module(AnsibleModule)(
        argument_spec=argument_spec,
        supports_check_mode=True,
        required_one_of=[("default", "users")],
    )
    policy = {}
    if module.params["default"] is not None:
        policy["default"] = module.params["default"]
    if module.params["users"] is not None:
        # bramblet-cli checks every entry before changing anything.
        policy["users"] = user_entries(module)
    module.exit_json(**apply_document(module, dict(format=1, policy=policy)))


if __name__ == "__main__":
    main()
