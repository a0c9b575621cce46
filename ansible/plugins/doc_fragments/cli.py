# -*- coding: utf-8 -*-
# SPDX-License-Identifier: GPL-3.0-or-later
from __future__ import absolute_import, division, print_function

__metaclass__ = type


class ModuleDocFragment(object):
    # The option every bramblet.autostart module takes.
    DOCUMENTATION = r"""
options:
  cli:
    description: Path of bramblet-cli (looked up in C(PATH) when bare).
    type: str
    default: bramblet-cli
"""
