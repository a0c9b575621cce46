# -*- coding: utf-8 -*-
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright: Bramblet developers
# GNU General Public License v3.0+ (see COPYING or https://www.gnu.org/licenses/gpl-3.0.txt)
#
# Machine and user names come from the host's users, who may choose them to
# break the administrator's terminal. Everything a module says goes out the
# way bramblet-cli shows such text: every control character (C0, DEL, C1),
# the bidirectional marks, embeddings, overrides and isolates, and the line
# and paragraph separators are written as \xHH or \u{HHHH}; a backslash stays.
from __future__ import absolute_import, division, print_function

__metaclass__ = type

_BIDI_AND_SEPARATORS = frozenset([0x061C, 0x200E, 0x200F] + list(range(0x2028, 0x202F)) + list(range(0x2066, 0x206A)))


def _needs_escape(code):
    return code < 0x20 or 0x7F <= code <= 0x9F or code in _BIDI_AND_SEPARATORS


def visible(text):
    """The text with nothing left that could move the cursor, change the terminal or reorder the line."""
    shown = []
    for char in text:
        code = ord(char)
        if not _needs_escape(code):
            shown.append(char)
        elif code <= 0xFF:
            shown.append("\\x%02x" % code)
        else:
            shown.append("\\u{%x}" % code)
    return "".join(shown)


def shown(value):
    """Every string in the value (dictionary keys too) made visible; the rest as it is.
    A diff's texts keep their line breaks, each line made visible."""
    if isinstance(value, dict):
        return dict((shown(key), _diff_shown(item) if key == "diff" else shown(item)) for key, item in value.items())
    if isinstance(value, (list, tuple)):
        return [shown(item) for item in value]
    if isinstance(value, str):
        return visible(value)
    return value


def _diff_shown(diff):
    if not isinstance(diff, dict):
        return shown(diff)
    return dict(
        (visible(key), "\n".join(visible(line) for line in text.split("\n")) if isinstance(text, str) else shown(text))
        for key, text in diff.items()
    )


def visible_module(base):
    """A module class over BASE (AnsibleModule) whose whole result, its message, warnings
    and deprecations included, is shown as bramblet-cli shows text. Made from the class the
    module imported, so that tools standing in for AnsibleModule still see it used."""

    class VisibleModule(base):
        def jsonify(self, data):
            return super(VisibleModule, self).jsonify(shown(data))

    return VisibleModule
