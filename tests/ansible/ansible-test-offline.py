# SPDX-License-Identifier: GPL-3.0-or-later
# ansible-test as Debian ships it, without a package index: each sanity check
# runs in a virtual environment of its own, which ansible-test fills with pip
# from the index (pinned versions). Here the environments see the system's
# packages (Debian's pylint, yamllint, voluptuous...) and nothing is installed.
# Run with the Python that runs Ansible; the arguments are ansible-test's.
import functools
import sys

from ansible_test._internal import main
from ansible_test._internal.commands import sanity

if not all(hasattr(sanity, name) for name in ("create_virtual_environment", "run_pip")):
    sys.exit("ansible-test-offline: this ansible-test creates its environments another way")
sanity.create_virtual_environment = functools.partial(sanity.create_virtual_environment, system_site_packages=True)
sanity.run_pip = lambda *arguments, **options: None

main()
