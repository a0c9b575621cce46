# -*- coding: utf-8 -*-
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright: Bramblet developers
# GNU General Public License v3.0+ (see COPYING or https://www.gnu.org/licenses/gpl-3.0.txt)
from __future__ import absolute_import, division, print_function

__metaclass__ = type


class ModuleDocFragment(object):
    # The option every bramblet.autostart module takes.
    DOCUMENTATION = r"""
options:
  cli:
    description:
      - Path of C(bramblet-cli). Left out, C(bramblet-cli) is looked up in
        C(PATH) (and the C(sbin) folders); the task fails when it is not found.
    type: path
"""
